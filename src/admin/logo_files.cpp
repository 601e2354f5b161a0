/*
 * Decodes the settings screen's logo upload into two files in the data folder and reads the
 * preview back. Both base64 texts are decoded strictly, and the pixel block is checked against the
 * given size. logo.rgb is written with its header before logo.png. The command functions work on
 * the locked core's data folder and queue a toast only after the files have changed.
 */
#include "admin/logo_files.h"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/refresh.h"
#include "documents/pdf/frame.h"
#include "fiscal/base64.h"
#include "i18n/i18n.h"
#include "platform/files.h"

namespace kestrova {

namespace {

// Largest accepted width and height in pixels; the translated refusal message names the same 320.
constexpr std::uint32_t max_logo_side = 320;

// 0..63 for the standard alphabet, -1 for anything else ("=" included).
constexpr std::array<signed char, 256> base64_values = [] {
    std::array<signed char, 256> t{};
    // Every byte starts out invalid, so the table rejects "=", whitespace and any other
    // non-alphabet byte alike; only the 64 symbols below get values.
    t.fill(-1);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
}();

// The byte is written in decimal: a stray "=" at position 5 gives "Invalid symbol 61, offset 5."
std::string invalid_symbol(std::string_view what, unsigned char byte, std::size_t offset) {
    return std::string(what) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) +
           ".";
}

// Least significant byte first: 320 becomes 0x40, 0x01, 0x00, 0x00.
void put_u32le(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::string encode_logo_rgb(std::uint32_t width, std::uint32_t height, std::string_view pixels) {
    std::string out = "KLOGO1";
    out.reserve(14 + pixels.size());
    put_u32le(out, width);
    put_u32le(out, height);
    out.append(pixels);
    return out;
}

Result<std::string> decode_logo_base64(std::string_view text) {
    // Every group but the last must be four symbols of the alphabet; the last group (one to four
    // characters) may end in padding and is checked for length, padding and stray bits.
    const std::size_t rem = text.size() % 4;
    // The last group is held back for the padding checks. For 8 characters body is 4, for 6
    // characters (rem 2) body is also 4, and for empty text body is 0.
    const std::size_t body = text.size() - (rem == 0 && !text.empty() ? 4 : rem);
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < body; i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto ch = static_cast<unsigned char>(text[i + k]);
            const int d = base64_values[ch];
            if (d < 0) return fail(invalid_symbol("Invalid symbol", ch, i + k));
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out += static_cast<char>(v >> 16);
        out += static_cast<char>((v >> 8) & 0xff);
        out += static_cast<char>(v & 0xff);
    }
    std::array<std::uint32_t, 4> morsels{};
    std::size_t count = 0, pads = 0, first_pad = 0;
    unsigned char last = 0;
    for (std::size_t i = body; i < text.size(); ++i) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch == '=') {
            if (pads == 0) first_pad = i;
            // Padding may only fill the third and fourth places of the last group, so "QQ=="
            // passes and "Q===" is refused at offset 1.
            if (i - body < 2) return fail(invalid_symbol("Invalid symbol", ch, i));
            ++pads;
            continue;
        }
        // A symbol after padding is reported at the first "=", not at the symbol itself.
        if (pads > 0) return fail(invalid_symbol("Invalid symbol", '=', first_pad));
        const int d = base64_values[ch];
        if (d < 0) return fail(invalid_symbol("Invalid symbol", ch, i));
        last = ch;
        morsels[count++] = static_cast<std::uint32_t>(d);
    }
    // A single symbol carries too few bits for a byte: "QUJDR" gives "Invalid input length: 5".
    if (!text.empty() && count < 2)
        return fail("Invalid input length: " + std::to_string(body + count));
    // Groups must be completed with "=", so unpadded "QQ" fails here with count 2 and no pads.
    if ((count + pads) % 4 != 0) return fail(std::string("Invalid padding"));
    if (count == 0) return out;
    const std::uint32_t v = morsels[0] << 18 | morsels[1] << 12 | morsels[2] << 6 | morsels[3];
    const std::size_t bytes = count * 6 / 8;
    // Bits below the last whole byte must be zero, so that each text has exactly one meaning.
    const std::uint32_t stray = v & ((1u << (24 - 8 * bytes)) - 1);
    // With two symbols the mask covers the low 16 bits, so the second symbol's low 4 bits must be
    // zero. "QQ==" passes, while "QR==" fails on R at offset 1.
    if (stray != 0) return fail(invalid_symbol("Invalid last symbol", last, body + count - 1));
    for (std::size_t b = 0; b < bytes; ++b) out += static_cast<char>((v >> (16 - 8 * b)) & 0xff);
    return out;
}

Result<LogoUpload> decode_logo_upload(std::string_view png_b64, std::string_view rgb_b64,
                                      std::uint32_t width, std::uint32_t height) {
    if (width < 1 || width > max_logo_side || height < 1 || height > max_logo_side)
        return fail(std::string(tr("Logo must be at most 320 × 320 pixels")));
    auto rgb = decode_logo_base64(rgb_b64);
    if (!rgb) return fail(rgb.error());
    // The product is widened to 64 bits before multiplying. The PNG is not compared with the
    // pixels.
    if (rgb->size() != std::uint64_t{width} * height * 3)
        return fail(std::string("Invalid logo data"));
    auto png = decode_logo_base64(png_b64);
    if (!png) return fail(png.error());
    return LogoUpload{std::move(*png), std::move(*rgb), width, height};
}

Result<void> save_logo_files(const std::filesystem::path& data_dir, const LogoUpload& logo) {
    if (auto r = platform::create_folder(data_dir); !r) return r;
    // logo.rgb goes first, so if logo.png then fails, the new pixels stay beside the older PNG.
    if (auto r = platform::write_file_atomic(data_dir / "logo.rgb",
                                             encode_logo_rgb(logo.width, logo.height, logo.rgb));
        !r)
        return r;
    return platform::write_file_atomic(data_dir / "logo.png", logo.png);
}

std::optional<std::string> logo_data_url(const std::filesystem::path& data_dir) {
    // The preview is offered only when pdf::load_logo accepts the folder.
    if (!pdf::load_logo(data_dir)) return std::nullopt;
    std::ifstream in(data_dir / "logo.png", std::ios::binary);
    if (!in) return std::nullopt;
    std::string png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // bad() catches a read error partway through; reaching end of file only sets eof and fail.
    if (in.bad()) return std::nullopt;
    return "data:image/png;base64," + fiscal::base64_encode(png);
}

Result<void> remove_logo_files(const std::filesystem::path& data_dir) {
    std::string problem;
    // Both files are attempted even when the first fails; only the first failure is reported,
    // prefixed with its file name.
    for (const char* name : {"logo.rgb", "logo.png"}) {
        std::error_code ec;
        std::filesystem::remove(data_dir / name, ec);  // a missing file is not an error
        if (ec && problem.empty()) problem = std::string(name) + ": " + ec.message();
    }
    if (!problem.empty()) return fail(std::move(problem));
    return {};
}

Result<std::string> logo_get_command(Locked& c) {
    auto url = logo_data_url(c.core.data_dir);
    // Returns the JSON literal null when there is no preview, else the data URL as a JSON string.
    if (!url) return std::string("null");
    return json::to_json(*url);
}

Result<std::string> logo_save_command(Locked& c, std::string png_b64, std::string rgb_b64,
                                      std::uint32_t width, std::uint32_t height) {
    auto logo = decode_logo_upload(png_b64, rgb_b64, width, height);
    if (!logo) {
        c.refresh = false;  // nothing was touched
        return fail(logo.error());
    }
    // A failed write leaves the refresh flag set, since logo.rgb may already have been replaced.
    if (auto r = save_logo_files(c.core.data_dir, *logo); !r) return fail(r.error());
    queue_toast(c.core, std::string(tr("Logo saved")), true);
    return std::string("null");
}

Result<std::string> logo_remove_command(Locked& c) {
    // A logo that is still there must not be reported as removed.
    if (auto r = remove_logo_files(c.core.data_dir); !r) return fail(r.error());
    queue_toast(c.core, std::string(tr("Logo removed")), true);
    return std::string("null");
}

}  // namespace kestrova
