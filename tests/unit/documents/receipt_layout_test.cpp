// The sale and test receipts, read back by the independent decoder in tests/peers.
#include "documents/receipt/receipt_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "documents/upn/upn_qr.h"
#include "escpos_decoder.h"
#include "fiscal/qr_data.h"
#include "i18n/i18n.h"

namespace kestrova::receipt {
namespace {

using test::decode_escpos;

// These settings exercise every header line. The two-line address prints joined with a space, and
// the padded tax number must print trimmed. The 58 mm paper gives 32 columns, cp852 shows up as
// code page 18 in the listing, and cutting is on.
Settings shop() {
    Settings s;
    s.shop_name = "Trgovina Pri Mostu";
    s.shop_address = "Glavna cesta 5\n1000 Ljubljana";
    s.shop_phone = "+386 1 234 5678";
    s.tax_number = " SI12345678 ";
    s.currency_code = "EUR";
    s.invoice_footer = "Hvala za nakup!";
    s.receipt_width = 58;
    s.receipt_codepage = "cp852";
    s.receipt_cut = true;
    return s;
}

db::Sale cash_sale() {
    db::Sale s;
    s.id = 42;
    s.invoice_no = "2026-000042";
    s.created_at = "2026-12-13 10:15:00";
    s.seller_name = "Maja";
    s.items = {{std::nullopt, "Milk 1 l", 1, 129, 2, 9.5},
               {std::nullopt, "Chocolate bar with hazelnuts 100 g", 2, 250, 1, 22.0}};
    s.subtotal = 508;
    s.discount = 51;
    s.discount_pct = 10.0;
    s.vat = 60;
    s.total = 457;
    s.paid = 500;
    s.change_due = 43;
    s.payment_method = "Cash";
    s.prices_incl = true;
    return s;
}

// The recap the checkout computes for cash_sale (the discount spread 25/26, prices with VAT).
SaleReceiptInputs cash_inputs() {
    // Each row is a rate, a base and its VAT in cents. 184 + 40 + 213 + 20 = 457, the sale total,
    // and 40 + 20 = 60 matches the stored VAT, which the recap needs in order to print.
    return {{{22.0, 184, 40}, {9.5, 213, 20}}};
}

// Expects every line of the listing, the last one included, to end with LF.
std::vector<std::string> lines_of(const std::string& listing) {
    std::vector<std::string> v;
    std::size_t i = 0;
    while (i < listing.size()) {
        std::size_t lf = listing.find('\n', i);
        v.push_back(listing.substr(i, lf - i));
        i = lf + 1;
    }
    return v;
}

// Status 0 means the decoder accepted every byte. On failure the listing is added to the message.
std::vector<std::string> decoded(const Bytes& b, int width) {
    auto d = decode_escpos(b, width);
    EXPECT_EQ(d.status, 0) << d.output;
    return lines_of(d.output);
}

bool has(const std::vector<std::string>& v, const std::string& item) {
    return std::find(v.begin(), v.end(), item) != v.end();
}

bool has_prefix(const std::vector<std::string>& v, const std::string& prefix) {
    return std::any_of(v.begin(), v.end(), [&](const auto& l) { return l.starts_with(prefix); });
}

// Every test starts and ends in English, so a test that switches language cannot leave translated
// labels for the next one.
class ReceiptLayout : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language("en"); }
    void TearDown() override { set_ui_language("en"); }
};

// 'T:' lines are printed text and '@' lines are commands. Label and value are padded out to all 32
// columns. The long item name breaks after "100", which fills exactly 32 columns, and the partial
// cut follows a four-line feed.
TEST_F(ReceiptLayout, CashSaleOn58mm) {
    std::vector<std::string> expected = {
        "@INIT",
        "@CODEPAGE 18",
        "@ALIGN centre",
        "@BOLD on",
        "@SIZE 2x2",
        "T:Trgovina Pri Mostu",
        "@SIZE 1x1",
        "@BOLD off",
        "T:Glavna cesta 5 1000 Ljubljana",
        "T:Tel: +386 1 234 5678",
        "T:Tax number: SI12345678",
        "@ALIGN left",
        "T:================================",
        "@BOLD on",
        "T:Invoice No:          2026-000042",
        "@BOLD off",
        "T:Date:        2026-12-13 10:15:00",
        "T:Seller:                     Maja",
        "T:--------------------------------",
        "T:Milk 1 l",
        // The rates in one field, so that the amounts stand in one column.
        "T:  2 x 1.29            2.58  9.5%",
        "T:Chocolate bar with hazelnuts 100",
        "T:g",
        "T:  1 x 2.50            2.50   22%",
        "T:--------------------------------",
        "T:Subtotal:                   5.08",
        "T:Discount (10%):            -0.51",
        "@BOLD on",
        "@SIZE 1x2",
        "T:TOTAL: EUR                  4.57",
        "@SIZE 1x1",
        "@BOLD off",
        "T:Paid: (Cash)                5.00",
        "T:Change:                     0.43",
        "T:--------------------------------",
        "T:RATE / BASE                  VAT",
        "T:   22%  1.84" + std::string(16, ' ') + "0.40",
        "T:  9.5%  2.13" + std::string(16, ' ') + "0.20",
        "T:--------------------------------",
        "@ALIGN centre",
        "T:Hvala za nakup!",
        "@ALIGN left",
        "@FEED 4",
        "@CUT partial",
    };
    EXPECT_EQ(decoded(sale_receipt_bytes(cash_sale(), shop(), cash_inputs()), 32), expected);
}

// In Slovenian the decimal separator is a comma, in rates too. The expected labels are built
// through tr, so the test does not depend on the wording of the translation.
TEST_F(ReceiptLayout, SlovenianNumbersAndLabels) {
    set_ui_language("sl");
    auto sale = cash_sale();
    auto out = decoded(sale_receipt_bytes(sale, shop(), cash_inputs()), 32);
    EXPECT_TRUE(has(out, "T:  2 x 1,29            2,58  9,5%"));
    EXPECT_TRUE(has(out, "T:" + tr_fmt("Tax number: {0}", {"SI12345678"})));
    // The translated labels reach the paper in PC852 (the decoder reads them with cp852).
    std::string paid = std::string(tr("Paid:")) + " (" + std::string(tr("Cash")) + ")";
    EXPECT_TRUE(has_prefix(out, "T:" + paid)) << paid;
}

// Rows whose value is zero or unset are omitted: discount, change and seller. An empty recap
// prints no RATE block, and an original has no reversed copy mark.
TEST_F(ReceiptLayout, OptionalRowsAndCopyMark) {
    auto plain = cash_sale();
    plain.discount = 0;
    plain.discount_pct.reset();
    plain.change_due = 0;
    plain.seller_name.reset();
    auto out = decoded(sale_receipt_bytes(plain, shop(), {}), 32);
    EXPECT_FALSE(has_prefix(out, "T:Discount"));
    EXPECT_FALSE(has_prefix(out, "T:Change:"));
    EXPECT_FALSE(has_prefix(out, "T:Seller:"));
    EXPECT_FALSE(has_prefix(out, "T:RATE"));  // no recap rows given
    EXPECT_FALSE(has(out, "@REVERSE on"));

    // Without a percentage the discount row keeps its amount but loses the "(10%)".
    auto fixed = cash_sale();
    fixed.discount_pct.reset();
    fixed.is_copy = true;
    out = decoded(sale_receipt_bytes(fixed, shop(), cash_inputs()), 32);
    EXPECT_TRUE(has(out, "T:Discount:                  -0.51"));
    // The copy mark sits right under the "=" rule, reversed and centred.
    auto rule = std::find(out.begin(), out.end(), "T:" + std::string(32, '='));
    ASSERT_NE(rule, out.end());
    // rule + 1 up to rule + 10 takes the nine lines that make up the mark.
    std::vector<std::string> mark(rule + 1, rule + 10);
    EXPECT_EQ(mark, (std::vector<std::string>{"@ALIGN centre", "@BOLD on", "@SIZE 1x2",
                                              "@REVERSE on", "T: COPY ", "@REVERSE off",
                                              "@SIZE 1x1", "@BOLD off", "@ALIGN left"}));

    // A recap that does not add up to the stored VAT is left out whole.
    auto odd = cash_sale();
    // The recap's VAT still sums to 40 + 20 = 60, against a stored 61.
    odd.vat = 61;
    EXPECT_FALSE(has_prefix(decoded(sale_receipt_bytes(odd, shop(), cash_inputs()), 32), "T:RATE"));
}

// A blank company falls back to the customer's name, and a blank currency code still prints EUR. A
// blank address, phone and tax number, and a footer that is only a newline, each drop their line.
// Without cutting the bytes end in ESC d 4, a four-line feed; with cutting, GS V 66 0 follows it.
TEST_F(ReceiptLayout, CustomerHeaderFallbacksAndEnd) {
    auto sale = cash_sale();
    db::Customer c;
    c.name = "Janez Novak";
    c.company = "  ";
    c.vat_number = "SI 9999 8888";
    sale.customer = c;
    Settings s = shop();
    s.currency_code = "  ";
    s.shop_address = " ";
    s.shop_phone = "";
    s.tax_number = "";
    s.invoice_footer = "\n";
    s.receipt_cut = false;
    Bytes bytes = sale_receipt_bytes(sale, s, cash_inputs());
    auto out = decoded(bytes, 32);
    EXPECT_TRUE(has(out, "T:Customer: Janez Novak"));
    EXPECT_TRUE(has(out, "T:VAT no.: SI 9999 8888"));
    EXPECT_TRUE(has(out, "T:TOTAL: EUR                  4.57"));
    EXPECT_FALSE(has_prefix(out, "T:Tel:"));
    EXPECT_FALSE(has_prefix(out, "T:Tax number"));
    EXPECT_EQ(out[8], "@ALIGN left");  // the header is the shop name alone
    EXPECT_EQ(out.back(), "@FEED 4");
    EXPECT_EQ(Bytes(bytes.end() - 3, bytes.end()), (Bytes{0x1B, 0x64, 0x04}));
    Bytes cut = sale_receipt_bytes(cash_sale(), shop(), cash_inputs());
    EXPECT_EQ(Bytes(cut.end() - 7, cut.end()), (Bytes{0x1B, 0x64, 0x04, 0x1D, 0x56, 0x42, 0x00}));

    // Once the company is set, it replaces the person's name on the customer line.
    sale.customer->company = "Novak d.o.o.";
    EXPECT_TRUE(
        has(decoded(sale_receipt_bytes(sale, s, cash_inputs()), 32), "T:Customer: Novak d.o.o."));
}

// Each of the five refused streams is valid apart from one fault, so a status of 1 points to that
// fault alone. The last stream chooses table 18 with ESC t before its 8-bit byte, and it decodes.
TEST(EscposDecoder, RefusesWhatIsNotOnItsList) {
    // The checks below rely on the decoder catching these.
    EXPECT_EQ(decode_escpos(Bytes{0x1B, 0x40, 'a', 0x1B, 'p', 0x30, 0x0A}).status,
              1);                                                            // drawer kick
    EXPECT_EQ(decode_escpos(Bytes{0x1B, 0x40, 'a', 0x0D, 0x0A}).status, 1);  // stray CR
    EXPECT_EQ(decode_escpos(Bytes{0x1B, 0x40, 0xAC, 0x0A}).status, 1);  // 8-bit without a table
    EXPECT_EQ(decode_escpos(Bytes{0x1B, 0x40, 'a', 'b', 0x0A}, 1).status,
              1);  // wider than the paper
    EXPECT_EQ(decode_escpos(Bytes{0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30}).status,
              1);  // print before store
    auto ok = decode_escpos(Bytes{0x1B, 0x40, 0x1B, 0x74, 0x12, 0xAC, 0x0A});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.output, "@INIT\n@CODEPAGE 18\nT:\u010C\n");
}

// Control bytes and the invalid UTF-8 byte 0xFA in names each become '?', while the letters around
// them print as text. A single @INIT shows that ESC @ in the customer name did not reset the
// printer.
TEST_F(ReceiptLayout, DataCannotDriveThePrinter) {
    // ESC p 0 would open the cash drawer, GS V the cutter: both print as text.
    auto sale = cash_sale();
    sale.items[0].name = "Milk\x1Bp\x30\x19\xFA and \x1DV\x42";
    db::Customer c;
    c.name = "Eve\x1B@";
    sale.customer = c;
    auto d = decode_escpos(sale_receipt_bytes(sale, shop(), cash_inputs()), 32);
    ASSERT_EQ(d.status, 0) << d.output;
    auto out = lines_of(d.output);
    EXPECT_TRUE(has(out, "T:Milk?p0?? and ?VB"));
    EXPECT_TRUE(has(out, "T:Customer: Eve?@"));
    EXPECT_EQ(std::count(out.begin(), out.end(), "@INIT"), 1);
}

// The QR payload as the decoder shows it: bytes read as Latin-1, backslash and LF escaped.
std::string as_listed(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        if (b == '\\')
            out += "\\\\";
        else if (b == '\n')
            out += "\\n";
        else if (b < 0x80)
            out += static_cast<char>(b);
        else
            out += {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
    }
    return out;
}

// A bank transfer with a usable IBAN adds a centred block between two '-' rules: the trimmed IBAN,
// then a QR of the upn_qr_data payload at level M. The module size follows the paper: 4 on 58 mm
// and 5 on 80 mm.
TEST_F(ReceiptLayout, PaymentBlock) {
    auto sale = cash_sale();
    sale.payment_method = "Bank Transfer";
    sale.paid = sale.total;
    sale.change_due = 0;
    Settings s = shop();
    s.iban = " SI56 0201 0001 2345 678 ";
    auto upn = documents::upn_qr_data(sale, s);
    ASSERT_TRUE(upn);
    ASSERT_TRUE(upn->starts_with("UPNQR\n"));
    auto out = decoded(sale_receipt_bytes(sale, s, cash_inputs()), 32);
    auto at = std::find(out.begin(), out.end(), "T:Scan and pay");
    ASSERT_NE(at, out.end());
    // at - 3 reaches back over the rule, centre and bold lines that come before the heading.
    std::vector<std::string> block(at - 3, at + 7);
    EXPECT_EQ(block, (std::vector<std::string>{"T:" + std::string(32, '-'), "@ALIGN centre",
                                               "@BOLD on", "T:Scan and pay", "@BOLD off",
                                               "T:IBAN: SI56 0201 0001 2345 678",
                                               "@QR size=4 ec=M data=" + as_listed(*upn), "@FEED 1",
                                               "@ALIGN left", "T:" + std::string(32, '-')}));
    s.receipt_width = 80;
    EXPECT_TRUE(has(decoded(sale_receipt_bytes(sale, s, cash_inputs()), 48),
                    "@QR size=5 ec=M data=" + as_listed(*upn)));

    // Without a usable IBAN (fewer than 15 characters) or for another payment: no block at all.
    s.iban = "SI56 0201 0001";
    EXPECT_FALSE(has(decoded(sale_receipt_bytes(sale, s, cash_inputs()), 48), "T:Scan and pay"));
    s.iban = " SI56 0201 0001 2345 678 ";
    sale.payment_method = "Cash";
    EXPECT_FALSE(has(decoded(sale_receipt_bytes(sale, s, cash_inputs()), 48), "T:Scan and pay"));
}

// A fiscal tax number alone adds no ZOI or QR; the block needs sale.fiscal. While the status is
// pending, the EOR line says it is not confirmed and a size-6 QR carries the fiscal_qr_data digits
// for 12345678, the digits of "SI 1234 5678".
TEST_F(ReceiptLayout, FiscalBlock) {
    auto sale = cash_sale();
    Settings s = shop();
    s.fiscal.tax_number = "SI 1234 5678";
    auto out = decoded(sale_receipt_bytes(sale, s, cash_inputs()), 32);
    EXPECT_FALSE(has_prefix(out, "T:ZOI"));
    EXPECT_FALSE(has_prefix(out, "@QR"));

    db::SaleFiscal f;
    f.status = "pending";
    f.zoi = "a7e5f55e1dbb48b799268e1a6d8618a3";
    sale.fiscal = f;
    // A ZOI line is wider than 58 mm paper; the printer wraps it.
    out = decoded(sale_receipt_bytes(sale, s, cash_inputs()), 0);
    // The ZOI in decimal (39 digits), the tax number, the time as yymmddHHMMSS and the digit sum
    // mod 10, worked out apart from the program.
    std::string digits = "223175087923687075112234402528973166755123456782612131015003";
    ASSERT_EQ(fiscal::fiscal_qr_data(f.zoi, 12345678, sale.created_at), digits);
    auto at = std::find(out.begin(), out.end(), "T:ZOI: a7e5f55e1dbb48b799268e1a6d8618a3");
    ASSERT_NE(at, out.end());
    std::vector<std::string> block(at - 1, at + 7);
    EXPECT_EQ(block, (std::vector<std::string>{
                         "T:" + std::string(32, '-'), "T:ZOI: a7e5f55e1dbb48b799268e1a6d8618a3",
                         "T:EOR: (not yet confirmed)", "@ALIGN centre", "@FEED 1",
                         "@QR size=6 ec=M data=" + digits, "@FEED 1", "@ALIGN left"}));

    // With status ok, the EOR value replaces the not-confirmed note.
    sale.fiscal->status = "ok";
    sale.fiscal->eor = "eb6b7a2f-6c4c-4a2c-8a7e-2f1b0c9d8e7f";
    s.fiscal.tax_number = "1234567";  // seven digits: ZOI and EOR, but no QR
    out = decoded(sale_receipt_bytes(sale, s, cash_inputs()), 0);
    EXPECT_TRUE(has(out, "T:EOR: eb6b7a2f-6c4c-4a2c-8a7e-2f1b0c9d8e7f"));
    EXPECT_FALSE(has_prefix(out, "@QR"));
}

// The ascii setting sends no code-page command, so no @CODEPAGE line appears, and the sample line
// uses plain letters. Without cutting, the bytes end in the four-line feed.
TEST_F(ReceiptLayout, TestReceipt) {
    Settings s;
    s.receipt_width = 58;
    s.receipt_codepage = "ascii";
    s.receipt_cut = false;
    Bytes bytes = test_receipt_bytes(s);
    std::vector<std::string> expected = {
        "@INIT",
        "@ALIGN centre",
        "@BOLD on",
        "@SIZE 2x2",
        "T:Kestrova",
        "@SIZE 1x1",
        "@BOLD off",
        "T:Test print",
        "T:================================",
        "@ALIGN left",
        "T:Paper width     58 mm / 32 chars",
        "T:Code page                  ascii",
        "T:CcSsZz CcDd - 1.234,56 EUR",
        "T:--------------------------------",
        "@ALIGN centre",
        "@QR size=6 ec=M data=" + std::string(test_receipt_qr_text()),
        "@ALIGN left",
        "@FEED 4",
    };
    EXPECT_EQ(decoded(bytes, 32), expected);
    EXPECT_EQ(Bytes(bytes.end() - 3, bytes.end()), (Bytes{0x1B, 0x64, 0x04}));

    // At 80 mm the labels are padded out to 48 columns. For example, 48 - 9 - 5 = 34 spaces
    // separate "Code page" from "CP852". The sample line goes out as the single bytes listed
    // below, not as ASCII replacements.
    s.receipt_codepage = "CP852";
    s.receipt_width = 80;
    s.receipt_cut = true;
    bytes = test_receipt_bytes(s);
    auto out = decoded(bytes, 48);
    EXPECT_TRUE(has(out, "T:Code page" + std::string(48 - 9 - 5, ' ') + "CP852"));
    EXPECT_TRUE(has(out, "T:Paper width" + std::string(48 - 11 - 16, ' ') + "80 mm / 48 chars"));
    const Bytes sample = {0xAC, 0x9F, 0xE6, 0xE7, 0xA6, 0xA7, 0x20, 0x8F, 0x86,
                          0xD1, 0xD0, 0x20, 0x2D, 0x20, 0x31, 0x2E, 0x32, 0x33,
                          0x34, 0x2C, 0x35, 0x36, 0x20, 0x45, 0x55, 0x52, 0x0A};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), sample.begin(), sample.end()), bytes.end());
    EXPECT_EQ(out.back(), "@CUT partial");
}

}  // namespace
}  // namespace kestrova::receipt
