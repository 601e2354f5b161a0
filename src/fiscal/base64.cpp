/*
 * Encodes and decodes base64 in two alphabets through one shared encoder and one shared decoder.
 * Encoding turns each three bytes into four characters. Decoding collects six bits per character
 * and emits a byte whenever eight are held. pem_to_der joins a PEM file's non-marker lines and
 * passes them to the strict padded decoder.
 */
#include "fiscal/base64.h"

#include "json/utf8.h"

namespace kestrova::fiscal {

namespace {

constexpr std::string_view std_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
    std::string out;
    // Reserves the padded length, 4 characters per started group of 3 bytes; for example, 5 bytes
    // reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        // The 24 bits are split into four 6-bit indices, highest first; for example, the bytes
        // "Man" give TWFu.
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
    }
    // One or two leftover bytes give two or three characters, and padding fills the group to four;
    // for example, "Ma" becomes TWE= padded or TWE unpadded.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2) out += alphabet[(v >> 6) & 63];
        if (pad) out.append(3 - rest, '=');
    }
    return out;
}

std::optional<std::string> decode(std::string_view text, std::string_view alphabet, bool padded) {
    std::size_t pad = 0;
    if (padded) {
        if (text.size() % 4 != 0) return std::nullopt;
        while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
        text.remove_suffix(pad);
    } else if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        const std::size_t v = alphabet.find(c);
        if (v == std::string_view::npos) return std::nullopt;
        // Older bits are shifted off the top of the unsigned accumulator, which wraps without
        // harm. Only the low bits still pending are ever read.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    // Leftover bits must be zero, so every text has exactly one byte sequence.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    if (padded && pad > 0 && (text.size() + pad) % 4 != 0) return std::nullopt;
    return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    return encode(bytes, std_alphabet, true);
}
std::string base64url_encode(std::string_view bytes) {
    return encode(bytes, url_alphabet, false);
}

std::optional<std::string> base64_decode(std::string_view text) {
    return decode(text, std_alphabet, true);
}
std::optional<std::string> base64url_decode(std::string_view text) {
    return decode(text, url_alphabet, false);
}

std::optional<std::string> pem_to_der(std::string_view pem) {
    if (!json::is_valid_utf8(pem)) return std::nullopt;
    std::string joined;
    std::size_t pos = 0;
    // The loop also takes a last line that has no final line break. A CR before each LF is dropped
    // so CRLF files decode.
    while (pos <= pem.size()) {
        std::size_t end = pem.find('\n', pos);
        const bool last = end == std::string_view::npos;
        std::string_view line = pem.substr(pos, last ? std::string_view::npos : end - pos);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Marker lines are dropped wherever they appear, so two certificates' bodies are joined
        // into one run, which the strict decode then normally refuses.
        if (!line.starts_with("-----")) joined += line;
        if (last) break;
        pos = end + 1;
    }
    std::string_view t = joined;
    // Only the ends are trimmed of spaces and \t through \r. White space inside the joined text
    // makes the strict decode fail.
    while (!t.empty() && (t.front() == ' ' || (t.front() >= '\t' && t.front() <= '\r')))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || (t.back() >= '\t' && t.back() <= '\r')))
        t.remove_suffix(1);
    return base64_decode(t);
}

}  // namespace kestrova::fiscal
