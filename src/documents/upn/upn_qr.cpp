/*
 * Builds the UPN QR payment text of a bank-transfer sale from the customer, the sale and the shop
 * settings. upn_qr_data fills 19 fields and joins them with line feeds. It appends a zero-padded
 * count of the characters before it, then maps each character to one byte through upn_encode_char.
 * Values are trimmed, put on one line and clipped to their limits in characters, not bytes.
 */
#include "documents/upn/upn_qr.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "documents/unicode_text.h"
#include "models/text.h"

namespace kestrova::documents {

namespace {

constexpr std::string_view kBankTransfer = "Bank Transfer";

// The order's amount field holds exactly 11 digits.
constexpr std::int64_t kMaxAmount = 99'999'999'999;

struct Letter {
    char32_t c;
    char byte;
};
// Characters outside ASCII that have a one-byte form here; upn_encode_char searches them, and any
// other such character becomes '?'.
constexpr std::array<Letter, 27> kLetters = {{
    {U'Á', '\xC1'}, {U'Ä', '\xC4'}, {U'É', '\xC9'}, {U'Í', '\xCD'}, {U'Ó', '\xD3'}, {U'Ö', '\xD6'},
    {U'Ú', '\xDA'}, {U'Ü', '\xDC'}, {U'ß', '\xDF'}, {U'á', '\xE1'}, {U'ä', '\xE4'}, {U'é', '\xE9'},
    {U'í', '\xED'}, {U'ó', '\xF3'}, {U'ö', '\xF6'}, {U'ú', '\xFA'}, {U'ü', '\xFC'}, {U'Ć', '\xC6'},
    {U'ć', '\xE6'}, {U'Č', '\xC8'}, {U'č', '\xE8'}, {U'Đ', '\xD0'}, {U'đ', '\xF0'}, {U'Š', '\xA9'},
    {U'š', '\xB9'}, {U'Ž', '\xAE'}, {U'ž', '\xBE'},
}};

std::string trimmed(std::string_view text) {
    return to_utf8(trim(code_points(text)));
}

bool blank(std::string_view text) {
    return trim(code_points(text)).empty();
}

// Without white space anywhere and upper-cased, as the banks write IBANs and references.
std::string compact_upper(std::string_view text) {
    return unicode_upper(to_utf8(without_white_space(code_points(text))));
}

// A field value on one line: a line break inside it would shift every field after it.
std::string one_line(std::string_view text) {
    std::string out(text);
    // Replacing in place keeps the byte length, and CR and LF never occur inside a multi-byte
    // UTF-8 sequence, so no letter is split.
    for (char& ch : out)
        if (ch == '\r' || ch == '\n') ch = ' ';
    return out;
}

std::string field(std::string_view text, std::size_t limit) {
    return clip_text(one_line(text), limit);
}

bool is_digit(char ch) {
    return ch >= '0' && ch <= '9';
}

// "%Y-%m-%d" read strictly (four, two and two digits, a real calendar day) as "%d.%m.%Y".
std::string deadline_text(std::string_view date) {
    // Any other shape gives an empty string, which leaves the deadline field empty.
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return {};
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!is_digit(date[i])) return {};
    const int year =
        (date[0] - '0') * 1000 + (date[1] - '0') * 100 + (date[2] - '0') * 10 + (date[3] - '0');
    const int month = (date[5] - '0') * 10 + (date[6] - '0');
    const int day = (date[8] - '0') * 10 + (date[9] - '0');
    if (month < 1 || month > 12 || day < 1) return {};
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 and 2000 are leap years and 1900 is not, so 29.02.1900 is refused.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
    if (day > last) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", day, month, year);
    return buf;
}

std::string amount_text(std::int64_t cents) {
    char buf[32];
    // Zero-padded to 11 digits, e.g. 1234 gives 00000001234; upn_qr_data keeps the amount between
    // 0 and kMaxAmount, so the width never grows.
    std::snprintf(buf, sizeof buf, "%011lld", static_cast<long long>(cents));
    return buf;
}

}  // namespace

std::string payment_reference(const db::Sale& sale) {
    // The invoice's own non-blank reference wins; otherwise "SI00 " plus the invoice number, which
    // compact_upper later turns from "SI00 r-17" into "SI00R-17".
    if (sale.invoice && !blank(sale.invoice->reference)) return trimmed(sale.invoice->reference);
    return "SI00 " + trimmed(sale.invoice_no);
}

std::string clip_text(std::string_view text, std::size_t n) {
    const std::u32string chars = code_points(text);
    std::u32string_view t = trim(chars);
    // Trimmed before and after the cut, so the limit counts only from the first visible character
    // and no trailing blank remains; e.g. "  ab cd " with n 3 gives "ab".
    if (t.size() > n) t = t.substr(0, n);
    return to_utf8(trim(t));
}

std::pair<std::string, std::string> upn_first_line(std::string_view text) {
    const std::string t = trimmed(text);
    // A line break splits first; only a text without one splits at its first comma, e.g. "Main 1,
    // 1000 Town" gives "Main 1" and "1000 Town".
    std::size_t cut = t.find('\n');
    if (cut == std::string::npos) cut = t.find(',');
    if (cut == std::string::npos) return {t, {}};
    std::string rest = trimmed(std::string_view(t).substr(cut + 1));
    for (char& ch : rest)
        if (ch == '\n') ch = ' ';
    return {trimmed(std::string_view(t).substr(0, cut)), rest};
}

char upn_encode_char(char32_t c) {
    if (c < 0x80) return static_cast<char>(c);
    for (const Letter& l : kLetters)
        if (l.c == c) return l.byte;
    return '?';
}

std::optional<std::string> upn_qr_data(const db::Sale& sale, const Settings& settings) {
    // Only bank-transfer sales get a code, and only with an IBAN of at least 15 characters once
    // white space is removed.
    if (sale.payment_method != kBankTransfer) return std::nullopt;
    const std::string iban = compact_upper(settings.iban);
    if (iban.size() < 15) return std::nullopt;
    // A negative total is paid as 0; more than 11 digits gives no code rather than a wrong amount
    // field.
    const std::int64_t amount = sale.total < 0 ? 0 : sale.total;
    if (amount > kMaxAmount) return std::nullopt;

    std::string payer_name;
    std::pair<std::string, std::string> payer_address;
    if (sale.customer) {
        const db::Customer& c = *sale.customer;
        payer_name = c.company && !blank(*c.company) ? *c.company : c.name;
        payer_address = upn_first_line(c.address.value_or(""));
    } else {
        // Without a customer record only the sale's customer_name is used, and the payer address
        // stays empty.
        payer_name = sale.customer_name;
    }
    const auto payee_address = upn_first_line(settings.shop_address);

    std::string deadline;
    if (sale.invoice) deadline = deadline_text(trimmed(sale.invoice->due_date));

    std::string reference = compact_upper(payment_reference(sale));
    // A reference that does not start with SI or RF gets the SI00 prefix, e.g. "12345" becomes
    // "SI0012345".
    if (reference.size() < 2 || !(reference.starts_with("SI") || reference.starts_with("RF")))
        reference = "SI00" + reference;

    const std::array<std::string, 19> fields = {
        "UPNQR",
        "",
        "",
        "",
        "",
        field(payer_name, 33),
        field(payer_address.first, 33),
        field(payer_address.second, 33),
        amount_text(amount),
        "",
        "",
        "GDSV",
        field("Račun " + sale.invoice_no, 42),
        deadline,
        field(iban, 34),
        field(reference, 26),
        field(settings.shop_name, 33),
        field(payee_address.first, 33),
        field(payee_address.second, 33),
    };

    std::u32string text;
    for (const std::string& f : fields) {
        text += code_points(f);
        text += U'\n';
    }
    // The control number is the length of everything before it, line feeds included.
    char control[16];
    // text.size() counts code points, so each letter counts once; e.g. 200 characters, line feeds
    // included, give "200\n".
    std::snprintf(control, sizeof control, "%03zu\n", text.size());
    text += code_points(control);

    std::string bytes;
    bytes.reserve(text.size());
    for (char32_t c : text) bytes.push_back(upn_encode_char(c));
    return bytes;
}

}  // namespace kestrova::documents
