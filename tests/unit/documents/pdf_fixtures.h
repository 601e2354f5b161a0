#pragma once
// Sales and settings the document tests print, and the outside tools that read the PDFs back.
#include <cstdio>
#include <filesystem>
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
inline std::vector<VatRecapLine> cash_recap() { return {{22.0, 163, 36}, {9.5, 810, 77}}; }

// A card sale to a company with a 10 % discount, prices without VAT.
inline db::Sale card_sale() {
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
inline std::vector<VatRecapLine> card_recap() { return {{22.0, 9000, 1980}}; }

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
    ToolRun r;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace kestrova::test
