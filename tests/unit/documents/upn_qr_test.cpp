/*
 * Checks upn_qr_data, which builds a payment order as a fixed run of fields, each ending in a line
 * feed, closed by a control number. It returns nothing unless the payment method is exactly "Bank
 * Transfer", the IBAN is usable and the amount fits eleven digits. Field cutting, line-break
 * removal, reference and date forms, and the one-byte letter encoding are each pinned down, with
 * the helpers they rely on tested directly.
 */
#include "documents/upn/upn_qr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::documents {
namespace {

// The total of 12345 appears as "00000012345", zero-padded to eleven digits.
db::Sale bank_sale() {
    db::Sale s;
    s.invoice_no = "INV-20240105-00007";
    s.customer_name = "Walk-in Customer";
    s.payment_method = "Bank Transfer";
    s.total = 12345;
    return s;
}

Settings shop() {
    Settings s;
    s.shop_name = "Trgovina Primer";
    s.shop_address = "Glavna cesta 1, 1000 Ljubljana";
    // The lower-case IBAN with spaces is expected as "SI56000000000000000", upper-cased with the
    // spaces dropped.
    s.iban = "si56 0000 0000 0000 000";
    return s;
}

// Splits the order at its line feeds; the text ends with one, so the last piece is empty.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // Each line feed ends a piece. The loop resumes one past it, and whatever follows the last one
    // is pushed after the loop.
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    out.push_back(text.substr(at));
    return out;
}

TEST(Upn, WalkInSaleGivesTheWholeOrderWithItsControlNumber) {
    const auto bytes = upn_qr_data(bank_sale(), shop());
    ASSERT_TRUE(bytes);
    const std::string want =
        "UPNQR\n\n\n\n\nWalk-in Customer\n\n\n00000012345\n\n\nGDSV\nRa\xE8un "
        "INV-20240105-00007\n\n"
        "SI56000000000000000\nSI00INV-20240105-00007\nTrgovina Primer\nGlavna cesta 1\n1000 "
        "Ljubljana\n163\n";
    EXPECT_EQ(*bytes, want);
    // 167 bytes in all: the 163 bytes before the last field plus the four of "163\n".
    EXPECT_EQ(bytes->size(), 167u);
}

TEST(Upn, CustomerAddressDeadlineAndInvoiceReference) {
    db::Sale sale = bank_sale();
    db::Customer c;
    c.name = "Stranka Ena";
    // A company of blanks counts as none, so the customer's name is used.
    c.company = "   ";
    c.address = "Cesta 5\n2000 Maribor\nSlovenija";
    sale.customer = c;
    db::LinkedInvoice inv;
    inv.due_date = " 2024-02-04 ";
    inv.reference = "si12 345";
    sale.invoice = inv;
    const auto bytes = upn_qr_data(sale, shop());
    ASSERT_TRUE(bytes);
    const auto l = lines_of(*bytes);
    // Twenty fields and the empty piece after the final line feed make 21.
    ASSERT_EQ(l.size(), 21u);
    EXPECT_EQ(l[5], "Stranka Ena");
    EXPECT_EQ(l[6], "Cesta 5");
    // The address's first line stays alone; its remaining lines are joined with a space.
    EXPECT_EQ(l[7], "2000 Maribor Slovenija");
    // The due date is trimmed and rewritten as day.month.year.
    EXPECT_EQ(l[13], "04.02.2024");
    EXPECT_EQ(l[15], "SI12345");
    EXPECT_EQ(l[19], "182");
    EXPECT_EQ(l[20], "");
}

TEST(Upn, NoOrderWithoutBankTransferOrUsableIban) {
    struct Case {
        const char* method;
        const char* iban;
    };
    // The method must match exactly, so case or a trailing space disqualifies it. A blank or short
    // IBAN also gives no order.
    const Case cases[] = {
        {"Cash", "SI56 0000 0000 0000 000"},
        {"Card / POS", "SI56 0000 0000 0000 000"},
        {"bank transfer", "SI56 0000 0000 0000 000"},
        {"Bank Transfer ", "SI56 0000 0000 0000 000"},
        {"Bank Transfer", ""},
        {"Bank Transfer", "SI56 0000 0000 00"},
    };
    for (const Case& c : cases) {
        db::Sale sale = bank_sale();
        sale.payment_method = c.method;
        Settings s = shop();
        s.iban = c.iban;
        EXPECT_FALSE(upn_qr_data(sale, s)) << c.method << " / " << c.iban;
    }
}

TEST(Upn, References) {
    struct Case {
        const char* reference;
        const char* want;
    };
    // Bare digits get the SI00 prefix, RF and SI references are upper-cased with spaces removed,
    // and a blank falls back to the invoice number.
    const Case cases[] = {
        {"12345", "SI0012345"},
        {"rf18 5390 0754 7034", "RF18539007547034"},
        {"si12 345", "SI12345"},
        {"  ", "SI00INV-20240105-00007"},  // blank: the receipt number
        {"S", "SI00S"},
        {"abcdefghijklmnopqrstuvwxyz", "SI00ABCDEFGHIJKLMNOPQRSTUV"},  // prefixed, then cut to 26
    };
    for (const Case& c : cases) {
        db::Sale sale = bank_sale();
        sale.invoice = db::LinkedInvoice{};
        sale.invoice->reference = c.reference;
        const auto bytes = upn_qr_data(sale, shop());
        ASSERT_TRUE(bytes);
        EXPECT_EQ(lines_of(*bytes)[15], c.want) << c.reference;
    }
}

TEST(Upn, AmountsAndFieldsAreClippedAndKeptOnTheirLines) {
    db::Sale sale = bank_sale();
    // A negative total is drawn as eleven zeros; the 40-character name is cut to 33.
    sale.total = -500;
    sale.customer_name = std::string(40, 'x');
    EXPECT_EQ(lines_of(*upn_qr_data(sale, shop()))[8], "00000000000");
    EXPECT_EQ(lines_of(*upn_qr_data(sale, shop()))[5], std::string(33, 'x'));

    // A line break inside a value would move every later field; it becomes a space.
    sale.customer_name = "Ana\r\nNovak";
    sale.invoice_no = "7\n8";
    auto l = lines_of(*upn_qr_data(sale, shop()));
    ASSERT_EQ(l.size(), 21u);
    EXPECT_EQ(l[5], "Ana  Novak");
    EXPECT_EQ(l[12], "Ra\xE8un 7 8");

    // A customer address with CR LF: the CR before the place's second break stays a space too.
    db::Customer c;
    c.name = "Firma";
    c.address = "Ulica 1\r\n1000 Ljubljana\r\nSlovenija";
    sale.customer = c;
    l = lines_of(*upn_qr_data(sale, shop()));
    ASSERT_EQ(l.size(), 21u);
    EXPECT_EQ(l[6], "Ulica 1");
    EXPECT_EQ(l[7], "1000 Ljubljana  Slovenija");

    // The order's amount has 11 digits: a larger total gets no payment order rather than a wrong
    // one.
    sale.total = 99'999'999'999;
    // Eleven nines is the largest amount; one more cent returns nothing.
    EXPECT_EQ(lines_of(*upn_qr_data(sale, shop()))[8], "99999999999");
    sale.total = 100'000'000'000;
    EXPECT_FALSE(upn_qr_data(sale, shop()));
}

TEST(Upn, DeadlineOnlyFromARealDate) {
    // Invalid dates, wrong forms, trailing text and blanks all leave the deadline field empty.
    const char* bad[] = {"2024-02-30", "2024-2-4", "04.02.2024", "2024-02-04x", ""};
    for (const char* d : bad) {
        db::Sale sale = bank_sale();
        sale.invoice = db::LinkedInvoice{};
        sale.invoice->due_date = d;
        EXPECT_EQ(lines_of(*upn_qr_data(sale, shop()))[13], "") << d;
    }
    db::Sale sale = bank_sale();
    sale.invoice = db::LinkedInvoice{};
    // The leap day of 2024 is accepted, so the check knows month lengths.
    sale.invoice->due_date = "2024-02-29";
    EXPECT_EQ(lines_of(*upn_qr_data(sale, shop()))[13], "29.02.2024");
}

TEST(Upn, FirstLineAndClip) {
    // The text splits at the first line break if there is one, else at the first comma. Later
    // breaks become spaces and both parts are trimmed.
    EXPECT_EQ(upn_first_line("Glavna cesta 1, 1000 Ljubljana"),
              (std::pair<std::string, std::string>{"Glavna cesta 1", "1000 Ljubljana"}));
    EXPECT_EQ(upn_first_line("  Samo ulica  "),
              (std::pair<std::string, std::string>{"Samo ulica", ""}));
    EXPECT_EQ(upn_first_line("A, b\nC, d\nE"),
              (std::pair<std::string, std::string>{"A, b", "C, d E"}));
    EXPECT_EQ(upn_first_line(""), (std::pair<std::string, std::string>{"", ""}));
    // Trims, cuts to four characters ("abc "), then trims again to "abc".
    EXPECT_EQ(clip_text("  abc def  ", 4), "abc");
    // Counts characters, not bytes, and trims the non-breaking and em spaces at the ends.
    EXPECT_EQ(clip_text("\u00A0Čšž\u2003", 2), "Čš");
}

TEST(Upn, ByteEncoding) {
    const std::u32string letters = U"ÁÄÉÍÓÖÚÜßáäéíóöúüĆćČčĐđŠšŽž";
    const std::string want =
        "\xC1\xC4\xC9\xCD\xD3\xD6\xDA\xDC\xDF\xE1\xE4\xE9\xED\xF3\xF6\xFA\xFC\xC6\xE6\xC8\xE8"
        "\xD0\xF0\xA9\xB9\xAE\xBE";
    std::string got;
    for (char32_t c : letters) got.push_back(upn_encode_char(c));
    EXPECT_EQ(got, want);
    // Letters outside the table become '?'.
    for (char32_t c : {U'ř', U'ł', U'Â', U'€', U'\u00A0'}) EXPECT_EQ(upn_encode_char(c), '?');
    // The line feed and plain ASCII pass through unchanged.
    EXPECT_EQ(upn_encode_char(U'\n'), '\n');
    EXPECT_EQ(upn_encode_char(U'~'), '~');
}

TEST(Upn, PaymentReference) {
    db::Sale sale = bank_sale();
    sale.invoice_no = " R-1 ";
    // Unlike the order's line, this form keeps a space after SI00 and trims the invoice number.
    EXPECT_EQ(payment_reference(sale), "SI00 R-1");
    sale.invoice = db::LinkedInvoice{};
    sale.invoice->reference = " SI12 34 ";
    // A given reference is only trimmed; its inner space and case stay.
    EXPECT_EQ(payment_reference(sale), "SI12 34");
}

}  // namespace
}  // namespace kestrova::documents
