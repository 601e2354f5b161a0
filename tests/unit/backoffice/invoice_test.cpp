// Invoice drafts and issuing through the dispatcher on a real database file: the date and
// payment-method checks, what a save writes and never writes, stale drafts, lines from the
// catalogue, the list's order and totals, deleting, and issuing: the stored sale, its number,
// its stock changes and PDF, the refusals in their order and that a failed issue leaves nothing.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "invoice_shop.h"

using namespace kestrova;
using test::InvoiceShop;
using test::SeenToast;

namespace {

namespace fs = std::filesystem;
// This is the largest int64. List totals that leave the 64-bit range are expected to stop here,
// and a line price of kMax / 2 + 1 at quantity 2 makes a sale sum of 2^63, one past it.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Each case builds a fresh shop, so its invoice count and toasts belong to it alone. Dates are
// trimmed and blank stays empty. A date must be a real day written exactly as YYYY-MM-DD:
// 2024-02-29 passes as a leap day, but 2024-02-30, month 13, "01.05.2024" and "2024-5-01" fail.
// Payment methods are not trimmed or case-folded: "cash", "Card/POS", " Cash" and "" are all
// stored as "Bank Transfer".
TEST(InvoiceSave, DatesAndPaymentMethodsAreCheckedAndNormalised) {
    struct Case {
        const char* service;
        const char* due;
        const char* method;
        const char* error;  // nullptr: saved
        // These are the stored values for a case that leaves them unset: empty dates and the bank
        // transfer fallback.
        const char* stored_service = "";
        const char* stored_due = "";
        const char* stored_method = "Bank Transfer";
    };
    const char* bad = "Date must be in the format YYYY-MM-DD";
    const std::vector<Case> cases = {
        {"", "", "Bank Transfer", nullptr},
        {"   ", "\t", "Cash", nullptr, "", "", "Cash"},
        {" 2024-05-01 ", "2024-05-09 ", "Card / POS", nullptr, "2024-05-01", "2024-05-09",
         "Card / POS"},
        {"2024-02-29", "", "cash", nullptr, "2024-02-29", "", "Bank Transfer"},
        {"", "", "Card/POS", nullptr},
        {"", "", " Cash", nullptr},
        {"", "", "", nullptr},
        {"2024-02-30", "", "Bank Transfer", bad},
        {"2024-13-01", "", "Bank Transfer", bad},
        {"01.05.2024", "", "Bank Transfer", bad},
        {"2024-5-01", "", "Bank Transfer", bad},
        // A due date is checked whatever the payment method.
        {"", "2024-02-30", "Cash", bad},
        {"", "tomorrow", "Card / POS", bad},
    };
    for (const Case& c : cases) {
        InvoiceShop s;
        InvoiceDoc d = InvoiceShop::doc(10, {InvoiceShop::line(1, 2, 1250)}, c.method);
        d.header.service_date = c.service;
        d.header.due_date = c.due;
        auto a = s.save(d);
        ASSERT_TRUE(a) << c.service;
        // A refused save answers with the bare error text, writes no invoice row and shows no
        // toast.
        if (c.error) {
            EXPECT_FALSE(a->ok) << c.service << " / " << c.due;
            EXPECT_EQ(a->text, c.error);
            EXPECT_EQ(s.i64("SELECT COUNT(*) FROM invoices"), 0);
            EXPECT_TRUE(s.toasts().empty());
            continue;
        }
        ASSERT_TRUE(a->ok) << a->text;
        const InvoiceDoc back = InvoiceShop::read_doc(a->text);
        EXPECT_EQ(back.header.service_date, c.stored_service) << c.service;
        EXPECT_EQ(back.header.due_date, c.stored_due) << c.due;
        EXPECT_EQ(back.header.payment_method, c.stored_method) << c.method;
        // The draft is sent with doc()'s issue date of 2020-01-01, yet it comes back dated today.
        // The issue date on the page is never stored.
        EXPECT_EQ(back.header.issue_date, local_today_text());
        EXPECT_EQ(s.toasts(), (std::vector<SeenToast>{{"Saved", true}}));
    }
}

// The page's number "2026-0099", sale 42 and any status are ignored on save: the new row gets id
// 1, an empty number, status draft and no sale. Reference, note and line texts are trimmed.
TEST(InvoiceSave, WritesTheHeaderAndLinesButNeverNumberStatusOrSale) {
    InvoiceShop s;
    InvoiceDoc d = InvoiceShop::doc(10, {InvoiceShop::line(1, 1, 100, 22, "A", " 123 ", "   "),
                                         InvoiceShop::line(2, 2, 200, 9.5, " B ", "F-1", "kg"),
                                         InvoiceShop::line(4, 3, 300, 0, "C", "", " box ")});
    d.header.number = "2026-0099";
    d.header.sale_id = 42;
    d.header.reference = "  SI00 123  ";
    d.header.note = " thanks ";
    auto a = s.save(d);
    ASSERT_TRUE(a && a->ok) << a->text;
    InvoiceDoc back = InvoiceShop::read_doc(a->text);
    EXPECT_EQ(back.header.id, 1);
    EXPECT_EQ(back.header.number, "");
    EXPECT_EQ(back.header.status, "draft");
    EXPECT_FALSE(back.header.sale_id);
    EXPECT_EQ(back.header.reference, "SI00 123");
    EXPECT_EQ(back.header.note, "thanks");
    EXPECT_EQ(back.header.issue_date, local_today_text());
    ASSERT_EQ(back.lines.size(), 3u);
    // On the first line, code " 123 " becomes "123" and the all-blank unit becomes "kos";
    // quantity, price and rate are kept.
    EXPECT_EQ(back.lines[0], InvoiceShop::line(1, 1, 100, 22, "A", "123", "kos"));
    EXPECT_EQ(back.lines[1].name, "B");
    EXPECT_EQ(back.lines[2].unit, "box");

    // Saving A and C again (on "another day": the stored and the sent dates are old) keeps A at
    // 0 and C at 1, drops B, and dates the draft today.
    s.exec("UPDATE invoices SET issue_date = '2019-03-03'");
    // The read-back document carries id 1, so the second save updates that draft instead of
    // inserting another.
    back.lines.erase(back.lines.begin() + 1);
    back.header.issue_date = "2018-01-01";
    back.header.status = "draft";
    a = s.save(back);
    ASSERT_TRUE(a && a->ok) << a->text;
    // Only two item rows remain, so the dropped line B is deleted and not left behind at position
    // 1.
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM invoice_items"), 2);
    EXPECT_EQ(s.text("SELECT group_concat(pos || ':' || name, ',') FROM (SELECT * FROM "
                     "invoice_items ORDER BY pos)"),
              "0:A,1:C");
    EXPECT_EQ(s.text("SELECT issue_date FROM invoices"), local_today_text());
    // invoice_get answers with the same JSON the save returned. An unknown id answers with the
    // database's no-rows message.
    EXPECT_EQ(s.call("invoice_get", "{\"id\":1}")->text, a->text);
    EXPECT_EQ(s.call("invoice_get", "{\"id\":5}")->text, "Query returned no rows");
}

// A save is refused by what is stored, not by what the page sends. The stored-issued id 1 and the
// absent id 2 get the same refusal, and so does a new document whose own status says issued.
TEST(InvoiceSave, StaleDraftsAreRefusedAndKeepTheirLines) {
    InvoiceShop s;
    s.exec(
        "INSERT INTO invoices(id, number, status, customer_id, issue_date) VALUES "
        "(1, '2026-0001', 'issued', 10, '2026-01-02');"
        "INSERT INTO invoice_items(invoice_id, pos, product_id, name, qty, price, vat_rate) "
        "VALUES (1, 0, 1, 'Kept', 1, 100, 22);");
    const char* refusal = "An issued invoice can no longer be changed";
    InvoiceDoc d = InvoiceShop::doc(11, {InvoiceShop::line(2, 5, 300)});

    d.header.id = 1;  // issued
    auto a = s.save(d);
    EXPECT_EQ(a->text, refusal);
    d.header.id = 2;  // deleted, or never there
    EXPECT_EQ(s.save(d)->text, refusal);
    d.header.id = 0;  // new, but calling itself issued
    d.header.status = "issued";
    EXPECT_EQ(s.save(d)->text, refusal);
    // ...and issuing refuses the same way before anything else.
    EXPECT_EQ(s.issue(d)->text, refusal);

    // None of the four refused calls touched anything: there is still one invoice, with customer
    // 10 and its single line "Kept".
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM invoices"), 1);
    EXPECT_EQ(s.text("SELECT group_concat(name) FROM invoice_items"), "Kept");
    EXPECT_EQ(s.i64("SELECT customer_id FROM invoices"), 10);
    EXPECT_TRUE(s.toasts().empty());
}

// A catalogue line always has quantity 1 and the product's price. Its code is the barcode, and a
// NULL barcode gives "". Rates are printed with at least one decimal, so 22 appears as 22.0.
TEST(InvoiceLineFor, ProductsGiveOneUnitWithTheirRate) {
    InvoiceShop s;
    auto line = [&](std::int64_t id) {
        return s.call("invoice_line_for", "{\"product_id\":" + std::to_string(id) + "}");
    };
    EXPECT_EQ(line(1)->text,
              "{\"product_id\":1,\"code\":\"C-1\",\"name\":\"Coffee\",\"unit\":\"kg\",\"qty\":1,"
              "\"price\":1250,\"vat_rate\":22.0}");
    // A blank unit is "kos"; the product's own class.
    EXPECT_EQ(line(2)->text,
              "{\"product_id\":2,\"code\":\"F-1\",\"name\":\"Flour\",\"unit\":\"kos\",\"qty\":1,"
              "\"price\":300,\"vat_rate\":9.5}");
    // A retired product still gives its line, with an empty code.
    EXPECT_EQ(line(3)->text,
              "{\"product_id\":3,\"code\":\"\",\"name\":\"Gone\",\"unit\":\"kos\",\"qty\":1,"
              "\"price\":200,\"vat_rate\":22.0}");
    // An unknown product is an error, not an empty line.
    EXPECT_EQ(line(77)->text, "Product not found");
    EXPECT_FALSE(line(77)->ok);

    // The rate: own class, else the default class, else the first class listed, else 0.
    s.exec("UPDATE products SET vat_class_id = 9 WHERE id = 4");
    struct Case {
        const char* classes;
        std::int64_t default_class;
        const char* rate;
    };
    // Tea now points at class 9, which never exists, so the fallbacks decide. With default 2 the
    // rate is 9.5. With default 5, which is missing, the first listed class gives 22. With classes
    // 2 and 3 and missing default 1, class 2 gives 9.5. With no classes at all the rate is 0.
    for (const Case& c : std::vector<Case>{{"(1, 'S', 22), (2, 'R', 9.5)", 2, "9.5"},
                                           {"(1, 'S', 22), (2, 'R', 9.5)", 5, "22.0"},
                                           {"(2, 'R', 9.5), (3, 'Z', 5)", 1, "9.5"},
                                           {nullptr, 1, "0.0"}}) {
        s.exec("DELETE FROM vat_classes");
        if (c.classes)
            s.exec(std::string("INSERT INTO vat_classes(id, name, rate) VALUES ") + c.classes);
        // The default class and the new classes are reloaded into the lookup lists before each
        // call, as the shop's constructor does.
        s.core().settings.default_vat_class = c.default_class;
        reload_lookup_lists(s.core());
        const std::string text = line(4)->text;
        EXPECT_NE(text.find(std::string("\"vat_rate\":") + c.rate + "}"), std::string::npos)
            << text;
    }
    // Asking for catalogue lines never creates an invoice.
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM invoices"), 0);
}

// The list puts drafts before issued invoices, then newer issue dates first, with a higher id
// first on the same date. So 4 comes before 3 on 2026-03-01, and both come before 5. A draft's
// total is its lines' qty × price: 3×250 + 2×100 + 1×7 = 957, and a draft without lines totals 0.
// An issued invoice shows its sale's total (1180), ignoring its own lines. The name shown is the
// customer's company as stored, untrimmed, when it is non-empty, otherwise the person's name, and
// "" without a customer.
TEST(InvoiceList, DraftsFirstNewestFirstWithTheirTotals) {
    InvoiceShop s;
    s.exec(
        "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, paid, "
        "change_due, payment_method, created_at, fiscal_status) VALUES "
        "(1, '2026-0001', 'Acme', 1000, 0, 180, 1180, 1180, 0, 'Bank Transfer', "
        "'2026-05-01 10:00:00', NULL),"
        "(2, 'PP1-BLAG1-4', 'Bor', 500, 0, 90, 590, 590, 0, 'Cash', '2026-05-02 10:00:00', "
        "'ok');"
        "INSERT INTO invoices(id, number, status, customer_id, issue_date, due_date, "
        "payment_method, sale_id) VALUES "
        "(1, '2026-0001', 'issued', 10, '2026-05-01', '2026-05-09', 'Bank Transfer', 1),"
        "(2, 'PP1-BLAG1-4', 'issued', 11, '2026-05-09', '', 'Cash', 2),"
        "(3, '', 'draft', 12, '2026-03-01', '', 'Bank Transfer', NULL),"
        "(4, '', 'draft', NULL, '2026-03-01', '', 'Card / POS', NULL),"
        "(5, '', 'draft', 11, '2026-02-01', '', 'Bank Transfer', NULL);"
        "INSERT INTO invoice_items(invoice_id, pos, product_id, name, qty, price, vat_rate) "
        "VALUES (1, 0, 1, 'x', 1, 1, 22),"  // the sale's total counts, not the lines
        "(4, 0, 1, 'x', 3, 250, 22), (4, 1, 2, 'y', 2, 100, 9.5), (4, 2, 4, 'z', 1, 7, 0);");
    auto list = s.ok("invoice_list");
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(s.call("invoice_list")->text,
              "[{\"id\":4,\"number\":\"\",\"status\":\"draft\",\"issue_date\":\"2026-03-01\","
              "\"due_date\":\"\",\"customer_name\":\"\",\"payment_method\":\"Card / POS\","
              "\"total\":957,\"sale_id\":null,\"fiscal_status\":null},"
              "{\"id\":3,\"number\":\"\",\"status\":\"draft\",\"issue_date\":\"2026-03-01\","
              "\"due_date\":\"\",\"customer_name\":\"Cene Bel\",\"payment_method\":\"Bank "
              "Transfer\",\"total\":0,\"sale_id\":null,\"fiscal_status\":null},"
              "{\"id\":5,\"number\":\"\",\"status\":\"draft\",\"issue_date\":\"2026-02-01\","
              "\"due_date\":\"\",\"customer_name\":\"Bor Kos\",\"payment_method\":\"Bank "
              "Transfer\",\"total\":0,\"sale_id\":null,\"fiscal_status\":null},"
              "{\"id\":2,\"number\":\"PP1-BLAG1-4\",\"status\":\"issued\",\"issue_date\":"
              "\"2026-05-09\",\"due_date\":\"\",\"customer_name\":\"Bor Kos\",\"payment_method\":"
              "\"Cash\",\"total\":590,\"sale_id\":2,\"fiscal_status\":\"ok\"},"
              "{\"id\":1,\"number\":\"2026-0001\",\"status\":\"issued\",\"issue_date\":"
              "\"2026-05-01\",\"due_date\":\"2026-05-09\",\"customer_name\":\" Acme d.o.o. \","
              "\"payment_method\":\"Bank Transfer\",\"total\":1180,\"sale_id\":1,"
              "\"fiscal_status\":null}]");

    // Sums that leave the 64-bit range stop at its limits instead of failing the list: one
    // line whose amount overflows, and two lines whose sum does.
    s.exec(
        "INSERT INTO invoices(id, status, issue_date) VALUES (6, 'draft', '2026-01-01'), "
        "(7, 'draft', '2026-01-01');"
        "INSERT INTO invoice_items(invoice_id, pos, product_id, name, qty, price, vat_rate) VALUES "
        "(6, 0, 1, 'x', 3, 4611686018427387904, 22),"
        "(7, 0, 1, 'x', 1, 9223372036854775000, 22), (7, 1, 1, 'x', 1, 9223372036854775000, 22);");
    list = s.ok("invoice_list");
    ASSERT_EQ(list.size(), 7u);
    // Both new drafts are dated 2026-01-01, so after drafts 4, 3 and 5 comes 7 (the higher id) and
    // then 6, both clamped to kMax. Draft 4's 957 is unaffected.
    EXPECT_EQ(list[3]["id"], 7);
    EXPECT_EQ(list[3]["total"], kMax);
    EXPECT_EQ(list[4]["id"], 6);
    EXPECT_EQ(list[4]["total"], kMax);
    EXPECT_EQ(list[0]["total"], 957);

    // At most 500: with 501 the one that sorts last (the oldest issued) is left out.
    s.exec(
        "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 593) "
        "INSERT INTO invoices(id, number, status, issue_date) SELECT i, 'N' || i, 'issued', "
        "'2026-06-01' FROM n;");
    list = s.ok("invoice_list");
    ASSERT_EQ(list.size(), 500u);
    // The 500th entry is issued invoice 2 (2026-05-09). Invoice 1 (2026-05-01), the oldest issued,
    // is the one cut.
    EXPECT_EQ(list[499]["id"], 2);
    EXPECT_TRUE(s.toasts().empty());
}

// The first save creates draft 1.
TEST(InvoiceDelete, OnlyDraftsGoAndTakeTheirLines) {
    InvoiceShop s;
    ASSERT_TRUE(s.save(InvoiceShop::doc(10, {InvoiceShop::line(1, 1, 100)}))->ok);
    s.exec(
        "INSERT INTO invoices(id, number, status, issue_date) VALUES (2, '2026-0001', 'issued', "
        "'2026-01-01');"
        "INSERT INTO invoice_items(invoice_id, pos, product_id, name, qty, price, vat_rate) "
        "VALUES (2, 0, 1, 'x', 1, 1, 22);");
    // An issued invoice (2) and a missing id (9) get the same refusal.
    for (int id : {2, 9}) {
        auto a = s.call("invoice_delete", "{\"id\":" + std::to_string(id) + "}");
        EXPECT_FALSE(a->ok);
        EXPECT_EQ(a->text, "Only drafts can be deleted");
    }
    // Deleting draft 1 answers null and removes its item rows. Issued invoice 2 and its line stay.
    auto a = s.call("invoice_delete", "{\"id\":1}");
    ASSERT_TRUE(a->ok);
    EXPECT_EQ(a->text, "null");
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM invoices"), 1);
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM invoice_items WHERE invoice_id = 1"), 0);
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM invoice_items"), 1);
}

// With the default "pdf" output, a bank transfer is numbered from the year counter: this year plus
// "-0001".
TEST(InvoiceIssue, BankTransferBecomesASaleWithTheYearsNumber) {
    InvoiceShop s;
    InvoiceDoc d = InvoiceShop::doc(10, {InvoiceShop::line(1, 2, 1250, 22, "Coffee"),
                                         InvoiceShop::line(2, 3, 300, 9.5, "Flour", "F-1")});
    d.header.issue_date = "2031-07-07";  // the page's date never counts
    d.header.due_date = " 2099-01-01 ";
    d.header.reference = "SI00 55";
    auto a = s.issue(d);
    ASSERT_TRUE(a && a->ok) << a->text;
    const std::string number = test::this_year() + "-0001";
    const InvoiceDoc back = InvoiceShop::read_doc(a->text);
    EXPECT_EQ(back.header.status, "issued");
    EXPECT_EQ(back.header.number, number);
    EXPECT_EQ(back.header.sale_id, 1);
    EXPECT_EQ(back.header.issue_date, local_today_text());
    // The due date is trimmed but kept however far ahead, while the sent issue date is replaced by
    // today.
    EXPECT_EQ(back.header.due_date, "2099-01-01");
    EXPECT_EQ(s.i64("SELECT issued_at IS NOT NULL FROM invoices"), 1);

    // The sale: the buyer's shown name, paid in full, no change, no seller, no fiscal data.
    EXPECT_EQ(s.text("SELECT invoice_no || '|' || customer_id || '|' || customer_name || '|' || "
                     "subtotal || '|' || discount || '|' || vat || '|' || total || '|' || paid || "
                     "'|' || change_due || '|' || payment_method || '|' || prices_incl || '|' || "
                     "(seller_name IS NULL) || '|' || (fiscal_status IS NULL) FROM sales"),
              number + "|10|Acme d.o.o.|3400|0|529|3400|3400|0|Bank Transfer|1|1|1");
    EXPECT_EQ(s.text("SELECT group_concat(product_id || 'x' || qty || '@' || price, ',') FROM "
                     "(SELECT * FROM sale_items ORDER BY id)"),
              "1x2@1250,2x3@300");
    // Stock drops by the quantities sold: 10 − 2 = 8 and 20 − 3 = 17.
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), 8);
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 2"), 17);
    // The "pdf" output counts as one print, writes the file under invoices, and hands it to the
    // opener exactly once.
    EXPECT_EQ(s.i64("SELECT print_count FROM sales"), 1);
    EXPECT_TRUE(fs::exists(s.dir / "invoices" / (number + ".pdf")));
    EXPECT_EQ(s.toasts(2),
              (std::vector<SeenToast>{{"Invoice " + number + " issued", true},
                                      {"Sale " + number + " completed · invoice saved", true}}));
    EXPECT_EQ(s.opened_files(),
              std::vector<std::string>{(s.dir / "invoices" / (number + ".pdf")).string()});

    // The list shows it with its sale's total; the next one takes the next number, and a
    // method that is "Cash" only in another case is a bank transfer too.
    auto list = s.ok("invoice_list");
    EXPECT_EQ(list[0]["total"], 3400);
    // Customer 11's company is empty, so the sale carries the person's name.
    a = s.issue(InvoiceShop::doc(11, {InvoiceShop::line(4, 1, 450)}, "cash"));
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_EQ(InvoiceShop::read_doc(a->text).header.number, test::this_year() + "-0002");
    EXPECT_EQ(s.text("SELECT customer_name || '|' || payment_method FROM sales WHERE id = 2"),
              "Bor Kos|Bank Transfer");
}

// A "Card / POS" payment with fiscal verification off is numbered like a receipt, PP1-BLAG1-1, and
// carries the selected seller's name. Prices exclude VAT here, so 1000 net plus 22 % gives a total
// and paid amount of 1220.
TEST(InvoiceIssue, CashWithoutFiscalVerificationTakesTheReceiptNumber) {
    InvoiceShop s;
    s.exec(
        "INSERT INTO sellers(id, first_name, last_name, tax_number, active) VALUES "
        "(7, 'Maja', 'Novak', NULL, 1);");
    s.core().settings.current_seller = 7;
    s.core().settings.prices_include_vat = false;
    reload_lookup_lists(s.core());
    auto a = s.issue(InvoiceShop::doc(11, {InvoiceShop::line(1, 1, 1000)}, "Card / POS"));
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_EQ(InvoiceShop::read_doc(a->text).header.number, "PP1-BLAG1-1");
    EXPECT_EQ(s.text("SELECT invoice_no || '|' || total || '|' || paid || '|' || payment_method || "
                     "'|' || seller_name FROM sales"),
              "PP1-BLAG1-1|1220|1220|Card / POS|Maja Novak");
}

// Every refusal after the date check leaves the page's draft saved, and no sale.
TEST(InvoiceIssue, RefusalsComeInTheirOrder) {
    // Each case breaks its own check and often later ones too, so the answer shows which check
    // runs first. The order is: date, buyer, lines, line quantities, e-mail address, mail
    // settings, seller selection, seller tax number, then the sale's sums.
    struct Case {
        const char* what;
        std::function<void(InvoiceShop&, InvoiceDoc&, std::string&, std::string&)> setup;
        std::string error;
        // Only the date refusal comes before the draft is saved, so only that case sets this to
        // false.
        bool draft_saved = true;
    };
    // This adds one active seller without a tax number. Without it the shop has no sellers, and
    // the seller checks behave differently.
    const auto sellers = [](InvoiceShop& s) {
        s.exec(
            "INSERT INTO sellers(id, first_name, last_name, tax_number, active) VALUES "
            "(7, 'Maja', 'Novak', NULL, 1);");
        reload_lookup_lists(s.core());
    };
    const std::vector<Case> cases = {
        {"a bad date, before the draft is saved",
         [](InvoiceShop&, InvoiceDoc& d, std::string&, std::string&) {
             // The buyer is removed too, yet the date error wins.
             d.header.customer_id.reset();
             d.header.due_date = "2024-02-30";
         },
         "Date must be in the format YYYY-MM-DD", false},
        {"no buyer",
         [](InvoiceShop&, InvoiceDoc& d, std::string&, std::string&) {
             d.header.customer_id.reset();
             // Without a buyer the emptied lines never get checked.
             d.lines.clear();
         },
         "Select a customer (buyer) for the invoice"},
        {"a customer who is no buyer",
         [](InvoiceShop&, InvoiceDoc& d, std::string&, std::string&) { d.header.customer_id = 12; },
         "Select a customer (buyer) for the invoice"},
        {"no lines",
         [](InvoiceShop&, InvoiceDoc& d, std::string& out, std::string& mail) {
             // An empty line list is refused before the bad e-mail address is looked at.
             d.lines.clear();
             out = "email";
             mail = "not an address";
         },
         "Add at least one item"},
        {"line 3 without quantity",
         [](InvoiceShop&, InvoiceDoc& d, std::string& out, std::string& mail) {
             d.lines.push_back(InvoiceShop::line(1, 0, 100));
             d.lines.push_back(InvoiceShop::line(1, -1, 100));
             out = "email";
             mail = "not an address";
         },
         "Line 3: quantity must be greater than 0"},
        {"a bad address before the seller",
         [&](InvoiceShop& s, InvoiceDoc&, std::string& out, std::string& mail) {
             sellers(s);
             out = "email";
             mail = "not an address";
         },
         "Enter a valid e-mail address"},
        {"mail settings before the seller",
         [&](InvoiceShop& s, InvoiceDoc&, std::string& out, std::string& mail) {
             sellers(s);
             // With mail_mode set to smtp in this fresh shop, a valid address reaches the
             // mail-settings refusal, still ahead of any seller check.
             s.core().settings.mail_mode = "smtp";
             out = "email";
             mail = "ana@example.si";
         },
         "E-mail is not configured (Settings → E-mail)"},
        {"sellers but none selected",
         [&](InvoiceShop& s, InvoiceDoc& d, std::string&, std::string&) {
             // Sellers exist but current_seller is unset, so fiscal cash asks for a selection.
             sellers(s);
             s.core().settings.fiscal.enabled = true;
             d.header.payment_method = "Cash";
         },
         "Select a seller first"},
        {"fiscal cash without the seller's tax number",
         [&](InvoiceShop& s, InvoiceDoc& d, std::string&, std::string&) {
             sellers(s);
             s.core().settings.current_seller = 7;
             s.core().settings.fiscal.enabled = true;
             d.header.payment_method = "Cash";
         },
         "Fiscal verification: the seller needs an 8-digit tax number"},
        {"fiscal card without a seller at all",
         [&](InvoiceShop& s, InvoiceDoc& d, std::string&, std::string&) {
             // With no sellers at all there is nothing to select, and the refusal is about the tax
             // number instead.
             s.core().settings.fiscal.enabled = true;
             d.header.payment_method = "Card / POS";
         },
         "Fiscal verification: the seller needs an 8-digit tax number"},
        {"a sum that cannot be held",
         [&](InvoiceShop&, InvoiceDoc& d, std::string&, std::string&) {
             // 2 × (kMax / 2 + 1) is 2^63, one past the int64 maximum. The refusal comes from
             // storing the sale, after the draft was saved.
             d.lines.push_back(InvoiceShop::line(2, 2, kMax / 2 + 1));
         },
         "Could not save sale: integer overflow"},
    };
    for (const Case& c : cases) {
        InvoiceShop s;
        InvoiceDoc d = InvoiceShop::doc(
            10, {InvoiceShop::line(1, 2, 1250), InvoiceShop::line(2, 1, 300, 9.5, "Flour", "F-1")});
        std::string output = "pdf", email;
        c.setup(s, d, output, email);
        auto a = s.issue(d, output, email);
        ASSERT_TRUE(a) << c.what;
        EXPECT_FALSE(a->ok) << c.what;
        EXPECT_EQ(a->text, c.error) << c.what;
        // After any refusal, at most one invoice exists: a plain draft with no number or sale.
        // There is no sale, stock stays 10, no toast is shown, and the invoices folder was never
        // created.
        EXPECT_EQ(s.i64("SELECT COUNT(*) FROM invoices WHERE status = 'draft' AND number = '' "
                        "AND sale_id IS NULL"),
                  c.draft_saved ? 1 : 0)
            << c.what;
        EXPECT_EQ(s.i64("SELECT COUNT(*) FROM invoices"), c.draft_saved ? 1 : 0) << c.what;
        EXPECT_EQ(s.i64("SELECT COUNT(*) FROM sales"), 0) << c.what;
        EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), 10) << c.what;
        EXPECT_TRUE(s.toasts().empty()) << c.what;
        EXPECT_FALSE(fs::exists(s.dir / "invoices")) << c.what;
    }
}

// The sale and the invoice's mark are one change: when marking fails nothing of the sale stays,
// the draft is as it was, and the next issue takes the same number.
TEST(InvoiceIssue, AFailedMarkLeavesNoSaleAndFreesTheNumber) {
    // Both numbering schemes are exercised: the year counter for bank transfer and the receipt
    // number for cash.
    for (const char* method : {"Bank Transfer", "Cash"}) {
        InvoiceShop s;
        const std::string number =
            std::string(method) == "Cash" ? "PP1-BLAG1-1" : test::this_year() + "-0001";
        // The trigger aborts only the update that turns the draft into issued, so the failure
        // comes after the sale rows would have been written.
        s.exec(
            "CREATE TRIGGER no_issue BEFORE UPDATE OF status ON invoices "
            "WHEN NEW.status = 'issued' BEGIN SELECT RAISE(ABORT, 'invoices are read-only'); END;");
        const InvoiceDoc d = InvoiceShop::doc(10, {InvoiceShop::line(1, 4, 1250)}, method);
        auto a = s.issue(d);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->ok);
        // The answer is the trigger's own RAISE message.
        EXPECT_EQ(a->text, "invoices are read-only") << method;
        EXPECT_EQ(s.i64("SELECT COUNT(*) FROM sales"), 0);
        EXPECT_EQ(s.i64("SELECT COUNT(*) FROM sale_items"), 0);
        EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), 10);
        EXPECT_EQ(s.text("SELECT status || '|' || number || '|' || (sale_id IS NULL) || '|' || "
                         "(issued_at IS NULL) FROM invoices"),
                  "draft||1|1");
        EXPECT_EQ(s.i64("SELECT COUNT(*) FROM invoice_items"), 1);
        EXPECT_TRUE(s.toasts().empty());
        EXPECT_FALSE(fs::exists(s.dir / "invoices"));
        // No output is queued for a sale that did not stay.
        EXPECT_TRUE(s.core().fiscal.pending_outputs.empty());

        s.exec("DROP TRIGGER no_issue");
        InvoiceDoc again = d;
        // Id 1 is the draft the failed issue saved, so issuing it again updates that row instead
        // of creating another.
        again.header.id = 1;
        a = s.issue(again);
        ASSERT_TRUE(a && a->ok) << a->text;
        EXPECT_EQ(InvoiceShop::read_doc(a->text).header.number, number) << method;
        EXPECT_EQ(s.text("SELECT invoice_no FROM sales"), number);
        // The sale is now stored once: stock 10 − 4 = 6.
        EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), 6);
    }
}

}  // namespace
