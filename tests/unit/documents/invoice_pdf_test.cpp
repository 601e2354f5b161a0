/*
 * Renders invoices and receipts from fixture sales through render_invoice_pdf into a per-test
 * temporary folder. It reads them back with qpdf, pdfinfo, pdffonts, pdftotext, pdfimages and the
 * fixture's drawing reader and QR decoder. Each test may change the fixture's shop settings before
 * rendering; the file name is taken from the invoice number. The checks cover the order of the
 * text, exact positions in millimetres from the bottom left, and QR contents against the UPN and
 * fiscal data builders. They also cover page breaks, copies, the logo, refused file names, and a
 * failed write that must keep the previous file.
 */
#include "documents/pdf/invoice_pdf.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "documents/pdf/qr_code.h"
#include "documents/upn/upn_qr.h"
#include "fiscal/qr_data.h"
#include "i18n/i18n.h"
#include "pdf_fixtures.h"
#include "support/temp_dir.h"

namespace kestrova::pdf {
namespace {

using test::run_tool;
using test::shell_quoted;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// gtest builds a new fixture for each test, so changes a test makes to shop do not reach other
// tests.
class InvoicePdf : public ::testing::Test {
protected:
    test::TempDir data;
    std::filesystem::path folder = data / "invoices";
    Settings shop = test::pdf_shop();

    // Returns an empty path after recording a non-fatal failure, so later checks on the result
    // fail instead of stopping the test.
    std::filesystem::path render(const db::Sale& sale, const std::vector<VatRecapLine>& recap) {
        auto p = render_invoice_pdf({sale, shop, recap}, folder);
        EXPECT_TRUE(p) << p.error();
        return p ? *p : std::filesystem::path{};
    }

    // The structure passes qpdf, and only the four standard fonts appear, none embedded.
    void expect_sound(const std::filesystem::path& pdf) {
        const auto check = run_tool("qpdf --check " + shell_quoted(pdf));
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos)
            << check.out;
        std::istringstream fonts(run_tool("pdffonts " + shell_quoted(pdf)).out);
        std::string line;
        std::vector<std::string> names;
        int n = 0;
        // The first two pdffonts lines are headings, not fonts.
        while (std::getline(fonts, line))
            if (++n > 2) {
                std::istringstream row(line);
                std::string name, type1, type2, encoding, emb;
                row >> name >> type1 >> type2 >> encoding >> emb;
                names.push_back(name);
                EXPECT_EQ(type1 + " " + type2, "Type 1") << line;
                EXPECT_EQ(encoding, "WinAnsi") << line;
                EXPECT_EQ(emb, "no") << line;
            }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Courier", "Courier-Bold", "Helvetica",
                                                   "Helvetica-Bold"}));
    }

    std::string text_of(const std::filesystem::path& pdf) {
        return run_tool("pdftotext -layout " + shell_quoted(pdf) + " -").out;
    }

    std::string info_of(const std::filesystem::path& pdf) {
        return run_tool("pdfinfo " + shell_quoted(pdf)).out;
    }

    // The data folder is handed to read_drawing; the layer check in LongSaleBreaksInsideTheTable
    // reads probe-qdf.pdf from that folder after drawing.
    test::DrawnPdf drawing(const std::filesystem::path& pdf) {
        return test::read_drawing(pdf, data.path());
    }
};

// Each text appears after the one before it.
void expect_in_order(const std::string& text, std::initializer_list<std::string_view> parts) {
    std::size_t at = 0;
    for (std::string_view part : parts) {
        const std::size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: \"" << part << "\" in\n"
                                            << text;
        at = found + part.size();
    }
}

TEST_F(InvoicePdf, CashReceipt) {
    const auto pdf = render(test::cash_sale(), test::cash_recap());
    EXPECT_EQ(pdf, folder / "R-2024-00001.pdf");
    expect_sound(pdf);
    const std::string info = info_of(pdf);
    EXPECT_NE(info.find("Title:           Invoice R-2024-00001\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info;

    const std::string text = text_of(pdf);
    expect_in_order(
        text,
        {"Trgovina Primer d.o.o.",
         "INVOICE",
         "Glavna cesta 1, 1000 Ljubljana",
         "Tel: +386 1 234 5678",
         "Tax number: SI12345678",
         "Invoice No:",
         "R-2024-00001",
         "Bill to:",
         "Date:",
         "2024-03-05 14:07:09",
         "Walk-in Customer",
         "Payment:",
         "Cash",
         "Seller:",
         "Ana Novak",
         "Seller tax no.:",
         "87654321",
         std::string(83, '='),
         "ITEM                                        QTY    VAT    UNIT PRICE         AMOUNT",
         "Kruh polnozrnati                              2   9.5%          2.50           5.00",
         "Mleko 3,5 % 1 l                               3   9.5%          1.29           3.87",
         "Cokolada s lesniki - 100 g                    1    22%          1.99           1.99",
         "Subtotal:          EUR 10.86",
         "TOTAL:        EUR 10.86",
         "Paid:        EUR 20.00",
         "Change:         EUR 9.14",
         "VAT RECAP",
         "RATE                                  BASE              VAT             AMOUNT",
         "22%                                   1.63             0.36               1.99",
         "9.5%                                  8.10             0.77               8.87",
         "Prices include VAT.",
         "Hvala za nakup!"});
    // A cash sale without discount, copy mark, fiscal data or bank payment has none of these
    // blocks.
    for (const char* absent :
         {"Discount", "VAT:", "COPY", "Fiscal verification", "Please pay to:", "Scan and pay"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    // An empty result means no QR code was decoded from page one.
    EXPECT_EQ(test::decoded_qr_codes(pdf, 1, data.path()), "");

    // Positions, fonts and sizes as drawn (mm from the bottom left).
    const auto d = drawing(pdf);
    // A y of 0 skips the height check; the totals and the VAT note move with the table's length.
    struct Want {
        const char* text;
        const char* font;
        float size, x, y;
    };
    const std::string rule(83, '=');
    // The row is one Courier-Bold string of 83 characters: 55 + 6 + 13 + 9.
    const std::string total_row =
        std::string(55, ' ') + "TOTAL:" + std::string(13, ' ') + "EUR 10.86";
    const Want wants[] = {
        {"INVOICE", "Helvetica-Bold", 26, 145, 278},
        {"Trgovina Primer d.o.o.", "Helvetica-Bold", 20, 18, 278},
        {"Glavna cesta 1, 1000 Ljubljana", "Helvetica", 10, 18, 270},
        {"Tax number: SI12345678", "Helvetica", 10, 18, 260},
        {"Invoice No:", "Helvetica-Bold", 10, 18, 249},
        {"R-2024-00001", "Helvetica", 10, 60, 249},
        {"Bill to:", "Helvetica-Bold", 10, 118, 249},
        {"Walk-in Customer", "Helvetica-Bold", 10, 118, 243.5},
        {"Seller tax no.:", "Helvetica-Bold", 10, 18, 227},
        {rule.c_str(), "Courier", 10, 18, 217.5},
        {total_row.c_str(), "Courier-Bold", 10, 18, 0},
        {"Prices include VAT.", "Helvetica", 9, 18, 0},
    };
    for (const Want& w : wants) {
        const auto* t = d.find(w.text);
        ASSERT_TRUE(t) << w.text;
        EXPECT_EQ(t->font, w.font) << w.text;
        EXPECT_EQ(t->size, w.size) << w.text;
        EXPECT_NEAR(t->x, w.x, 0.01) << w.text;
        if (w.y != 0) {
            EXPECT_NEAR(t->y, w.y, 0.01) << w.text;
        }
    }
    // No filled shapes: a cash receipt has no QR code and no copy box.
    EXPECT_TRUE(d.fills.empty());
}

TEST_F(InvoicePdf, CardSaleToACompanyWithADiscount) {
    // With the shop currency blank, the amounts are expected to carry "NGN" and "EUR" must not
    // appear.
    shop.currency_code = "  ";
    const auto pdf = render(test::card_sale(), test::card_recap());
    expect_sound(pdf);
    const std::string text = text_of(pdf);
    // The discount trace: subtotal 100.00, less 10% (10.00), gives a base of 90.00. 22% of that is
    // 19.80, so the total is 109.80.
    expect_in_order(text, {"Bill to:",
                           "Podjetje d.o.o.",
                           "Cesta 5",
                           "2000 Maribor",
                           "Slovenija",
                           "VAT no.: SI99999999",
                           "Storitev A",
                           "Subtotal:",
                           "NGN 100.00",
                           "Discount (10%):",
                           "-NGN 10.00",
                           "VAT:",
                           "NGN 19.80",
                           "TOTAL:",
                           "NGN 109.80",
                           "Paid:",
                           "NGN 109.80",
                           "VAT RECAP",
                           "22%",
                           "90.00",
                           "19.80",
                           "109.80",
                           "Hvala za nakup!"});
    for (const char* absent : {"Change:", "Prices include VAT.", "Seller:", "Janez", "EUR"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    const auto d = drawing(pdf);
    ASSERT_TRUE(d.find("Podjetje d.o.o."));
    EXPECT_EQ(d.find("Podjetje d.o.o.")->font, "Helvetica-Bold");
    ASSERT_TRUE(d.find("2000 Maribor"));
    EXPECT_EQ(d.find("2000 Maribor")->font, "Helvetica");
    // Address lines are 5 mm apart.
    EXPECT_NEAR(d.find("Cesta 5")->y - d.find("2000 Maribor")->y, 5.0f, 0.01);
}

TEST_F(InvoicePdf, BankTransferReceiptCarriesThePaymentOrder) {
    const db::Sale sale = test::bank_sale();
    const auto pdf = render(sale, test::card_recap());
    expect_sound(pdf);
    expect_in_order(text_of(pdf),
                    {"TOTAL:", "Paid:", "Please pay to:", "Scan and pay",
                     "IBAN: SI56 0201 0001 2345 678", "Reference: SI00 R-2024-00003"});

    const auto upn = documents::upn_qr_data(sale, shop);
    ASSERT_TRUE(upn);
    EXPECT_NE(upn->find("Marko \xC8uk\n"), std::string::npos);
    // The decoder's output is compared after latin2_to_utf8, so the UPN payload is held in Latin-2
    // bytes.
    EXPECT_EQ(test::decoded_qr_codes(pdf, 1, data.path()), test::latin2_to_utf8(*upn) + "\n");

    // Version 15: 77 modules, drawn in a 36-mm square whose top is 3 mm under the heading's
    // baseline.
    const auto d = drawing(pdf);
    ASSERT_EQ(d.fills.size(), 1u);
    const auto& qr = d.fills[0];
    // A module is 36/81 mm: 77 modules plus two quiet modules on each side. The dark area
    // therefore starts 2 m inside each edge of the square from x 154 to 190.
    const float m = 36.0f / 81.0f;
    const float top = d.find("Please pay to:")->y;
    EXPECT_NEAR(qr.min_x, 154 + 2 * m, 0.01);
    EXPECT_NEAR(qr.max_x, 190 - 2 * m, 0.01);
    EXPECT_NEAR(qr.max_y, top - 3 - 2 * m, 0.01);
    EXPECT_NEAR(qr.min_y, top - 39 + 2 * m, 0.01);
    EXPECT_EQ(qr.colour, "0 0 0");
    const auto code = qr_encode_eci(*upn, 4, 15);
    ASSERT_TRUE(code);
    // Each dark module of the same encoding counts as one ring of the fill, so the counts must
    // match.
    EXPECT_EQ(qr.rings, std::count(code->dark.begin(), code->dark.end(), true));
    const auto* scan = d.find("Scan and pay");
    ASSERT_TRUE(scan);
    // The caption starts 2 mm right of the square's left edge and sits on the heading's baseline.
    EXPECT_NEAR(scan->x, 156, 0.01);
    EXPECT_NEAR(scan->y, top, 0.01);

    // Without an IBAN a counter sale has no payment block at all.
    shop.iban = " ";
    EXPECT_EQ(text_of(render(sale, test::card_recap())).find("Please pay to:"), std::string::npos);
}

TEST_F(InvoicePdf, IssuedInvoice) {
    const auto pdf = render(test::invoice_sale(), test::card_recap());
    expect_sound(pdf);
    const std::string text = text_of(pdf);
    expect_in_order(text, {"Invoice No:", "2024-15", "Date:", "Payment:", "Bank Transfer",
                           "Service date:", "2024-03-01", "Due date:", "2024-04-04",
                           "VAT no.:", "SI12345678", "TOTAL:", "Please pay to:",
                           "IBAN: SI56 0201 0001 2345 678", "Reference: SI12 2024-15",
                           "Placilo v 30 dneh.", "Hvala za zaupanje.", "Hvala za nakup!"});
    for (const char* absent : {"Paid:", "Seller:", "Prices include VAT."})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    const auto d = drawing(pdf);
    // The note's blank line stays: two lines 10 mm apart.
    EXPECT_NEAR(d.find("Placilo v 30 dneh.")->y - d.find("Hvala za zaupanje.")->y, 10.0f, 0.01);

    // An invoice without the shop's IBAN still asks for payment, without IBAN line or code.
    shop.iban = "";
    const auto without = render(test::invoice_sale(), test::card_recap());
    const std::string t2 = text_of(without);
    expect_in_order(t2, {"Please pay to:", "Reference: SI12 2024-15"});
    EXPECT_EQ(t2.find("IBAN"), std::string::npos);
    EXPECT_EQ(t2.find("Scan and pay"), std::string::npos);
    EXPECT_TRUE(drawing(without).fills.empty());
}

TEST_F(InvoicePdf, FiscalBlockWithZoiEorAndCode) {
    const db::Sale sale = test::fiscal_sale(true);
    const auto pdf = render(sale, test::cash_recap());
    expect_sound(pdf);
    // The payload is built from ZOI, tax number 12345678 and the sale time, and is 60 digits long.
    const std::string digits = fiscal::fiscal_qr_data(sale.fiscal->zoi, 12345678, sale.created_at);
    ASSERT_EQ(digits.size(), 60u);
    expect_in_order(text_of(pdf),
                    {"Prices include VAT.", "Fiscal verification", "Invoice No: PP1-BLAG1-7",
                     "ZOI: a7e5f55e1dbb48b799268e1a6d8618a3",
                     "EOR: 7a5b3c2d-1234-4abc-9def-0123456789ab", digits, "Hvala za nakup!"});
    EXPECT_EQ(test::decoded_qr_codes(pdf, 1, data.path()), digits + "\n");

    const auto d = drawing(pdf);
    const float top = d.find("Fiscal verification")->y;
    EXPECT_EQ(d.find(digits)->font, "Courier");
    EXPECT_EQ(d.find(digits)->size, 7.0f);
    ASSERT_EQ(d.fills.size(), 1u);
    const auto& qr = d.fills[0];
    // The square spans x 160 ... 190 and y top - 26 ... top + 4, with two quiet modules inside.
    const float m = (qr.min_x - 160) / 2;
    const float width = (qr.max_x - qr.min_x) / m;
    EXPECT_NEAR(width, std::round(width), 0.01);
    EXPECT_NEAR(m * (width + 4), 30, 0.01);
    EXPECT_NEAR(qr.max_y, top + 4 - 2 * m, 0.01);
    EXPECT_NEAR(qr.min_y, top - 26 + 2 * m, 0.01);

    // Not yet confirmed; and a fiscal tax number that is not 8 digits gives neither digits nor
    // code.
    shop.fiscal.tax_number = "1234567";
    const auto pending = render(test::fiscal_sale(false), test::cash_recap());
    const std::string t2 = text_of(pending);
    expect_in_order(t2, {"Fiscal verification", "ZOI: a7e5f55e1dbb48b799268e1a6d8618a3",
                         "EOR: (not yet confirmed)"});
    EXPECT_EQ(t2.find(digits.substr(0, 20)), std::string::npos);
    EXPECT_TRUE(drawing(pending).fills.empty());
}

TEST_F(InvoicePdf, FiscalSalePaidByTransferHasBothCodes) {
    db::Sale sale = test::bank_sale();
    sale.fiscal = test::fiscal_sale(true).fiscal;
    const auto pdf = render(sale, test::card_recap());
    expect_sound(pdf);
    const std::string codes = test::decoded_qr_codes(pdf, 1, data.path());
    const std::string digits = fiscal::fiscal_qr_data(sale.fiscal->zoi, 12345678, sale.created_at);
    // Both payloads must be among the decoded codes; their order is not checked.
    EXPECT_NE(codes.find(digits + "\n"), std::string::npos) << codes;
    EXPECT_NE(codes.find(test::latin2_to_utf8(*documents::upn_qr_data(sale, shop)) + "\n"),
              std::string::npos)
        << codes;
    expect_in_order(text_of(pdf), {"Fiscal verification", "Please pay to:"});
}

TEST_F(InvoicePdf, CopyHasItsOwnFileAndMark) {
    const auto first = render(test::cash_sale(), test::cash_recap());
    db::Sale copy = test::cash_sale();
    copy.is_copy = true;
    const auto pdf = render(copy, test::cash_recap());
    EXPECT_EQ(pdf, folder / "R-2024-00001-copy.pdf");
    EXPECT_TRUE(std::filesystem::exists(first));
    expect_sound(pdf);
    const auto d = drawing(pdf);
    // "COPY" must be the only white text, so the mark sits inside the black fill checked below.
    ASSERT_EQ(d.white_texts, std::vector<std::string>{"COPY"});
    const auto* mark = d.find("COPY");
    ASSERT_TRUE(mark);
    EXPECT_NEAR(mark->x, 145, 0.01);
    EXPECT_NEAR(mark->y, 266, 0.01);
    EXPECT_EQ(mark->size, 14.0f);
    ASSERT_EQ(d.fills.size(), 1u);
    // The box spans 2 mm either side of the text. Its width w = 4 × 14 × 0.62 × 0.3528 ≈ 12.25 mm,
    // so the box runs from 143 to about 159.25.
    const float w = 4 * 14 * 0.62f * 0.3528f;
    EXPECT_NEAR(d.fills[0].min_x, 143, 0.01);
    EXPECT_NEAR(d.fills[0].max_x, 147 + w, 0.01);
    EXPECT_NEAR(d.fills[0].min_y, 264, 0.01);
    EXPECT_NEAR(d.fills[0].max_y, 272.1392, 0.01);
    EXPECT_EQ(d.fills[0].colour, "0 0 0");

    // The language is switched by assigning ui_language directly and is set back before
    // ASSERT_TRUE, since this fixture has no TearDown; a failed render therefore cannot leave
    // Slovenian in place.
    ui_language = 1;
    const auto sl = render_invoice_pdf({copy, shop, test::cash_recap()}, folder);
    ui_language = 0;
    ASSERT_TRUE(sl);
    EXPECT_EQ(*sl, folder / "R-2024-00001-kopija.pdf");
    const std::string text = text_of(*sl);
    expect_in_order(text, {"RACUN", "KOPIJA", "Gotovina", "EUR 10,86", "EUR 20,00", "EUR 9,14"});
}

TEST_F(InvoicePdf, LongSaleBreaksInsideTheTable) {
    const auto pdf = render(test::long_sale(80), {});
    expect_sound(pdf);
    EXPECT_NE(info_of(pdf).find("Pages:           2\n"), std::string::npos);
    const auto d = drawing(pdf);
    int last_page_1 = 0;
    const test::DrawnText* first_on_2 = nullptr;
    for (const auto& t : d.texts) {
        if (t.page == 1 && t.text.starts_with("Artikel "))
            last_page_1 = std::stoi(t.text.substr(8, 3));
        if (t.page == 2 && !first_on_2) first_on_2 = &t;
        if (t.page == 2) {
            EXPECT_EQ(t.text.find("ITEM"), std::string::npos) << "header repeated";
        }
    }
    ASSERT_TRUE(first_on_2);
    // The table carries straight on: page two opens with the next item at the top, 278 mm, with no
    // repeated column heading.
    EXPECT_TRUE(first_on_2->text.starts_with("Artikel " + std::to_string(last_page_1 + 1) + " "))
        << first_on_2->text;
    EXPECT_NEAR(first_on_2->y, 278, 0.01);
    // No text is drawn below 20 mm on any page.
    for (const auto& t : d.texts) EXPECT_GE(t.y, 20.0f) << t.text;
    // Each page is one named layer, listed in the catalogue.
    const std::string qdf = file_bytes(data / "probe-qdf.pdf");
    EXPECT_NE(qdf.find("/Name (Page 1)"), std::string::npos);
    EXPECT_NE(qdf.find("/Name (Page 2)"), std::string::npos);
    EXPECT_NE(qdf.find("/OCProperties"), std::string::npos);
    // Nothing of the recap, which does not add up to the stored VAT of 0.
    EXPECT_EQ(text_of(pdf).find("VAT RECAP"), std::string::npos);
}

TEST_F(InvoicePdf, VatRecapIsNeverSplitAcrossPages) {
    // Lengths that put the recap near the foot of the first page.
    for (int lines = 34; lines <= 44; ++lines) {
        db::Sale sale = test::long_sale(lines);
        std::int64_t sum = 0;
        for (const auto& i : sale.items) sum += i.price;
        // Integer division takes the VAT out of a 22% gross sum. For example, a sum of 12200 gives
        // 12200 × 100 / 122 = 10000 and VAT 2200. The sale's VAT is set to match, so the recap is
        // printed.
        const std::int64_t vat = sum - sum * 100 / 122;
        sale.vat = vat;
        const std::vector<VatRecapLine> recap = {{22.0, sum - vat, vat}};
        const auto d = drawing(render(sale, recap));
        const auto* heading = d.find("VAT RECAP");
        ASSERT_TRUE(heading) << lines;
        const test::DrawnText* last = nullptr;
        for (const auto& t : d.texts)
            if (t.text.starts_with("22%")) last = &t;
        ASSERT_TRUE(last) << lines;
        EXPECT_EQ(heading->page, last->page) << lines;
    }
}

// Writes logo.rgb into the data folder: a fixed tag, width and height as four bytes each, low byte
// first, then three bytes for each of the w × h pixels.
void write_logo(const std::filesystem::path& folder, std::uint32_t w, std::uint32_t h) {
    std::ofstream out(folder / "logo.rgb", std::ios::binary);
    out << "KLOGO1";
    for (std::uint32_t v : {w, h})
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    for (std::uint32_t i = 0; i < w * h; ++i) out << "\x20\x60\xA0";
}

TEST_F(InvoicePdf, LogoMovesTheShopNameBelowIt) {
    struct Case {
        std::uint32_t w, h;
        float shop_y;
    };
    // The logo is 28 mm wide at x 18 with its top at 285, so 40×40 is 28 mm high and 80×40 is 14
    // mm high. The shop name's baseline comes 7 mm under the logo's bottom: 257 − 7 = 250 and 271
    // − 7 = 264.
    for (const Case c : {Case{40, 40, 250}, Case{80, 40, 264}}) {
        write_logo(data.path(), c.w, c.h);
        const auto pdf = render(test::cash_sale(), test::cash_recap());
        expect_sound(pdf);
        const auto d = drawing(pdf);
        EXPECT_NEAR(d.find("Trgovina Primer d.o.o.")->y, c.shop_y, 0.01) << c.w << "x" << c.h;
        ASSERT_EQ(d.images.size(), 1u);
        EXPECT_NEAR(d.images[0].x, 18, 0.01);
        EXPECT_NEAR(d.images[0].y + d.images[0].height, 285, 0.01);
        EXPECT_NEAR(d.images[0].width, 28, 0.01);
        const std::string images = run_tool("pdfimages -list " + shell_quoted(pdf)).out;
        // One RGB image of the logo's size, 8 bits a component, interpolated.
        EXPECT_NE(images.find(std::to_string(c.w) + "    " + std::to_string(c.h) +
                              "  rgb     3   8  image  yes"),
                  std::string::npos)
            << images;
    }
}

TEST_F(InvoicePdf, NumberThatIsNotAFileNameWritesNothing) {
    // Each refused number fails before anything is written. The recursive listing after the loop
    // shows that not even the invoices folder appears.
    for (const char* number : {"../x", "a/b", "..", "R:1"}) {
        db::Sale sale = test::cash_sale();
        sale.invoice_no = number;
        const auto r = render_invoice_pdf({sale, shop, test::cash_recap()}, folder);
        ASSERT_FALSE(r) << number;
        EXPECT_NE(r.error().find("Invalid file name"), std::string::npos) << r.error();
    }
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(data.path()))
        files.push_back(e.path());
    EXPECT_TRUE(files.empty());
}

TEST_F(InvoicePdf, FailedWriteLeavesThePreviousDocument) {
    const auto pdf = render(test::cash_sale(), test::cash_recap());
    const std::string before = file_bytes(pdf);
    ASSERT_GT(before.size(), 1000u);

    // The file system refuses to grow any file past 1000 bytes, as a full disk would.
    db::Sale changed = test::cash_sale();
    changed.customer_name = "Someone Else";
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring it makes
    // the write fail with an error instead.
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto r = render_invoice_pdf({changed, shop, test::cash_recap()}, folder);
    // The limit and handler are restored before the ASSERT, so a failure cannot leave the process
    // limited to 1000-byte files.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("too large"), std::string::npos) << r.error();
    // The earlier invoice must survive byte for byte.
    EXPECT_EQ(file_bytes(pdf), before);

    // A folder where the document should go: the rename fails, nothing is left behind.
    db::Sale blocked = test::cash_sale();
    blocked.invoice_no = "R-blocked";
    // A folder under the target name makes the final rename fail. The listing below then shows
    // that no other file was left in the invoices folder.
    std::filesystem::create_directories(folder / "R-blocked.pdf");
    EXPECT_FALSE(render_invoice_pdf({blocked, shop, test::cash_recap()}, folder));

    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"R-2024-00001.pdf", "R-blocked.pdf"}));
}

TEST_F(InvoicePdf, HugeAmountsSaturate) {
    db::Sale sale = test::cash_sale();
    // Half the int64 maximum times 3 goes past the maximum. The recap's base of the maximum plus
    // VAT 1 also does.
    sale.items = {test::item("Zlato", std::numeric_limits<std::int64_t>::max() / 2, 3, 22.0)};
    const std::vector<VatRecapLine> recap = {{22.0, std::numeric_limits<std::int64_t>::max(), 1}};
    sale.vat = 1;
    const auto pdf = render(sale, recap);
    expect_sound(pdf);
    // The rows run past the page's right edge, so they are read from the drawing, not the page
    // text.
    const std::string max = "92,233,720,368,547,758.07";
    const auto d = drawing(pdf);
    int rows_with_max = 0;
    for (const auto& t : d.texts)
        if (t.text.ends_with(max)) ++rows_with_max;
    EXPECT_EQ(rows_with_max, 2);  // the item's amount and the recap's base + VAT
}

}  // namespace
}  // namespace kestrova::pdf
