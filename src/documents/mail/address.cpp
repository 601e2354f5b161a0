/*
 * Checks e-mail addresses and the "Name <address>" form. check_address splits at the last "@",
 * tests the local part as dot-separated atoms or one quoted string, and tests the domain as a
 * bracketed literal, an IPv4 or IPv6 address, a host name, or failing those a host name after
 * ICU's UTS #46 conversion. parse_mailbox separates a display name from the address and passes the
 * address to check_address; ascii_domain_address rewrites a non-ASCII domain to its ASCII form.
 */
#include "documents/mail/address.h"

#include <arpa/inet.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <memory>
#include <optional>

namespace kestrova::mail {
namespace {

bool letter_or_digit(UChar32 c) {
    return u_isalnum(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

// Calls `each(code point)` for every code point; false when the text is not valid UTF-8 or
// `each` refuses one.
template <class F>
bool all_code_points(std::string_view s, F&& each) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::int32_t n = static_cast<std::int32_t>(s.size());
    std::int32_t i = 0;
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        // U8_NEXT sets c negative for an ill-formed sequence, which ends the walk with false.
        if (c < 0 || !each(c)) return false;
    }
    return true;
}

bool atom_char(UChar32 c) {
    if (c < 0x80) {
        // Besides letters and digits only the listed symbols pass; "." is handled by dot_atoms and
        // never belongs to an atom.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
        return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) !=
               std::string_view::npos;
    }
    return letter_or_digit(c);
}

bool dot_atoms(std::string_view s) {
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        std::string_view atom =
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Empty atoms are refused, so ".a", "a..b" and "a." all fail.
        if (atom.empty() || !all_code_points(atom, atom_char)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// A character allowed inside the quotes, alone or after a backslash. Control characters other
// than tab are refused even after a backslash: they would reach the SMTP commands and headers.
bool quoted_char(UChar32 c) {
    return c == '\t' || (c >= 0x20 && c != 0x7f);
}

bool quoted_string(std::string_view s) {
    // Below three bytes there is no content between the quotes, so an empty quoted string is
    // refused.
    if (s.size() < 3 || s.front() != '"' || s.back() != '"') return false;
    std::string_view inner = s.substr(1, s.size() - 2);
    bool escaped = false;
    return all_code_points(inner,
                           [&](UChar32 c) {
                               if (escaped) {
                                   escaped = false;
                                   return quoted_char(c);
                               }
                               // Assigning true returns true, accepting the backslash and marking
                               // the next character as escaped; a text ending in an unpaired
                               // backslash fails through the final !escaped.
                               if (c == '\\') return escaped = true;
                               return c != '"' && quoted_char(c);
                           }) &&
           !escaped;
}

bool local_part_ok(std::string_view s) {
    // The 64 limit counts bytes, so 22 three-byte characters (66 bytes) are refused.
    if (s.empty() || s.size() > 64) return false;
    return s.front() == '"' ? quoted_string(s) : dot_atoms(s);
}

bool label_char(UChar32 c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-';
    return letter_or_digit(c);
}

bool host_name(std::string_view s) {
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        std::string_view label =
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Each label is 1 to 63 bytes and does not start or end with "-"; underscores are not
        // accepted.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        if (!all_code_points(label, label_char)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool domain_form(std::string_view d) {
    if (d.empty() || d.size() > 254) return false;
    // A bracketed literal is checked only for printable ASCII without "[", "\" or "]"; the address
    // inside is not parsed.
    if (d.size() >= 3 && d.front() == '[' && d.back() == ']') {
        for (char ch : d.substr(1, d.size() - 2)) {
            unsigned char c = static_cast<unsigned char>(ch);
            if (c < 0x21 || c > 0x7e || c == '[' || c == '\\' || c == ']') return false;
        }
        return true;
    }
    // inet_pton needs a NUL-terminated string, hence the copy; buf's 16 bytes hold an IPv6
    // address.
    std::string bare(d);
    unsigned char buf[16];
    if (inet_pton(AF_INET, bare.c_str(), buf) == 1 || inet_pton(AF_INET6, bare.c_str(), buf) == 1)
        return true;
    return host_name(d);
}

std::optional<std::string> idna_to_ascii(std::string_view d) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ,
                        &err),
        &uidna_close);
    if (U_FAILURE(err)) return std::nullopt;
    // If the result does not fit this buffer, ICU reports a buffer overflow in err and the
    // conversion is refused.
    std::string out(d.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    std::int32_t n =
        uidna_nameToASCII_UTF8(idna.get(), d.data(), static_cast<std::int32_t>(d.size()),
                               out.data(), static_cast<std::int32_t>(out.size()), &info, &err);
    // info.errors holds processing errors such as a failed bidi or CONTEXTJ check, which ICU
    // reports there and not in err.
    if (U_FAILURE(err) || info.errors != 0 || n < 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool domain_ok(std::string_view d) {
    // The plain form is tried first, so a domain that passes host_name as written, Unicode letters
    // included, is never converted.
    if (domain_form(d)) return true;
    if (d.empty()) return false;
    auto ascii = idna_to_ascii(d);
    return ascii && domain_form(*ascii);
}

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

Result<void> check_address(std::string_view address) {
    // The last "@" splits, so a quoted local part may hold "@".
    std::size_t at = address.rfind('@');
    if (at == std::string_view::npos) return fail(std::string(missing_domain_or_user));
    if (!local_part_ok(address.substr(0, at))) return fail(std::string(invalid_email_user));
    if (!domain_ok(address.substr(at + 1))) return fail(std::string(invalid_email_domain));
    return ok();
}

Result<Mailbox> parse_mailbox(std::string_view text) {
    Mailbox box;
    std::string_view addr = text;
    if (!text.empty() && text.back() == '>') {
        std::string_view head = text.substr(0, text.size() - 1);
        std::size_t lt;
        if (!head.empty() && head.front() == '"') {
            // A quoted display name: its closing quote, then optional blanks and "<".
            std::size_t i = 1;
            std::string name;
            // A backslash copies the next character literally, so the quoted name A \"B\" gives A
            // "B"; the loop stops on the closing quote, and without one the text fails.
            for (; i < head.size() && head[i] != '"'; ++i) {
                if (head[i] == '\\' && i + 1 < head.size()) ++i;
                name += head[i];
            }
            if (i >= head.size()) return fail(std::string(invalid_input));
            // Only blanks may stand between the closing quote and "<".
            lt = head.find_first_not_of(" \t", i + 1);
            if (lt == std::string_view::npos || head[lt] != '<')
                return fail(std::string(invalid_input));
            box.name = std::move(name);
        } else {
            lt = head.find('<');
            if (lt == std::string_view::npos) return fail(std::string(invalid_input));
            std::string_view name = head.substr(0, lt);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
                name.remove_suffix(1);
            if (name.find('"') != std::string_view::npos ||
                name.find('>') != std::string_view::npos)
                return fail(std::string(invalid_input));
            box.name = std::string(name);
        }
        addr = head.substr(lt + 1);
        // The address runs from after "<" to the final ">"; another "<" in it is allowed only when
        // it starts with a quote.
        if (addr.find('<') != std::string_view::npos && addr.front() != '"')
            return fail(std::string(invalid_input));
    } else if (text.find('<') != std::string_view::npos ||
               text.find('>') != std::string_view::npos) {
        // Without a final ">", angle brackets are allowed only in an address that starts with a
        // quote.
        if (text.empty() || text.front() != '"') return fail(std::string(invalid_input));
    }
    // Testing for "@" here makes such a text report invalid_input rather than check_address's
    // missing-domain message.
    if (addr.find('@') == std::string_view::npos) return fail(std::string(invalid_input));
    if (auto r = check_address(addr); !r) return fail(r.error());
    box.address = std::string(addr);
    return box;
}

std::string ascii_domain_address(std::string_view address) {
    std::size_t at = address.rfind('@');
    // The address is returned unchanged when it has no "@", its domain is already ASCII, or the
    // conversion fails; only the domain is ever rewritten.
    if (at == std::string_view::npos) return std::string(address);
    std::string_view domain = address.substr(at + 1);
    if (is_ascii(domain)) return std::string(address);
    auto ascii = idna_to_ascii(domain);
    if (!ascii) return std::string(address);
    return std::string(address.substr(0, at + 1)) + *ascii;
}

}  // namespace kestrova::mail
