/*
 * Writes a whole RFC 5322 message with MIME parts as one string for the SMTP upload.
 * build_mime_message lays out the headers: data first passes through header_safe, then
 * header_mailbox or header_text chooses between plain ASCII and RFC 2047 encoded words. That
 * choice depends on the content and on the columns the header name already takes. The body is
 * quoted-printable. With an attachment the message becomes multipart/mixed, with a base64 PDF part
 * whose name goes through mime_parameter. Date, Message-ID and boundary come ready-made from the
 * caller.
 */
#include "documents/mail/mime.h"

#include <openssl/evp.h>

#include <ctime>

#include "json/utf8.h"

namespace kestrova::mail {
namespace {

constexpr std::size_t max_line = 76;  // encoded words and body lines (RFC 2047, RFC 2045)
constexpr std::string_view crlf = "\r\n";

// A byte outside 0x20–0x7e, which includes every byte of a multi-byte UTF-8 character, means the
// text needs encoding; high bytes fail whether char is signed or not.
bool printable_ascii(std::string_view s) {
    for (char c : s)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// Length in bytes of the UTF-8 sequence that starts with `lead` (text already valid).
std::size_t sequence_length(unsigned char lead) {
    // Lead bytes 0xc0–0xdf start two-byte sequences; continuation bytes never appear here because
    // the text is valid.
    if (lead < 0x80) return 1;
    if (lead < 0xe0) return 2;
    if (lead < 0xf0) return 3;
    return 4;
}

// RFC 2047 "B" words, split at whole characters so that each word decodes on its own.
std::string encoded_words(std::string_view text, std::size_t used) {
    constexpr std::string_view open = "=?UTF-8?B?";
    constexpr std::string_view close = "?=";
    std::string out;
    std::size_t i = 0;
    bool first = true;
    do {
        // The first word shares its line with the `used` columns of "Name: ". Later words sit on
        // continuation lines after one space. For Subject (used 9): 76−9−10−2 = 55 columns, and
        // 55/4*3 = 39 bytes per word; later words take 63/4*3 = 45 bytes.
        std::size_t room = max_line - (first ? used : 1) - open.size() - close.size();
        std::size_t max_bytes = room / 4 * 3;
        if (max_bytes < 4) max_bytes = 4;  // a long header name: one character still fits 998
        std::size_t end = i;
        while (end < text.size()) {
            std::size_t n = sequence_length(static_cast<unsigned char>(text[end]));
            // A character that would push the word past max_bytes starts the next word instead, so
            // no word splits a UTF-8 sequence. Because max_bytes is at least 4, every word takes
            // at least one character.
            if (end + n - i > max_bytes) break;
            end += n;
        }
        // CRLF plus a space folds the header onto a continuation line.
        if (!first) out += "\r\n ";
        out += open;
        out += base64(text.substr(i, end - i));
        out += close;
        i = end;
        first = false;
    } while (i < text.size());
    return out;
}

// Makes an RFC 5322 quoted-string: '"' and '\' get a backslash, so Ana "A" becomes "Ana \"A\"".
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Characters allowed unescaped in an RFC 2231 extended value. Every other byte, including '%' and
// each UTF-8 byte, becomes %XX.
bool attr_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Quoted-printable (RFC 2045) of UTF-8 text, hard line breaks as CRLF.
std::string quoted_printable(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t col = 0;
    auto put = [&](std::string_view piece) {
        // A soft break keeps every line, with its "=", within 76 columns.
        if (col + piece.size() > max_line - 1) {
            out += "=\r\n";
            col = 0;
        }
        out += piece;
        col += piece.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // CR, LF and CRLF each become one CRLF hard break, so "a\rb" and "a\nb" both give
        // "a\r\nb", while "\n\r" gives two breaks.
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += crlf;
            col = 0;
            continue;
        }
        // A space or tab just before a line end is escaped as =20 or =09 so it is not lost as
        // trailing white space. '=' is always escaped as =3D.
        bool at_line_end = i + 1 == text.size() || text[i + 1] == '\r' || text[i + 1] == '\n';
        bool literal =
            (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !at_line_end);
        // A line starting with "." or "From " is left to the SMTP client (dot-stuffing) and
        // readers.
        if (literal) {
            char one[1] = {static_cast<char>(c)};
            put(std::string_view(one, 1));
        } else {
            // The byte as two uppercase hex digits, so é (0xC3 0xA9) becomes "=C3=A9". put moves a
            // whole escape to the next line rather than splitting it.
            char three[3] = {'=', hex[c >> 4], hex[c & 15]};
            put(std::string_view(three, 3));
        }
    }
    return out;
}

// Each line ends in CRLF; empty input adds nothing.
void base64_lines(std::string& out, std::string_view bytes) {
    // 57 input bytes are one 76-column line.
    for (std::size_t i = 0; i < bytes.size(); i += 57) {
        out += base64(bytes.substr(i, 57));
        out += crlf;
    }
}

void text_part_headers(std::string& out) {
    out += "Content-Type: text/plain; charset=utf-8\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n";
}

}  // namespace

// EVP_EncodeBlock writes 4 characters per 3 bytes plus a terminating NUL, hence the +1. It returns
// the count without the NUL, which resize trims: 5 bytes reserve 9 and keep 8.
std::string base64(std::string_view bytes) {
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string header_safe(std::string_view text) {
    const std::string valid = json::valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(valid[i]);
        if (c == '\r' || c == '\n') {
            while (i + 1 < valid.size() && (valid[i + 1] == '\r' || valid[i + 1] == '\n')) ++i;
            out += ' ';
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            out += ' ';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string header_text(std::string_view raw, std::size_t used) {
    const std::string text = header_safe(raw);
    // Text stays plain only if it is printable ASCII and fits within 78 columns. Text containing
    // "=?" is encoded so a reader cannot take it for an encoded word. A leading or trailing space
    // is encoded so that it stays part of the value.
    const bool plain = printable_ascii(text) && used + text.size() <= 78 &&
                       text.find("=?") == std::string::npos &&
                       (text.empty() || (text.front() != ' ' && text.back() != ' '));
    if (plain) return text;
    return encoded_words(text, used);
}

std::string header_mailbox(std::string_view raw_name, std::string_view address, std::size_t used) {
    const std::string name = header_safe(raw_name);
    // With no display name the mailbox is the bare address, without angle brackets.
    if (name.empty()) return std::string(address);
    std::string out;
    std::string phrase;
    // The +2 counts the quotes; names that are not printable ASCII, or that do not fit, become
    // encoded words as in header_text.
    if (printable_ascii(name) && name.find("=?") == std::string::npos &&
        used + name.size() + 2 <= 78) {
        phrase = quote(name);
    } else {
        phrase = encoded_words(name, used);
    }
    out = phrase;
    const std::size_t nl = out.rfind('\n');
    // After a fold only the text after the last LF counts. Without a fold the header name's
    // columns count too, so "\"Ana\"" after "To: " ends at column 9.
    const std::size_t last_line = nl == std::string::npos ? used + out.size() : out.size() - nl - 1;
    std::string addr = "<" + std::string(address) + ">";
    // The "<address>" moves to a folded line when the space, the brackets and the address would
    // pass 78 columns.
    out += last_line + 1 + addr.size() > 78 ? "\r\n " : " ";
    out += addr;
    return out;
}

std::string mime_parameter(std::string_view key, std::string_view raw_value) {
    const std::string value = header_safe(raw_value);
    // Short printable ASCII stays a quoted string, such as name="report.pdf".
    if (printable_ascii(value) && value.size() <= 60) return std::string(key) + "=" + quote(value);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : value) {
        if (attr_char(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    constexpr std::size_t section = 60;
    // Up to 60 encoded characters fit one RFC 2231 value, for example filename*=UTF-8''%C5%A1.pdf.
    if (encoded.size() <= section) return std::string(key) + "*=UTF-8''" + encoded;
    std::string out;
    std::size_t i = 0;
    // Longer values are split into key*0*, key*1*, … of at most 60 characters each. Only section 0
    // carries the charset prefix, and every later section is folded onto its own line.
    for (int n = 0; i < encoded.size(); ++n) {
        std::size_t len = std::min(section, encoded.size() - i);
        // Never cut a "%XX" in two.
        if (i + len < encoded.size()) {
            // A section that would end on "%" or "%X" is shortened by one or two characters so the
            // escape moves whole to the next section; the last section is never shortened.
            if (encoded[i + len - 1] == '%')
                len -= 1;
            else if (len >= 2 && encoded[i + len - 2] == '%')
                len -= 2;
        }
        if (n > 0) out += ";\r\n ";
        out += std::string(key) + "*" + std::to_string(n) + "*=";
        if (n == 0) out += "UTF-8''";
        out += encoded.substr(i, len);
        i += len;
    }
    return out;
}

// Day and month names come from fixed English tables, so the locale cannot change them. tm_gmtoff
// is seconds east of UTC: 3600 gives "+0100", and −16200 gives "-0430".
std::string rfc5322_date() {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    long off = t.tm_gmtoff / 60;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[t.tm_wday],
                  t.tm_mday, months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                  sign, off / 60, off % 60);
    return buf;
}

// The 6, 4 and 9 passed below are the lengths of "From: ", "To: " and "Subject: ". The body is
// made valid UTF-8 before quoted-printable encoding.
std::string build_mime_message(const MimeMessage& m) {
    std::string out;
    out += "Date: " + m.date + "\r\n";
    out += "Message-ID: <" + m.message_id + ">\r\n";
    out += "From: " + header_mailbox(m.from_name, m.from_address, 6) + "\r\n";
    out += "To: " + header_mailbox(m.to_name, m.to_address, 4) + "\r\n";
    out += "Subject: " + header_text(m.subject, 9) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    const std::string body = quoted_printable(json::valid_utf8(m.body));
    if (!m.attachment) {
        // SMTP data always ends with a line end, so a one-part text reads back with one more.
        text_part_headers(out);
        out += crlf;
        out += body;
        out += crlf;
        return out;
    }
    // With an attachment: the text part, then the PDF part, then the closing "--boundary--"
    // delimiter. The text part is the same quoted-printable body used by the single-part form.
    out += "Content-Type: multipart/mixed; boundary=\"" + m.boundary + "\"\r\n";
    out += crlf;
    out += "--" + m.boundary + "\r\n";
    text_part_headers(out);
    out += crlf;
    out += body;
    out += crlf;
    out += "--" + m.boundary + "\r\n";
    // Each parameter is folded onto a continuation line, so a long RFC 2231 value starts at a
    // fresh line.
    out +=
        "Content-Type: application/pdf;\r\n " + mime_parameter("name", m.attachment->name) + "\r\n";
    out += "Content-Disposition: attachment;\r\n " +
           mime_parameter("filename", m.attachment->name) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += crlf;
    base64_lines(out, m.attachment->bytes);
    // base64_lines already ended the last data line with CRLF, so the closing delimiter starts its
    // own line.
    out += "--" + m.boundary + "--\r\n";
    return out;
}

}  // namespace kestrova::mail
