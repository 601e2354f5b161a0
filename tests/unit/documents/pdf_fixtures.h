/*
 * Builds the shop settings and sales that the document tests print, and reads the printed PDFs
 * back through outside tools. The sales build on one another: bank_sale copies card_sale,
 * invoice_sale copies bank_sale, and fiscal_sale and long_sale copy cash_sale, each changing a few
 * fields. read_drawing and decoded_qr_codes both go through run_tool. read_drawing has qpdf
 * rewrite a PDF uncompressed, then scans each page's content stream line by line, carrying font,
 * position and colour from one operator to the next. decoded_qr_codes renders one page with
 * pdftoppm and reads it with zbarimg.
 */
#pragma once
// Sales and settings the document tests print, and the outside tools that read the PDFs back.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "db/sales.h"
#include "models/lists.h"
#include "models/settings.h"

namespace kestrova::test {

inline Settings pdf_shop() {
    Settings s;
    s.shop_name = "Trgovina Primer d.o.o.";
    s.shop_address = "Glavna cesta 1, 1000 Ljubljana";
    s.shop_phone = "+386 1 234 5678";
    s.tax_number = " SI12345678 ";
    s.currency_code = "EUR";
    s.iban = "SI56 0201 0001 2345 678";
    s.invoice_footer = "Hvala za nakup!";
    s.fiscal.tax_number = "12345678";
    return s;
}

inline db::CartLine item(std::string name, std::int64_t price, std::int64_t qty, double rate) {
    db::CartLine l;
    l.name = std::move(name);
    l.price = price;
    l.qty = qty;
    l.vat_rate = rate;
    return l;
}

// A counter sale paid in cash, prices with VAT, with change.
inline db::Sale cash_sale() {
    // Gross amounts: 2 × 250 + 3 × 129 + 199 = 1086, which is both subtotal and total, and 2000
    // paid leaves 914 change.
    db::Sale s;
    s.id = 1;
    s.invoice_no = "R-2024-00001";
    s.created_at = "2024-03-05 14:07:09";
    s.payment_method = "Cash";
    s.customer_name = "Walk-in Customer";
    s.seller_name = "Ana Novak";
    s.seller_tax = "87654321";
    s.items = {item("Kruh polnozrnati", 250, 2, 9.5), item("Mleko 3,5 % 1 l", 129, 3, 9.5),
               item("Čokolada s lešniki – 100 g", 199, 1, 22.0)};
    s.subtotal = 1086;
    s.vat = 113;
    s.total = 1086;
    s.paid = 2000;
    s.change_due = 914;
    s.prices_incl = true;
    return s;
}
// Per rate, the first amount plus the VAT gives the gross of that rate's items. That is 163 + 36 =
// 199 for the one 22 % item, and 810 + 77 = 887 = 500 + 387 for the 9.5 % items. 36 + 77 = 113 is
// the sale's vat.
inline std::vector<VatRecapLine> cash_recap() {
    return {{22.0, 163, 36}, {9.5, 810, 77}};
}

// A card sale to a company with a 10 % discount, prices without VAT.
inline db::Sale card_sale() {
    // 10000 less the 1000 discount leaves 9000, whose 22 % VAT of 1980 brings the total to 10980,
    // matching card_recap. Company and address carry padding, CRLF and a blank line.
    db::Sale s;
    s.id = 2;
    s.invoice_no = "R-2024-00002";
    s.created_at = "2024-03-06 09:00:00";
    s.payment_method = "Card / POS";
    db::Customer c;
    c.id = 5;
    c.name = "Janez Kranjc";
    c.company = " Podjetje d.o.o. ";
    c.address = "Cesta 5\r\n\r\n  2000 Maribor  ";
    c.country = "Slovenija";
    c.vat_number = "SI99999999";
    s.customer = c;
    s.customer_name = "Janez Kranjc";
    s.items = {item("Storitev A", 10000, 1, 22.0)};
    s.subtotal = 10000;
    s.discount = 1000;
    s.discount_pct = 10.0;
    s.vat = 1980;
    s.total = 10980;
    s.paid = 10980;
    return s;
}
inline std::vector<VatRecapLine> card_recap() {
    return {{22.0, 9000, 1980}};
}

// Paid by bank transfer at the counter: the receipt carries the payment order.
inline db::Sale bank_sale() {
    db::Sale s = card_sale();
    s.id = 3;
    s.invoice_no = "R-2024-00003";
    s.payment_method = "Bank Transfer";
    s.customer.reset();
    s.customer_name = "Marko Čuk";
    return s;
}

// Made by issuing an A4 invoice, paid by bank transfer.
inline db::Sale invoice_sale() {
    // bank_sale's amounts with a linked invoice; its note mixes CRLF and LF and ends in a line
    // break.
    db::Sale s = bank_sale();
    s.id = 4;
    s.invoice_no = "2024-15";
    db::LinkedInvoice inv;
    inv.id = 15;
    inv.service_date = "2024-03-01";
    inv.due_date = "2024-04-04";
    inv.reference = "SI12 2024-15";
    inv.note = "Plačilo v 30 dneh.\r\n\r\nHvala za zaupanje.\n";
    s.invoice = inv;
    return s;
}

inline db::Sale fiscal_sale(bool confirmed) {
    // Only a confirmed sale gets an EOR; an unconfirmed one has status "pending" and just the ZOI.
    db::Sale s = cash_sale();
    s.id = 5;
    s.invoice_no = "PP1-BLAG1-7";
    db::SaleFiscal f;
    f.status = confirmed ? "ok" : "pending";
    f.zoi = "a7e5f55e1dbb48b799268e1a6d8618a3";
    if (confirmed) f.eor = "7a5b3c2d-1234-4abc-9def-0123456789ab";
    s.fiscal = f;
    return s;
}

// Enough lines for a second page.
inline db::Sale long_sale(int lines) {
    // Item i costs 100 + i, so three lines give 101 + 102 + 103 = 306 as subtotal, total and paid.
    db::Sale s = cash_sale();
    s.id = 6;
    s.invoice_no = "R-2024-00006";
    s.items.clear();
    std::int64_t sum = 0;
    for (int i = 1; i <= lines; ++i) {
        s.items.push_back(item("Artikel " + std::to_string(i), 100 + i, 1, 22.0));
        sum += 100 + i;
    }
    s.subtotal = sum;
    s.total = sum;
    s.paid = sum;
    s.change_due = 0;
    s.vat = 0;  // the recap is left out when it does not add up
    return s;
}

struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs a shell command line built from fixed text and temporary paths; stdout only.
inline ToolRun run_tool(const std::string& command) {
    // status stays -1 when popen fails or the command does not exit normally; stderr is sent to
    // /dev/null so only stdout is captured.
    ToolRun r;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    // pclose returns a wait status, and only a normal exit yields the command's exit code.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::string shell_quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

}  // namespace kestrova::test

namespace kestrova::test {

// What a page's content stream draws, read back from qpdf's uncompressed form of the file.
struct DrawnText {
    int page = 0;
    std::string font;  // base font name
    float size = 0;
    float x = 0;  // mm
    float y = 0;  // mm
    std::string text;
};
// Gathers the rectangles and subpaths of one fill operation. The bounds start inverted so the
// first point sets them.
struct DrawnFill {
    int page = 0;
    int rings = 0;
    float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f;  // mm
    std::string colour;  // the "r g b rg" operands in force
};
struct DrawnImage {
    int page = 0;
    float x = 0, y = 0, width = 0, height = 0;  // mm
};
struct DrawnPdf {
    std::vector<DrawnText> texts;
    std::vector<DrawnImage> images;
    std::vector<DrawnFill> fills;
    std::vector<std::string> white_texts;  // texts drawn while the fill colour was white

    const DrawnText* find(std::string_view text) const {
        for (const DrawnText& t : texts)
            if (t.text == text) return &t;
        return nullptr;
    }
};

// Handles PDF literal-string escapes: up to three octal digits, \n, \r and \t. Any other escaped
// character is taken as itself, such as \( or \\, and a trailing lone backslash is kept.
inline std::string unescape_pdf_string(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c >= '0' && c <= '7') {
            int v = 0, n = 0;
            while (n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7')
                v = v * 8 + (s[i++] - '0'), ++n;
            // The digit loop leaves i past the last octal digit; stepping back lets the for loop's
            // ++i land on the next character.
            --i;
            out += static_cast<char>(v);
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 't') {
            out += '\t';
        } else {
            out += c;
        }
    }
    return out;
}

inline DrawnPdf read_drawing(const std::filesystem::path& pdf,
                             const std::filesystem::path& scratch) {
    DrawnPdf d;
    const std::filesystem::path qdf = scratch / "probe-qdf.pdf";
    // qpdf's QDF form writes streams uncompressed with "%% Contents for page" markers, which the
    // scan below depends on.
    run_tool("qpdf --qdf --object-streams=disable " + shell_quoted(pdf) + " " + shell_quoted(qdf));
    std::ifstream in(qdf, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string file = ss.str();

    std::map<std::string, std::string> base_font_of_object;
    // Maps each font object number to its BaseFont, matching only dictionaries whose first line
    // after "obj" is /BaseFont; entries such as /F1 12 0 R then link Tf names to them.
    const std::regex font_obj(R"((\d+) 0 obj\n<<\n  /BaseFont /([A-Za-z-]+))");
    for (auto it = std::sregex_iterator(file.begin(), file.end(), font_obj);
         it != std::sregex_iterator(); ++it)
        base_font_of_object[(*it)[1]] = (*it)[2];
    std::map<std::string, std::string> font_of_name;
    const std::regex font_ref(R"(/(F\d+) (\d+) 0 R)");
    for (auto it = std::sregex_iterator(file.begin(), file.end(), font_ref);
         it != std::sregex_iterator(); ++it)
        if (base_font_of_object.count((*it)[2]))
            font_of_name[(*it)[1]] = base_font_of_object[(*it)[2]];

    // Points per millimetre, 72 / 25.4. Dividing by it turns PDF coordinates into mm, so 283.46 pt
    // becomes 100 mm.
    constexpr float k = 2.834646f;
    std::size_t at = 0;
    while ((at = file.find("%% Contents for page ", at)) != std::string::npos) {
        // The marker is 21 characters long, so the page number starts right after it, and stoi
        // stops at the first non-digit.
        const int page = std::stoi(file.substr(at + 21, 6));
        const std::size_t begin = file.find("stream\n", at) + 7;
        const std::size_t end = file.find("endstream", begin);
        std::istringstream lines(file.substr(begin, end - begin));
        at = end;
        std::string line, font, colour = "0 0 0";
        float size = 0, x = 0, y = 0;
        DrawnFill fill;
        auto nums = [](const std::string& l) {
            std::istringstream is(l);
            std::vector<float> v;
            float f;
            while (is >> f) v.push_back(f);
            return v;
        };
        while (std::getline(lines, line)) {
            if (line.ends_with(" Tf")) {
                const auto sp = line.find(' ');
                font = font_of_name[line.substr(1, sp - 1)];
                size = std::stof(line.substr(sp + 1));
            } else if (line.ends_with(" Td")) {
                const auto v = nums(line);
                x = v[0] / k;
                y = v[1] / k;
            } else if (line.ends_with(" Tj") && line.starts_with("(")) {
                // A line "(text) Tj" keeps what lies between the opening parenthesis and the final
                // ") Tj", which is why 5 characters are cut.
                std::string t =
                    unescape_pdf_string(std::string_view(line).substr(1, line.size() - 5));
                d.texts.push_back({page, font, size, x, y, t});
                if (colour == "1 1 1") d.white_texts.push_back(t);
            } else if (line.ends_with(" rg")) {
                colour = line.substr(0, line.size() - 3);
            } else if (line.ends_with(" cm")) {
                const auto v = nums(line);
                // For an image placement "a b c d e f cm", e and f give the position and a and d
                // the width and height.
                d.images.push_back({page, v[4] / k, v[5] / k, v[0] / k, v[3] / k});
            } else if (line.ends_with(" re")) {
                const auto v = nums(line);
                // "x y w h re" adds a ring and widens the bounds to both corners. Each m also
                // counts a ring, and every m or l point widens the bounds.
                ++fill.rings;
                fill.min_x = std::min(fill.min_x, v[0] / k);
                fill.max_x = std::max(fill.max_x, (v[0] + v[2]) / k);
                fill.min_y = std::min(fill.min_y, v[1] / k);
                fill.max_y = std::max(fill.max_y, (v[1] + v[3]) / k);
            } else if (line.ends_with(" m") || line.ends_with(" l")) {
                const auto v = nums(line);
                if (line.ends_with(" m")) ++fill.rings;
                fill.min_x = std::min(fill.min_x, v[0] / k);
                fill.max_x = std::max(fill.max_x, v[0] / k);
                fill.min_y = std::min(fill.min_y, v[1] / k);
                fill.max_y = std::max(fill.max_y, v[1] / k);
            } else if (line == "f") {
                fill.page = page;
                fill.colour = colour;
                d.fills.push_back(fill);
                fill = DrawnFill{};
            }
        }
    }
    return d;
}

// The text of every QR code on one page, as zbarimg decodes it from a 200-dpi rendering.
inline std::string decoded_qr_codes(const std::filesystem::path& pdf, int page,
                                    const std::filesystem::path& scratch) {
    const std::filesystem::path prefix = scratch / ("probe-page" + std::to_string(page));
    // pdftoppm with -singlefile writes prefix.png without a page suffix, which zbarimg then reads;
    // --raw prints only the decoded data.
    run_tool("pdftoppm -r 200 -png -singlefile -f " + std::to_string(page) + " -l " +
             std::to_string(page) + " " + shell_quoted(pdf) + " " + shell_quoted(prefix));
    return run_tool("zbarimg --raw -q " + shell_quoted(prefix.string() + ".png")).out;
}

// The Latin-2 bytes of the payment order as UTF-8, the way a decoder honouring ECI 4 gives them.
inline std::string latin2_to_utf8(std::string_view bytes) {
    static const std::map<unsigned char, const char*> letters = {
        {0xC1, "Á"}, {0xC4, "Ä"}, {0xC9, "É"}, {0xCD, "Í"}, {0xD3, "Ó"}, {0xD6, "Ö"}, {0xDA, "Ú"},
        {0xDC, "Ü"}, {0xDF, "ß"}, {0xE1, "á"}, {0xE4, "ä"}, {0xE9, "é"}, {0xED, "í"}, {0xF3, "ó"},
        {0xF6, "ö"}, {0xFA, "ú"}, {0xFC, "ü"}, {0xC6, "Ć"}, {0xE6, "ć"}, {0xC8, "Č"}, {0xE8, "č"},
        {0xD0, "Đ"}, {0xF0, "đ"}, {0xA9, "Š"}, {0xB9, "š"}, {0xAE, "Ž"}, {0xBE, "ž"}};
    std::string out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes below 0x80 are copied. Any other byte must be in the table, since at() throws
        // std::out_of_range for a byte missing from it.
        out += u < 0x80 ? std::string(1, c) : std::string(letters.at(u));
    }
    return out;
}

}  // namespace kestrova::test
