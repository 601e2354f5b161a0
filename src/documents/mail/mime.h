#pragma once
// Our own MIME writer for SMTP mail: the SMTP client sends bytes and encodes no header, so
// everything a mail reader sees is written here. Lines end in CRLF and stay within 998 octets;
// no CR or LF from data ever reaches a header.
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::mail {

struct MimeAttachment {
    std::string name;
    std::string bytes;
};

struct MimeMessage {
    std::string from_name;  // display name, "" for the address alone
    std::string from_address;
    std::string to_name;
    std::string to_address;
    std::string subject;
    std::string body;                          // plain text; line ends of any kind become CRLF
    std::optional<MimeAttachment> attachment;  // sent as application/pdf
    std::string date;                          // RFC 5322 date, as rfc5322_date gives it
    std::string message_id;                    // without the angle brackets
    std::string boundary;  // multipart boundary; must not occur in the encoded parts
};

// The whole message: headers, blank line, body. Text parts are UTF-8 (invalid sequences become
// U+FFFD) in quoted-printable; the attachment is base64 in 76-column lines.
std::string build_mime_message(const MimeMessage& m);

// Header text from data: valid UTF-8, every run of CR and LF one space, other control
// characters spaces.
std::string header_safe(std::string_view text);

// `text` as one header value after "Name: " (`used` columns taken): as it is when it is plain
// printable ASCII that fits, otherwise RFC 2047 encoded words folded onto further lines.
std::string header_text(std::string_view text, std::size_t used);

// A mailbox for From or To: "address", or a display name (quoted or encoded) and "<address>".
std::string header_mailbox(std::string_view name, std::string_view address, std::size_t used);

// A MIME parameter `key=value`: a quoted string for short printable ASCII, otherwise RFC 2231
// (UTF-8, percent-encoded), split into numbered sections folded onto further lines.
std::string mime_parameter(std::string_view key, std::string_view value);

// Standard base64 (RFC 4648, padded) on one line.
std::string base64(std::string_view bytes);

// The local time as an RFC 5322 date ("Sun, 13 Dec 2026 18:04:05 +0100"), in English whatever
// the process locale.
std::string rfc5322_date();

}  // namespace kestrova::mail
