// Goods received notes through the dispatcher on a real database file: numbering, lines from
// the catalogue, the checks in order, supplier names, the list, deleting, posting arithmetic
// read back from the products, a failing posting that changes nothing, and the e-mail.
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../documents/pdf_fixtures.h"
#include "../documents/smtp_stand_in.h"
#include "backoffice/grn.h"
#include "core/refresh.h"
#include "db/loaders.h"
#include "models/dates.h"
#include "output_fixture.h"
#include "platform/opener.h"
#include "support.h"

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

// The int64 ceiling that the list's clamped sums and the overflow cases are compared with.
const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Products: 1 Coffee (sale 10.00 incl. VAT, bought at 5.00, 22 %), 2 Tea (nothing bought yet,
// no VAT class, blank unit), 3 a deleted product, 4 Flour (9.5 %). Suppliers 10 to 12.
struct Shop : test::Backend {
    // Each Shop starts from these four products and three suppliers whose company is NULL, blank
    // and padded. reload_lookup_lists lets the core see the new rows. shell->take() drops the
    // events the setup raised, so a test's first events() call sees only its own.
    Shop() {
        exec(
            "DELETE FROM products;"
            "INSERT INTO products(id, name, barcode, price, stock, low_stock, vat_class_id, unit, "
            "purchase_price, active) VALUES "
            "(1, 'Coffee', 'C-1', 1000, 10, 5, 1, 'kg', 500, 1),"
            "(2, 'Tea', 'T-1', 300, 0, 5, NULL, '  ', 0, 1),"
            "(3, 'Gone', NULL, 200, 0, 5, 1, 'kos', 100, 0),"
            "(4, 'Flour', 'F-1', 150, 7, 5, 2, 'kos', 90, 1);"
            "INSERT INTO customers(id, name, company, is_supplier) VALUES "
            "(10, 'Ana Novak', NULL, 1), (11, 'Bor Kos', '   ', 1), (12, 'Cene Bel', ' Acme ', "
            "1);");
        reload_lookup_lists(core());
        shell->take();
    }

    // Reads one integer. A failed query is reported with its SQL and gives -1, so the caller's
    // comparison fails too instead of dereferencing an empty result.
    std::int64_t i64(const std::string& sql) {
        auto v = db::query_value<std::int64_t>(core().db, sql);
        EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error());
        return v ? *v : -1;
    }

    // The argument shape of every command that takes a whole note: the note's JSON under "doc".
    static std::string args(const GrnDoc& doc) { return "{\"doc\":" + *respond_grn_doc(doc) + "}"; }

    // Turns an answer back into a note. Unparsable text fails the test and gives a default GrnDoc,
    // so later checks fail rather than crash.
    static GrnDoc read_doc(const std::string& text) {
        auto v = json::parse(text);
        EXPECT_TRUE(v) << text;
        auto d = json::read_value<GrnDoc>(*v);
        EXPECT_TRUE(d) << text;
        return d ? *d : GrnDoc{};
    }

    std::optional<test::Answer> send(std::string name, const GrnDoc& doc) {
        return call(std::move(name), args(doc));
    }

    // Toast messages and other events the page received since the last look.
    std::vector<std::string> events() {
        // Each event becomes "name payload", so a toast reads "toast {...}". take() empties the
        // queue, so two calls in a row never see the same event.
        std::vector<std::string> out;
        for (auto& e : shell->take()) out.push_back(e.name + " " + e.payload);
        return out;
    }
};

// Arguments follow GrnLine's field order, except that name and unit come last with defaults. The
// value is the total for the line, so 1000 for 3 pieces becomes 333 a piece once posted.
GrnLine line(std::optional<std::int64_t> product, std::string code, std::int64_t qty,
             std::int64_t value, double margin = 0, double vat = 22, std::string name = "Item",
             std::string unit = "kos") {
    return GrnLine{product, std::move(code), std::move(name), std::move(unit),
                   qty,     value,           margin,          vat};
}

// Every note made here is a draft numbered 2026-0001, dated 2026-03-02, that asks for sale prices
// to be updated.
GrnDoc note(std::vector<GrnLine> lines, std::string number = "2026-0001") {
    GrnDoc d;
    d.header.number = std::move(number);
    d.header.date = "2026-03-02";
    d.header.status = "draft";
    d.header.update_prices = true;
    d.lines = std::move(lines);
    return d;
}

// The year part of today's local date, because grn_new numbers notes within the current year.
std::string year() {
    return local_today_text().substr(0, 4);
}

}  // namespace

TEST(GrnNew, NumberingCountsEveryNoteOfTheYear) {
    const std::string y = year();
    const std::string last = std::to_string(std::stoi(y) - 1);
    struct Case {
        std::vector<std::string> stored;
        std::string proposed;  // the part after the year
    };
    // The proposal is the year, a dash and one past the largest numeric suffix among this year's
    // notes, at least four digits wide: 0009 and 0041 give 0042, and 9999 gives 10000. Other
    // years, suffixes that start with no digit and numbers without the dash are ignored. The
    // suffix's leading digits are read, so '12b' counts as 12, beats 0003 and gives 0013.
    const std::vector<Case> cases = {
        {{}, "0001"},
        {{last + "-0077"}, "0001"},
        {{y + "-0009", y + "-0041"}, "0042"},
        {{y + "-9999"}, "10000"},
        {{y + "-x"}, "0001"},
        {{y + "-12b", y + "-0003"}, "0013"},
        {{y + "0005"}, "0001"},
    };
    // A fresh Shop per case, so one case's stored numbers never reach the next.
    for (const Case& c : cases) {
        Shop s;
        for (const auto& n : c.stored)
            s.exec("INSERT INTO grn(number, date) VALUES ('" + n + "', '2026-01-01')");
        const GrnDoc d = Shop::read_doc(s.call("grn_new")->text);
        EXPECT_EQ(d.header.number, y + "-" + c.proposed) << c.stored.size();
    }

    // Posted notes count as well as drafts, so 0004 posted and 0005 draft give 0006. The premise
    // id goes into sales_unit untrimmed. The rest of the new note is today's date, no supplier, no
    // lines and price updates on.
    Shop s;
    s.core().settings.fiscal.premise_id = " PP2 ";
    s.exec("INSERT INTO grn(id, number, date, status) VALUES (1, '" + y +
           "-0004', '2026-01-01', 'posted'), (2, '" + y + "-0005', '2026-01-01', 'draft')");
    auto a = s.call("grn_new");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(a->text, "{\"header\":{\"id\":0,\"number\":\"" + y + "-0006\",\"date\":\"" +
                           local_today_text() +
                           "\",\"supplier_id\":null,\"supplier_name\":\"\",\"delivery_note\":\"\","
                           "\"delivery_date\":\"\",\"sales_unit\":\" PP2 \",\"status\":\"draft\","
                           "\"update_prices\":true},\"lines\":[]}");
    // A deleted last draft frees its number; nothing was reserved.
    ASSERT_TRUE(s.call("grn_delete", "{\"id\":2}")->ok);
    // With draft 0005 gone the largest suffix is the posted 0004 again, so 0005 is proposed once
    // more.
    EXPECT_EQ(Shop::read_doc(s.call("grn_new")->text).header.number, y + "-0005");
    // The number after the largest one cannot be made.
    s.exec("INSERT INTO grn(number, date) VALUES ('" + y + "-9223372036854775807', '2026-01-01')");
    EXPECT_FALSE(s.call("grn_new")->ok);
    EXPECT_TRUE(s.events().empty());
}

TEST(GrnLines, FromTheCatalogue) {
    Shop s;
    // The lambda expects every lookup to succeed and parses the answer without checking it, so it
    // is only used for ids that have a product row.
    auto line_of = [&](std::int64_t id) {
        auto a = s.call("grn_line_for", "{\"product_id\":" + std::to_string(id) + "}");
        EXPECT_TRUE(a && a->ok) << (a ? a->text : "");
        return json::read_value<GrnLine>(*json::parse(a->text));
    };
    // A line from a product carries its barcode as code, quantity 1 and its purchase price as
    // value. The margin is the net sale price over the purchase price, less one: 1000 / 1.22 =
    // 819.67 cents, / 500 = 1.6393, so 63.93 %.
    auto coffee = line_of(1);
    ASSERT_TRUE(coffee);
    EXPECT_EQ(coffee->product_id, 1);
    EXPECT_EQ(coffee->code, "C-1");
    EXPECT_EQ(coffee->unit, "kg");
    EXPECT_EQ(coffee->qty, 1);
    EXPECT_EQ(coffee->value, 500);
    EXPECT_EQ(coffee->vat_rate, 22.0);
    EXPECT_DOUBLE_EQ(coffee->margin_pct, ((1000 / 1.22) / 100 / 5.0 - 1) * 100);
    EXPECT_NEAR(coffee->margin_pct, 63.93, 0.005);

    // With prices excluding VAT the sale price is already net: 1000 / 500 − 1 = 100 %. The setting
    // stays off for the rest of this test.
    s.core().settings.prices_include_vat = false;
    EXPECT_DOUBLE_EQ(line_of(1)->margin_pct, 100.0);

    // Nothing bought yet: value and margin 0; no class of its own and the default class gone:
    // the highest rate listed; a blank unit is "kos".
    s.core().settings.default_vat_class = 99;
    auto tea = line_of(2);
    EXPECT_EQ(tea->value, 0);
    EXPECT_EQ(tea->margin_pct, 0.0);
    EXPECT_EQ(tea->vat_rate, 22.0);
    EXPECT_EQ(tea->unit, "kos");
    // Once the default class is 3, Tea takes that class's 5 % rate.
    s.core().settings.default_vat_class = 3;
    EXPECT_EQ(line_of(2)->vat_rate, 5.0);

    // A deleted product still gives its line, without a code: saving it is refused.
    auto gone = line_of(3);
    EXPECT_EQ(gone->code, "");
    auto a = s.send("grn_save", note({*gone}));
    EXPECT_EQ(a->text, "Line 1: code is required");

    // An id with no product fails with an error, whereas an unknown code below answers null.
    a = s.call("grn_line_for", "{\"product_id\":77}");
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "Product not found");

    // By code: trimmed; blank, unknown and retired codes give null.
    EXPECT_EQ(s.call("grn_line_for_code", "{\"code\":\" F-1 \"}")->text,
              "{\"product_id\":4,\"code\":\"F-1\",\"name\":\"Flour\",\"unit\":\"kos\",\"qty\":1,"
              "\"value\":90,\"margin_pct\":66.66666666666666,\"vat_rate\":9.5}");
    // Flour's margin above is 150 / 90 − 1 = 66.67 % with no VAT taken out, because
    // prices_include_vat is still false from earlier in this test.
    for (const char* code : {"   ", "X-9", ""})
        EXPECT_EQ(s.call("grn_line_for_code", std::string("{\"code\":\"") + code + "\"}")->text,
                  "null")
            << code;
    // Catalogue lookups raise no toasts or other events.
    EXPECT_TRUE(s.events().empty());
}

TEST(GrnSave, ChecksInOrder) {
    struct Case {
        const char* what;
        GrnDoc doc;
        const char* error;
    };
    // Several cases are broken in two ways, so the message shows which check runs first. The order
    // is the number, then the date's shape and calendar, then each line's name, code and quantity,
    // then whether a code names a product. The unknown-item message quotes the code as typed,
    // trailing space included.
    GrnDoc blank_number = note({line(1, "C-1", 1, 100)}, "  ");
    GrnDoc short_date = note({line(1, "C-1", 1, 100)});
    // A real date, but not in the zero-padded shape.
    short_date.header.date = "2026-3-1";
    GrnDoc no_day = note({line(1, "C-1", 1, 100)});
    // The right shape but no such day fails with the same message.
    no_day.header.date = "2026-02-30";
    const std::vector<Case> cases = {
        {"number", blank_number, "Number is required"},
        {"date", short_date, "Date must be in the format YYYY-MM-DD"},
        {"calendar", no_day, "Date must be in the format YYYY-MM-DD"},
        {"name before code", note({line(std::nullopt, "", 1, 100, 0, 22, " ")}),
         "Line 1: name is required"},
        {"code", note({line(std::nullopt, "  ", 1, 100)}), "Line 1: code is required"},
        {"quantity after name and code", note({line(1, "C-1", 1, 100), line(1, "C-1", 0, 100)}),
         "Line 2: quantity must be greater than 0"},
        {"unknown code", note({line(std::nullopt, "C-1", 1, 100), line(std::nullopt, "X9 ", 1, 1)}),
         "Line 2: unknown item X9 \u2013 add it in Products first"},
        // A product id that names no product is no product: its code decides.
        {"stale product id", note({line(77, "X9", 1, 100)}),
         "Line 1: unknown item X9 \u2013 add it in Products first"},
        {"retired product", note({line(3, "OLD", 1, 100)}), "Line 1: code is required"},
    };
    // One Shop serves every case because a refused save stores nothing, as the count after the
    // loop confirms.
    Shop s;
    for (const Case& c : cases) {
        auto a = s.send("grn_save", c.doc);
        ASSERT_TRUE(a) << c.what;
        EXPECT_FALSE(a->ok) << c.what;
        EXPECT_EQ(a->text, c.error) << c.what;
        // The refresh still runs, with no toast.
        EXPECT_EQ(s.events(), (std::vector<std::string>{})) << c.what;
    }
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM grn"), 0);

    // Messages follow the interface language. It is set back to English because later tests
    // compare English text.
    set_ui_language("sl");
    EXPECT_EQ(s.send("grn_save", short_date)->text, "Datum mora biti v obliki LLLL-MM-DD");
    set_ui_language("en");
}

TEST(GrnSave, NormalisesAndStores) {
    Shop s;
    // Product 1's code is changed so the saved line shows the product's current code rather than
    // the C-1 it was typed with.
    s.exec("UPDATE products SET barcode = 'C-2' WHERE id = 1");
    GrnDoc d = note({line(1, "C-1", 2, 1000, 50, 22, " Coffee "),
                     line(std::nullopt, " F-1 ", 1, 90), line(77, "T-1", 1, 50)});
    d.header.date = " 2026-03-02 ";
    // Supplier 11's company is blank, so its name replaces the typed supplier name.
    d.header.supplier_id = 11;
    d.header.supplier_name = "typed";
    auto a = s.send("grn_save", d);
    ASSERT_TRUE(a && a->ok) << a->text;
    const GrnDoc saved = Shop::read_doc(a->text);
    EXPECT_GT(saved.header.id, 0);
    EXPECT_EQ(saved.header.date, "2026-03-02");        // stored trimmed
    EXPECT_EQ(saved.header.supplier_name, "Bor Kos");  // a blank company: the name
    ASSERT_EQ(saved.lines.size(), 3u);
    EXPECT_EQ(saved.lines[0].code, "C-2");  // the product's current code
    EXPECT_EQ(saved.lines[1].product_id, 4);
    EXPECT_EQ(saved.lines[1].code, "F-1");
    EXPECT_EQ(saved.lines[2].product_id, 2);  // the stale id replaced by the code's product
    // First line: 1000 for 2 is 500 each. A 50 % margin gives 750 net, and 750 × 1.22 = 915 gross.
    EXPECT_EQ(s.i64("SELECT sale_net FROM grn_items WHERE pos = 0"), 750);
    EXPECT_EQ(s.i64("SELECT sale_gross FROM grn_items WHERE pos = 0"), 915);
    EXPECT_EQ(s.events(), (std::vector<std::string>{"toast {\"ok\":true,\"msg\":\"Saved\"}"}));

    // The company as stored; a supplier that is not listed leaves the name empty.
    GrnDoc again = saved;
    again.header.supplier_id = 12;
    EXPECT_EQ(Shop::read_doc(s.send("grn_save", again)->text).header.supplier_name, " Acme ");
    again.header.supplier_id = 99;
    EXPECT_EQ(Shop::read_doc(s.send("grn_save", again)->text).header.supplier_name, "");
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM grn"), 1);

    // A posted note is final: saving it again changes nothing.
    s.exec("UPDATE grn SET status = 'posted'");
    a = s.send("grn_save", again);
    EXPECT_EQ(a->text, "A posted goods received note can no longer be changed");
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM grn_items"), 3);
}

TEST(GrnList, SumsOrderAndLimit) {
    Shop s;
    s.exec(
        "INSERT INTO grn(id, number, date, status) VALUES (1, 'A', '2026-01-02', 'posted'), "
        "(2, 'B', '2026-01-03', 'draft'), (3, 'C', '2026-01-03', 'draft');"
        "INSERT INTO grn_items(grn_id, pos, product_id, code, name, qty, value, margin_pct, "
        "vat_rate, sale_net, sale_gross) VALUES (1, 0, 1, 'C-1', 'x', 2, 100, 0, 0, 60, 73),"
        "(1, 1, 1, 'C-1', 'x', 3, 50, 0, 0, 10, 12);");
    // The value total sums the lines' values: 100 + 50 = 150. The gross total sums each line's
    // sale_gross times its quantity: 73 × 2 + 12 × 3 = 182. Notes come newest date first and,
    // within a date, highest id first, so 3, 2, 1. A note without lines totals 0.
    auto list =
        json::read_value<std::vector<db::GrnListEntry>>(*json::parse(s.call("grn_list")->text));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0], (db::GrnListEntry{3, "C", "2026-01-03", "", "", "draft", 0, 0}));
    EXPECT_EQ((*list)[1].id, 2);
    EXPECT_EQ((*list)[2], (db::GrnListEntry{1, "A", "2026-01-02", "", "", "posted", 150, 182}));

    // Sums beyond 64 bits stop at the limit instead of failing the list.
    s.exec(
        "INSERT INTO grn_items(grn_id, pos, product_id, code, name, qty, value, margin_pct, "
        "vat_rate, sale_net, sale_gross) VALUES (2, 0, 1, 'C-1', 'x', 2, 9223372036854775807, 0, "
        "0, 1, 9223372036854775807), (2, 1, 1, 'C-1', 'x', 1, 5, 0, 0, 1, 1);");
    // Note 2's value sum is max + 5 and its gross sum is max × 2 + 1, both past int64, so both
    // read as kMax. Note 1 keeps its 150.
    list = json::read_value<std::vector<db::GrnListEntry>>(*json::parse(s.call("grn_list")->text));
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[1].total_value, kMax);
    EXPECT_EQ((*list)[1].total_gross, kMax);
    EXPECT_EQ((*list)[2].total_value, 150);

    // 501 notes: the oldest is not listed.
    s.exec("DELETE FROM grn");
    // Note i is dated i days after 2024-01-01, so id 501 is the newest. The list stops at 500
    // entries, and note 1, the oldest, is dropped.
    s.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501) "
        "INSERT INTO grn(id, number, date) SELECT i, 'N' || i, date('2024-01-01', '+' || i || "
        "' days') FROM n");
    list = json::read_value<std::vector<db::GrnListEntry>>(*json::parse(s.call("grn_list")->text));
    ASSERT_EQ(list->size(), 500u);
    EXPECT_EQ(list->front().id, 501);
    EXPECT_EQ(list->back().id, 2);
}

TEST(GrnDelete, OnlyDrafts) {
    Shop s;
    auto a = s.send("grn_save", note({line(1, "C-1", 1, 100)}));
    const auto draft = Shop::read_doc(a->text).header.id;
    // The posted note is numbered P, apart from the draft's 2026-0001. The events() call then
    // drops the toasts these two commands raised.
    auto posted = Shop::read_doc(s.send("grn_post", note({line(1, "C-1", 1, 100)}, "P"))->text);
    s.events();
    // A posted note and an id that names nothing get the same refusal.
    for (std::int64_t id : {posted.header.id, std::int64_t{999}}) {
        a = s.call("grn_delete", "{\"id\":" + std::to_string(id) + "}");
        EXPECT_FALSE(a->ok);
        EXPECT_EQ(a->text, "Only drafts can be deleted");
    }
    set_ui_language("sl");
    // Under Slovenian this refusal still comes back in English.
    EXPECT_EQ(s.call("grn_delete", "{\"id\":999}")->text, "Only drafts can be deleted");
    set_ui_language("en");
    // The refused delete left the posted note's line in place.
    EXPECT_EQ(
        s.i64("SELECT COUNT(*) FROM grn_items WHERE grn_id = " + std::to_string(posted.header.id)),
        1);
    // A successful delete answers null, removes the note's lines with it and raises no event.
    // Loading the note afterwards fails with the database's no-rows message.
    a = s.call("grn_delete", "{\"id\":" + std::to_string(draft) + "}");
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a->text, "null");
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM grn_items WHERE grn_id = " + std::to_string(draft)), 0);
    EXPECT_TRUE(s.events().empty());
    EXPECT_EQ(s.call("grn_get", "{\"id\":" + std::to_string(draft) + "}")->text,
              "Query returned no rows");
}

TEST(GrnPost, ArithmeticReadBackFromTheProduct) {
    struct Case {
        std::int64_t value, qty;
        double margin, vat;
        bool include_vat, update_prices;
        std::int64_t purchase, price;  // the product's after posting (price 1000 before)
    };
    // Take the third case. 1000 for 4 is 250 each. A 25 % margin gives 312.5, rounded to 313 net.
    // 313 × 1.095 = 342.7, rounded to 343 gross, so the net is rounded before VAT is added.
    // Purchase prices round to the nearest cent, so 1 for 2 is stored as 1. Without VAT included
    // the sale price is the net one: 333.33 × 1.2 = 400.
    const std::vector<Case> cases = {
        {1000, 3, 20, 22, true, true, 333, 488},
        {1000, 3, 20, 22, false, true, 333, 400},
        {1000, 4, 25, 9.5, true, true, 250, 343},
        {1999, 1, 30, 0, false, true, 1999, 2599},
        {1, 2, 0, 0, true, true, 1, 1},
        {1000, 3, 20, 22, true, false, 333, 1000},  // the sale price stays
        {0, 5, 20, 22, true, true, 0, 1000},        // no sale price above 0: it stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << "/" << c.qty << " " << c.margin << "% "
                                        << c.vat << "% incl " << c.include_vat);
        // A fresh Shop per case, so stock starts at 10 and price at 1000 each time.
        Shop s;
        s.core().settings.prices_include_vat = c.include_vat;
        // The line's unit is blank, so the product's unit becomes kos, as checked below.
        GrnDoc d = note({line(1, "C-1", c.qty, c.value, c.margin, c.vat, "Coffee", " ")});
        d.header.update_prices = c.update_prices;
        auto a = s.send("grn_post", d);
        ASSERT_TRUE(a && a->ok) << a->text;
        const GrnDoc posted = Shop::read_doc(a->text);
        EXPECT_EQ(posted.header.status, "posted");
        EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), 10 + c.qty);
        EXPECT_EQ(s.i64("SELECT purchase_price FROM products WHERE id = 1"), c.purchase);
        EXPECT_EQ(s.i64("SELECT price FROM products WHERE id = 1"), c.price);
        EXPECT_EQ(s.i64("SELECT unit = 'kos' FROM products WHERE id = 1"), 1);
        EXPECT_EQ(s.i64("SELECT posted_at IS NOT NULL FROM grn"), 1);
        // Name, code, class, category, low-stock level and active flag are left alone.
        EXPECT_EQ(s.i64("SELECT name = 'Coffee' AND barcode = 'C-1' AND vat_class_id = 1 AND "
                        "category_id IS NULL AND low_stock = 5 AND active = 1 FROM products WHERE "
                        "id = 1"),
                  1);
        // Posting sends a toast naming the note and a pos-changed event with sequence 1.
        EXPECT_EQ(s.events(),
                  (std::vector<std::string>{
                      "toast {\"ok\":true,\"msg\":\"Goods received note 2026-0001 posted to "
                      "stock\"}",
                      "pos-changed {\"seq\":1}"}));
    }
}

TEST(GrnPost, SeveralLinesOfOneProductAndANewNoteInOneCommand) {
    Shop s;
    auto a = s.send("grn_post",
                    note({line(1, "C-1", 2, 1000, 0, 22, "Coffee", "kg"), line(4, "F-1", 1, 100),
                          line(1, "C-1", 3, 600, 10, 22, "Coffee", "g")}));
    ASSERT_TRUE(a && a->ok) << a->text;
    const GrnDoc posted = Shop::read_doc(a->text);
    // The note had no id, so grn_post saved and posted it in one command.
    EXPECT_GT(posted.header.id, 0);
    // Stock adds every line of a product: 10 + 2 + 3 = 15. The last Coffee line sets purchase
    // price and unit: 600 / 3 = 200, 200 × 1.1 = 220 net, and 220 × 1.22 = 268.4, which gives 268
    // gross. Flour gets 7 + 1 = 8.
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), 15);
    EXPECT_EQ(s.i64("SELECT purchase_price FROM products WHERE id = 1"), 200);  // the last line
    EXPECT_EQ(s.i64("SELECT price FROM products WHERE id = 1"), 268);           // 220 + 48
    EXPECT_EQ(s.i64("SELECT unit = 'g' FROM products WHERE id = 1"), 1);
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 4"), 8);
    auto list =
        json::read_value<std::vector<db::GrnListEntry>>(*json::parse(s.call("grn_list")->text));
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().status, "posted");

    // Posting it again: the draft store refuses, nothing changes.
    a = s.send("grn_post", posted);
    EXPECT_EQ(a->text, "A posted goods received note can no longer be changed");
    GrnDoc as_draft = posted;
    as_draft.header.status = "draft";
    EXPECT_EQ(s.send("grn_post", as_draft)->text,
              "A posted goods received note can no longer be changed");
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), 15);
}

TEST(GrnPost, AFailingStatementChangesNothingButKeepsTheDraft) {
    Shop s;
    auto first = Shop::read_doc(s.send("grn_save", note({line(1, "C-1", 1, 100)}))->text);
    // The trigger fails any update of Flour, which comes after Coffee in the edited lines below.
    s.exec(
        "CREATE TRIGGER no_flour BEFORE UPDATE ON products WHEN NEW.id = 4 BEGIN SELECT "
        "RAISE(ABORT, 'flour is locked'); END");
    first.lines = {line(1, "C-1", 5, 900, 10), line(4, "F-1", 2, 100)};
    first.header.delivery_note = "edited";
    s.events();
    auto a = s.send("grn_post", first);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "flour is locked");
    // Coffee's stock, purchase price and sale price all stay put, so the posting is undone as a
    // whole, not line by line.
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), 10);
    EXPECT_EQ(s.i64("SELECT purchase_price FROM products WHERE id = 1"), 500);
    EXPECT_EQ(s.i64("SELECT price FROM products WHERE id = 1"), 1000);
    // The edited draft is stored before the posting fails. Its edits and both lines survive, while
    // its status and posted_at stay unposted.
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM grn WHERE status = 'draft' AND delivery_note = "
                    "'edited' AND posted_at IS NULL"),
              1);
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM grn_items"), 2);
    // A failed posting raises neither a toast nor pos-changed.
    EXPECT_EQ(s.events(), (std::vector<std::string>{}));

    // A stock that would leave the 64-bit range fails the same way.
    s.exec("DROP TRIGGER no_flour; UPDATE products SET stock = 9223372036854775806 WHERE id = 4");
    a = s.send("grn_post", first);
    EXPECT_EQ(a->text, "integer overflow");
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), 10);
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 4"), kMax - 1);
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM grn WHERE status = 'draft'"), 1);

    // A validation failure stores nothing and still sends queued toasts.
    s.exec("DELETE FROM grn");
    // A toast queued earlier still reaches the page when the note fails validation.
    queue_toast(s.core(), "queued before", true);
    a = s.send("grn_post", note({line(std::nullopt, "NONE", 1, 1)}));
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM grn"), 0);
    EXPECT_EQ(s.events(),
              (std::vector<std::string>{"toast {\"ok\":true,\"msg\":\"queued before\"}"}));
}

// ---- PDF and e-mail ----

using GrnOutput = test::OutputTest<Shop>;

// grn_pdf draws the note as sent. It writes GRN-<number>.pdf in the grn folder, opens it and
// answers null.
TEST_F(GrnOutput, PdfOfTheNoteAsShownWithTheSuppliersTrimmedCompany) {
    GrnDoc d = note({line(1, "C-1", 10, 1250, 30, 22)});
    d.header.supplier_id = 12;
    d.header.supplier_name = "typed";
    auto a = s.send("grn_pdf", d);
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_EQ(a->text, "null");
    const auto file = s.dir / "grn" / "GRN-2026-0001.pdf";
    EXPECT_EQ(opened, (std::vector<std::string>{file.string()}));
    // The supplier's company, trimmed, in place of the typed name.
    const auto drawn = test::read_drawing(file, tmp.path());
    EXPECT_TRUE(drawn.find("Acme"));
    EXPECT_FALSE(drawn.find("typed"));
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM grn"), 0);  // neither validated nor saved

    // "../x" is refused and nothing is written outside the grn folder.
    d.header.number = "../x";
    a = s.send("grn_pdf", d);
    EXPECT_FALSE(a->ok);
    // Only the first PDF exists, and the opener was not called a second time.
    EXPECT_EQ(pdfs(), (std::vector<std::string>{file.string()}));
    EXPECT_FALSE(std::filesystem::exists(s.dir.parent_path() / "x.pdf"));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(GrnOutput, EmailAtTheSmtpServer) {
    ASSERT_TRUE(mail_through_plain_smtp());
    // The address is trimmed. Two toasts follow, one when sending starts and one when it is done.
    auto a = s.call("grn_email", "{\"doc\":" + *respond_grn_doc(note({line(1, "C-1", 1, 100)})) +
                                     ",\"email\":\" ana@example.si \"}");
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_EQ(toasts(2), (std::vector<std::string>{
                             "{\"ok\":true,\"msg\":\"Sending e-mail to ana@example.si\u2026\"}",
                             "{\"ok\":true,\"msg\":\"Report e-mailed to ana@example.si\"}"}));
    const auto pdf = s.dir / "grn" / "GRN-2026-0001.pdf";
    const std::string sent_bytes = test::read_file(pdf);
    auto parsed = test::checked_mail(tmp / "smtp" / "1.eml");
    EXPECT_EQ(parsed["defects"], nlohmann::json::array());
    EXPECT_EQ(parsed["subject"], "Goods received note 2026-0001 \u2013 Corner Shop");
    EXPECT_EQ(parsed["to_addr"], "ana@example.si");
    ASSERT_EQ(parsed["parts"].size(), 2u);
    EXPECT_EQ(parsed["parts"][0]["text"],
              "Hello,\n\nplease find attached: Goods received note 2026-0001.\n\nKind "
              "regards,\nCorner Shop");
    EXPECT_EQ(parsed["parts"][1]["type"], "application/pdf");
    EXPECT_EQ(parsed["parts"][1]["filename"], "GRN-2026-0001.pdf");
    // The attachment matches the written PDF byte for byte.
    EXPECT_EQ(parsed["parts"][1]["hex"], test::hex_of(sent_bytes));
}

TEST_F(GrnOutput, BadAddressIsRefusedBeforeAnythingIsWritten) {
    // A missing domain, a missing @, a blank address and a display-name form are all refused
    // before any folder is made or any event raised.
    for (const char* to : {"ana@", "ana", "  ", "Ana <ana@example.si>"}) {
        auto a = s.call("grn_email",
                        "{\"doc\":" + *respond_grn_doc(note({})) + ",\"email\":\"" + to + "\"}");
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->ok) << to;
        EXPECT_EQ(a->text, "Invalid e-mail address") << to;
    }
    EXPECT_FALSE(std::filesystem::exists(s.dir / "grn"));
    EXPECT_TRUE(s.shell->take().empty());

    // Mail not configured: the PDF is still written and the reason is the toast.
    s.core().settings.mail_mode = "smtp";
    s.core().settings.smtp = SmtpSettings{};
    // SMTP is chosen with empty settings, yet the command succeeds and writes the PDF.
    auto a = s.call("grn_email",
                    "{\"doc\":" + *respond_grn_doc(note({})) + ",\"email\":\"ana@example.si\"}");
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_TRUE(std::filesystem::exists(s.dir / "grn" / "GRN-2026-0001.pdf"));
    const auto seen = toasts(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("\"ok\":false"), std::string::npos) << seen[0];
}
