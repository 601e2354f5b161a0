// Stock write-offs through the dispatcher on a real database file: numbering, reasons, lines
// from the catalogue, the checks in order, saving and refusing posted documents, the list with
// its sums, deleting, posting without a stock check and with checked arithmetic, the PDF and
// the e-mail.
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../documents/pdf_fixtures.h"
#include "../documents/smtp_stand_in.h"
#include "core/refresh.h"
#include "db/loaders.h"
#include "models/dates.h"
#include "output_fixture.h"
#include "platform/opener.h"
#include "support.h"

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

// The largest 64-bit value; the list sums are expected to stop here rather than fail, and Bread is
// set to its negative to force an overflow on posting.
const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Products: 1 Milk (stock 3), 2 Eggs (no barcode, blank unit), 3 a deleted product, 4 Bread.
struct Shop : test::Backend {
    // Replaces the catalogue with four products that the tests rely on: Eggs give the empty code
    // and "kos" unit, and Gone shows that deleted products are still found.
    Shop() {
        exec(
            "DELETE FROM products;"
            "INSERT INTO products(id, name, barcode, price, stock, unit, purchase_price, active) "
            "VALUES (1, 'Milk', 'M-1', 120, 3, 'l', 80, 1),"
            "(2, 'Eggs', NULL, 30, 10, '  ', 20, 1),"
            "(3, 'Gone', NULL, 200, 0, 'kos', 100, 0),"
            "(4, 'Bread', 'B-1', 250, 7, 'kos', 150, 1);");
        // Drops the events raised while setting up, so each test's events() sees only what its own
        // commands sent.
        shell->take();
    }

    // Reads one integer. A failed query records a failure and gives -1, so the test goes on and
    // fails on the comparison instead of stopping.
    std::int64_t i64(const std::string& sql) {
        auto v = db::query_value<std::int64_t>(core().db, sql);
        EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error());
        return v ? *v : -1;
    }

    // Puts the document's JSON under the "doc" key, the argument shape that wo_save, wo_post,
    // wo_pdf and wo_email take.
    static std::string args(const WriteoffDoc& doc) {
        return "{\"doc\":" + *respond_writeoff_doc(doc) + "}";
    }

    // An unreadable answer records a failure and yields an empty document, so the checks after it
    // fail rather than crash.
    static WriteoffDoc read_doc(const std::string& text) {
        auto d = json::from_json_text<WriteoffDoc>(text);
        EXPECT_TRUE(d) << text;
        return d ? *d : WriteoffDoc{};
    }

    std::optional<test::Answer> send(std::string name, const WriteoffDoc& doc) {
        return call(std::move(name), args(doc));
    }

    // Each event becomes "name payload", the form toast() builds. Taking empties the queue, so a
    // second call returns only events raised after the first.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (auto& e : shell->take()) out.push_back(e.name + " " + e.payload);
        return out;
    }
};

// The code and the name "typed name" are replaced from the product on save. They show up only
// where the product is unknown, as with X-9 in the error text.
WriteoffLine line(std::int64_t product, std::int64_t qty, std::string code = "typed",
                  std::int64_t unit_cost = 100, std::string unit = "kos") {
    return WriteoffLine{product, std::move(code), "typed name", std::move(unit), qty, unit_cost};
}

// The default number 2026-0001 also names the PDF WO-2026-0001.pdf in the output tests. The date
// is fixed so that date checks can be changed one field at a time.
WriteoffDoc doc(std::vector<WriteoffLine> lines, std::string number = "2026-0001") {
    WriteoffDoc d;
    d.header.number = std::move(number);
    d.header.date = "2026-03-02";
    d.header.reason = "breakage";
    d.header.note = "";
    d.header.status = "draft";
    d.lines = std::move(lines);
    return d;
}

// Today's year, the prefix that wo_new puts before the running number.
std::string year() {
    return local_today_text().substr(0, 4);
}

// The message is inserted as it is, so it must need no JSON escaping to match the event text.
std::string toast(const std::string& msg, bool ok = true) {
    return std::string("toast {\"ok\":") + (ok ? "true" : "false") + ",\"msg\":\"" + msg + "\"}";
}

}  // namespace

TEST(WriteoffNew, NumberingAndTheProposal) {
    const std::string y = year();
    // The previous year; its numbers must not continue the count.
    const std::string last = std::to_string(std::stoi(y) - 1);
    struct Case {
        std::vector<std::string> stored;
        std::string proposed;  // the part after the year
    };
    // Cases, each in a fresh shop. Nothing stored gives 0001. Only last year gives 0001. A number
    // with no digits, "-x", is skipped, so 0007 leads to 0008. 9999 goes on to 10000, so four
    // digits is only a minimum width. "12b" is read by its leading digits and gives 0013.
    const std::vector<Case> cases = {
        {{}, "0001"},
        {{last + "-0077"}, "0001"},
        {{y + "-0007", y + "-x"}, "0008"},
        {{y + "-9999"}, "10000"},
        {{y + "-12b"}, "0013"},
    };
    for (const Case& c : cases) {
        Shop s;
        for (const auto& n : c.stored)
            s.exec("INSERT INTO writeoff(number, date, status) VALUES ('" + n +
                   "', '2026-01-01', 'posted')");
        EXPECT_EQ(Shop::read_doc(s.call("wo_new")->text).header.number, y + "-" + c.proposed)
            << c.stored.size();
    }

    Shop s;
    // This insert sets no reason and no status, so the table's defaults apply; the reason default
    // is checked below.
    s.exec("INSERT INTO writeoff(number, date) VALUES ('" + y + "-0004', '2026-01-01')");
    auto a = s.call("wo_new");
    ASSERT_TRUE(a && a->ok);
    // Proposed as shrinkage, though a stored write-off without a reason is "other".
    EXPECT_EQ(a->text, "{\"header\":{\"id\":0,\"number\":\"" + y + "-0005\",\"date\":\"" +
                           local_today_text() +
                           "\",\"reason\":\"shrinkage\",\"note\":\"\",\"status\":\"draft\"},"
                           "\"lines\":[]}");
    // The column default is "other", while the new document proposes "shrinkage".
    EXPECT_EQ(s.i64("SELECT reason = 'other' FROM writeoff"), 1);
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM writeoff"), 1);  // nothing stored
    // The number after the largest one cannot be made.
    s.exec("INSERT INTO writeoff(number, date) VALUES ('" + y +
           "-9223372036854775807', '2026-01-01')");
    EXPECT_FALSE(s.call("wo_new")->ok);
    EXPECT_TRUE(s.events().empty());
}

TEST(WriteoffReasons, InTableOrderAndTranslated) {
    Shop s;
    // The keys and their order are fixed; only the labels follow the interface language.
    EXPECT_EQ(s.call("wo_reasons")->text,
              "[{\"key\":\"shrinkage\",\"label\":\"Shrinkage\"},{\"key\":\"spillage\",\"label\":"
              "\"Spillage\"},{\"key\":\"breakage\",\"label\":\"Breakage\"},{\"key\":\"defect\","
              "\"label\":\"Defect\"},{\"key\":\"expiry\",\"label\":\"Expiry date\"},{\"key\":"
              "\"other\",\"label\":\"Other\"}]");
    // The language is global state, so it is set back to "en" before any check, and a failing
    // check cannot leave later tests in Slovenian.
    set_ui_language("sl");
    const std::string sl = s.call("wo_reasons")->text;
    set_ui_language("en");
    EXPECT_EQ(sl.find("Shrinkage"), std::string::npos) << sl;
    EXPECT_NE(sl.find("\"key\":\"shrinkage\""), std::string::npos) << sl;
}

TEST(WriteoffLines, FromTheCatalogue) {
    Shop s;
    auto line_of = [&](std::int64_t id) {
        return s.call("wo_line_for", "{\"product_id\":" + std::to_string(id) + "}")->text;
    };
    // A new line takes quantity 1 and its unit cost from the product's purchase price; Milk's is
    // 80.
    EXPECT_EQ(line_of(1),
              "{\"product_id\":1,\"code\":\"M-1\",\"name\":\"Milk\",\"unit\":\"l\","
              "\"qty\":1,\"unit_cost\":80}");
    // No barcode: an empty code; a blank unit: "kos"; deleted products are found too.
    EXPECT_EQ(line_of(2),
              "{\"product_id\":2,\"code\":\"\",\"name\":\"Eggs\",\"unit\":\"kos\","
              "\"qty\":1,\"unit_cost\":20}");
    EXPECT_EQ(line_of(3),
              "{\"product_id\":3,\"code\":\"\",\"name\":\"Gone\",\"unit\":\"kos\","
              "\"qty\":1,\"unit_cost\":100}");
    auto a = s.call("wo_line_for", "{\"product_id\":77}");
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "Product not found");
    set_ui_language("sl");
    EXPECT_NE(s.call("wo_line_for", "{\"product_id\":77}")->text, "Product not found");
    set_ui_language("en");
    EXPECT_TRUE(s.events().empty());
}

TEST(WriteoffSave, ChecksInOrder) {
    struct Case {
        const char* what;
        WriteoffDoc doc;
        const char* error;
    };
    // Each of these documents also carries an unknown product with quantity 0. The error must
    // therefore come from the header field under test, showing that header checks run before line
    // checks.
    WriteoffDoc blank_number = doc({line(77, 0)}, "   ");
    WriteoffDoc short_date = doc({line(77, 0)});
    short_date.header.date = "2026-3-2";
    WriteoffDoc no_day = doc({line(77, 0)});
    no_day.header.date = "2026-02-30";
    const std::vector<Case> cases = {
        {"number before date and lines", blank_number, "Number is required"},
        {"one-digit month", short_date, "Date must be in the format YYYY-MM-DD"},
        {"no such day", no_day, "Date must be in the format YYYY-MM-DD"},
        // The unknown product of line 2 comes before its quantity 0.
        {"unknown item", doc({line(1, 1), line(77, 0, "X-9")}),
         "Line 2: unknown item X-9 \u2013 add it in Products first"},
        {"quantity after the earlier lines passed",
         doc({line(1, 1), line(3, 2), line(4, 0), line(77, 1)}),
         "Line 3: quantity must be greater than 0"},
        {"negative quantity", doc({line(4, -1)}), "Line 1: quantity must be greater than 0"},
    };
    Shop s;
    for (const Case& c : cases) {
        // Saving and posting share the same checks, in the same order, with the same text.
        for (const char* command : {"wo_save", "wo_post"}) {
            auto a = s.send(command, c.doc);
            ASSERT_TRUE(a) << c.what;
            EXPECT_FALSE(a->ok) << c.what << " " << command;
            EXPECT_EQ(a->text, c.error) << c.what << " " << command;
        }
    }
    // No failed check stores anything, and that includes wo_post.
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM writeoff"), 0);
    EXPECT_TRUE(s.events().empty());

    // Posting without lines: refused only after the header checks, and before anything is
    // saved; saving without lines is fine.
    EXPECT_EQ(s.send("wo_post", doc({}, " "))->text, "Number is required");
    EXPECT_EQ(s.send("wo_post", doc({}))->text, "Add at least one item");
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM writeoff"), 0);
    EXPECT_TRUE(s.send("wo_save", doc({}))->ok);
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM writeoff"), 1);

    set_ui_language("sl");
    EXPECT_EQ(s.send("wo_save", short_date)->text, "Datum mora biti v obliki LLLL-MM-DD");
    // The empty-lines message is translated too.
    EXPECT_NE(s.send("wo_post", doc({}))->text, "Add at least one item");
    set_ui_language("en");
}

TEST(WriteoffSave, NormalisesAndStores) {
    Shop s;
    WriteoffDoc d = doc({line(1, 2, "typed", 95, " l "), line(3, 1, "", 0, "")});
    d.header.number = " 2026-0001 ";
    d.header.date = " 2026-03-02 ";
    d.header.note = "  broken in transport ";
    auto a = s.send("wo_save", d);
    ASSERT_TRUE(a && a->ok) << a->text;
    const WriteoffDoc saved = Shop::read_doc(a->text);
    // A new document gets its id from the store. Number, date and note are trimmed, while the
    // reason and the draft status stay as sent.
    EXPECT_GT(saved.header.id, 0);
    EXPECT_EQ(saved.header.number, "2026-0001");
    EXPECT_EQ(saved.header.date, "2026-03-02");
    EXPECT_EQ(saved.header.note, "broken in transport");
    EXPECT_EQ(saved.header.reason, "breakage");
    EXPECT_EQ(saved.header.status, "draft");
    // Code and name from the product (a deleted one too); unit and unit cost as sent (the
    // store trims the unit and gives a blank one "kos").
    ASSERT_EQ(saved.lines.size(), 2u);
    EXPECT_EQ(saved.lines[0], (WriteoffLine{1, "M-1", "Milk", "l", 2, 95}));
    EXPECT_EQ(saved.lines[1], (WriteoffLine{3, "", "Gone", "kos", 1, 0}));
    EXPECT_EQ(s.events(), (std::vector<std::string>{toast("Saved")}));
    // Only posting moves stock.
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), 3);  // saving moves no stock

    // A reason that is no exact key is stored as "other".
    for (const char* reason : {"Shrinkage", "", " expiry", "lost"}) {
        // The copy keeps the saved id, so each save updates the same document; the count of 1
        // below confirms that.
        WriteoffDoc again = saved;
        again.header.reason = reason;
        auto r = s.send("wo_save", again);
        ASSERT_TRUE(r->ok) << r->text;
        EXPECT_EQ(Shop::read_doc(r->text).header.reason, "other") << reason;
    }
    for (const char* reason : {"shrinkage", "spillage", "breakage", "defect", "expiry"}) {
        WriteoffDoc again = saved;
        again.header.reason = reason;
        EXPECT_EQ(Shop::read_doc(s.send("wo_save", again)->text).header.reason, reason);
    }
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM writeoff"), 1);
    // wo_get reads back exactly what a save answers for the same document.
    EXPECT_EQ(s.call("wo_get", "{\"id\":" + std::to_string(saved.header.id) + "}")->text,
              *respond_writeoff_doc(Shop::read_doc(s.send("wo_save", saved)->text)));
    // An unknown id gives the storage layer's own text.
    EXPECT_EQ(s.call("wo_get", "{\"id\":999}")->text, "Query returned no rows");
}

TEST(WriteoffPost, LowersStockWithoutAStockCheck) {
    Shop s;
    // Turned off to show that posting makes no stock check. Milk goes 3 − 5 = −2, and Bread goes 7
    // − 2 − 3 = 2 because both of its lines subtract.
    s.core().settings.allow_negative_stock = false;
    // 5 of Milk's 3, and two lines of Bread that both subtract.
    auto a = s.send("wo_post", doc({line(1, 5), line(4, 2), line(4, 3)}, "2026-0009"));
    ASSERT_TRUE(a && a->ok) << a->text;
    const WriteoffDoc posted = Shop::read_doc(a->text);
    EXPECT_EQ(posted.header.status, "posted");
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), -2);
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 4"), 2);
    EXPECT_EQ(s.i64("SELECT posted_at IS NOT NULL FROM writeoff"), 1);
    // A successful post raises a toast and then one pos-changed event with seq 1.
    EXPECT_EQ(s.events(),
              (std::vector<std::string>{toast("Write-off 2026-0009 posted \u2013 stock decreased"),
                                        "pos-changed {\"seq\":1}"}));

    // Posted is final, whatever the status sent says; nothing is written.
    WriteoffDoc as_draft = posted;
    as_draft.header.status = "draft";
    as_draft.lines = {line(1, 100)};
    for (const WriteoffDoc& d : {posted, as_draft}) {
        for (const char* command : {"wo_post", "wo_save"}) {
            a = s.send(command, d);
            EXPECT_FALSE(a->ok);
            EXPECT_EQ(a->text, "A posted write-off can no longer be changed") << command;
        }
    }
    // Stock and lines are unchanged from the first post.
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), -2);
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM writeoff_items"), 3);
    EXPECT_TRUE(s.events().empty());
}

TEST(WriteoffPost, AFailureChangesNoStockButKeepsTheDraft) {
    Shop s;
    // R37: a stock change that cannot be held is refused, and the lines before it roll back.
    s.exec("UPDATE products SET stock = -9223372036854775807 WHERE id = 4");
    auto a = s.send("wo_post", doc({line(1, 1), line(4, 2)}));
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "integer overflow");
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), 3);
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 4"), -kMax);
    // The stock stays an integer and is not turned into a floating value.
    EXPECT_EQ(s.i64("SELECT typeof(stock) = 'integer' FROM products WHERE id = 4"), 1);
    // The draft is kept with what was sent.
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM writeoff WHERE status = 'draft'"), 1);
    EXPECT_EQ(s.i64("SELECT SUM(qty) FROM writeoff_items"), 3);
    EXPECT_TRUE(s.events().empty());

    // A failing statement likewise; the draft's later edit is kept too.
    s.exec("UPDATE products SET stock = 7 WHERE id = 4");
    // The trigger aborts Bread's update, the second line, after Milk's has run, to show rollback
    // on a statement failure.
    s.exec(
        "CREATE TRIGGER no_bread BEFORE UPDATE ON products WHEN NEW.id = 4 BEGIN SELECT "
        "RAISE(ABORT, 'bread is locked'); END");
    WriteoffDoc d = Shop::read_doc(
        s.call("wo_get", "{\"id\":" + std::to_string(s.i64("SELECT id FROM writeoff")) + "}")
            ->text);
    // Eggs is added to the stored draft, giving three lines in all; it is saved even though
    // posting then fails.
    d.lines.push_back(line(2, 4));
    a = s.send("wo_post", d);
    EXPECT_EQ(a->text, "bread is locked");
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 1"), 3);
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 2"), 10);
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM writeoff_items"), 3);
    EXPECT_EQ(s.i64("SELECT status = 'draft' FROM writeoff"), 1);
    s.exec("DROP TRIGGER no_bread");
    // Once the trigger is gone, the same document posts: Bread 7 − 2 = 5, Eggs 10 − 4 = 6.
    a = s.send("wo_post", d);
    ASSERT_TRUE(a->ok) << a->text;
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 4"), 5);
    EXPECT_EQ(s.i64("SELECT stock FROM products WHERE id = 2"), 6);
}

TEST(WriteoffList, SumsOrderAndLimit) {
    Shop s;
    EXPECT_EQ(s.call("wo_list")->text, "[]");
    s.exec(
        "INSERT INTO writeoff(id, number, date, reason, note, status) VALUES "
        "(1, 'A', '2026-01-02', 'defect', 'n', 'posted'), (2, 'B', '2026-01-03', 'other', '', "
        "'draft'), (3, 'C', '2026-01-03', 'expiry', '', 'draft');"
        "INSERT INTO writeoff_items(writeoff_id, pos, product_id, name, qty, unit_cost) VALUES "
        "(1, 0, 1, 'x', 2, 125), (1, 1, 4, 'y', 3, 10);");
    // Ordered newest date first and, on equal dates, higher id first. A's totals: 2 lines, qty 2 +
    // 3 = 5, value 2·125 + 3·10 = 280. Write-offs without lines show zeros.
    EXPECT_EQ(s.call("wo_list")->text,
              "[{\"id\":3,\"number\":\"C\",\"date\":\"2026-01-03\",\"reason\":\"expiry\",\"note\":"
              "\"\",\"status\":\"draft\",\"items\":0,\"total_qty\":0,\"total_value\":0},{\"id\":2,"
              "\"number\":\"B\",\"date\":\"2026-01-03\",\"reason\":\"other\",\"note\":\"\","
              "\"status\":\"draft\",\"items\":0,\"total_qty\":0,\"total_value\":0},{\"id\":1,"
              "\"number\":\"A\",\"date\":\"2026-01-02\",\"reason\":\"defect\",\"note\":\"n\","
              "\"status\":\"posted\",\"items\":2,\"total_qty\":5,\"total_value\":280}]");

    // Sums beyond 64 bits stop at the limit instead of failing the list: a product that left
    // the range, and a quantity sum that did.
    s.exec(
        "INSERT INTO writeoff_items(writeoff_id, pos, product_id, name, qty, unit_cost) VALUES "
        "(2, 0, 1, 'x', 4611686018427387904, 4), (3, 0, 1, 'x', 9223372036854775807, 1), "
        "(3, 1, 1, 'x', 1, -5);");
    auto list = json::from_json_text<std::vector<db::WriteoffListEntry>>(s.call("wo_list")->text);
    ASSERT_TRUE(list) << list.error();
    // Entry 0 is C. Its qty kMax + 1 stops at kMax, and its value kMax·1 + 1·(−5) = kMax − 5.
    EXPECT_EQ((*list)[0].total_qty, kMax);
    EXPECT_EQ((*list)[0].total_value, kMax - 5);
    // Entry 1 is B. Its qty 2^62 fits, but 2^62·4 = 2^64 does not, so the value stops at kMax.
    EXPECT_EQ((*list)[1].total_qty, 4611686018427387904);
    EXPECT_EQ((*list)[1].total_value, kMax);
    EXPECT_EQ((*list)[2].total_value, 280);

    // 501 write-offs: the oldest is not listed.
    s.exec("DELETE FROM writeoff");
    // Ids 1 to 501, each dated one day later than the previous, so id 501 is the newest.
    s.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501) "
        "INSERT INTO writeoff(id, number, date) SELECT i, 'N' || i, date('2024-01-01', '+' || i "
        "|| ' days') FROM n");
    list = json::from_json_text<std::vector<db::WriteoffListEntry>>(s.call("wo_list")->text);
    // The list is capped at 500 entries, which drops the oldest, id 1.
    ASSERT_EQ(list->size(), 500u);
    EXPECT_EQ(list->front().id, 501);
    EXPECT_EQ(list->back().id, 2);
    EXPECT_TRUE(s.events().empty());
}

TEST(WriteoffDelete, OnlyDrafts) {
    Shop s;
    const auto draft = Shop::read_doc(s.send("wo_save", doc({line(1, 1), line(4, 1)}))->text);
    const auto posted = Shop::read_doc(s.send("wo_post", doc({line(1, 1)}, "P"))->text);
    // Drops the toasts from the save and the post above.
    s.events();
    // A posted write-off and a missing id both get the same refusal.
    for (std::int64_t id : {posted.header.id, std::int64_t{999}}) {
        auto a = s.call("wo_delete", "{\"id\":" + std::to_string(id) + "}");
        EXPECT_FALSE(a->ok);
        EXPECT_EQ(a->text, "Only drafts can be deleted");
    }
    // The refused delete leaves the posted write-off's line in place.
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM writeoff_items WHERE writeoff_id = " +
                    std::to_string(posted.header.id)),
              1);
    auto a = s.call("wo_delete", "{\"id\":" + std::to_string(draft.header.id) + "}");
    EXPECT_TRUE(a->ok);
    // A successful delete answers JSON null and removes the draft's lines as well.
    EXPECT_EQ(a->text, "null");
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM writeoff_items WHERE writeoff_id = " +
                    std::to_string(draft.header.id)),
              0);
    EXPECT_TRUE(s.events().empty());
}

// ---- PDF and e-mail ----

using WriteoffOutput = test::OutputTest<Shop>;

TEST_F(WriteoffOutput, PdfOfTheUnsavedDocumentIsOpened) {
    // The document is never saved. The PDF goes to the writeoff folder, named after the number,
    // and is handed to the opener. Its text has 3 × 1250 = 3750 shown as 37.50.
    auto a = s.send("wo_pdf", doc({line(1, 3, "M-1", 1250)}));
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_EQ(a->text, "null");
    const auto file = s.dir / "writeoff" / "WO-2026-0001.pdf";
    EXPECT_EQ(opened, (std::vector<std::string>{file.string()}));
    EXPECT_NE(
        test::run_tool("pdftotext -layout " + test::shell_quoted(file) + " -").out.find("37.50"),
        std::string::npos);
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM writeoff"), 0);  // neither checked nor saved

    // "../x" is refused and nothing is written outside the writeoff folder.
    WriteoffDoc bad = doc({});
    // A number that would leave the folder is refused; no second PDF is written and the opener is
    // not called again.
    bad.header.number = "../x";
    a = s.send("wo_pdf", bad);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(pdfs(), (std::vector<std::string>{file.string()}));
    EXPECT_EQ(opened.size(), 1u);

    // The opener's failure is the answer.
    platform::set_opener(
        [](const std::string&) -> Result<void> { return fail("no viewer for PDF"); });
    a = s.send("wo_pdf", doc({}));
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "no viewer for PDF");
    EXPECT_TRUE(s.shell->take().empty());
}

TEST_F(WriteoffOutput, EmailAtTheSmtpServer) {
    ASSERT_TRUE(mail_through_plain_smtp());
    // The address arrives with spaces and is trimmed before use. Two toasts follow: sending, then
    // sent.
    auto a = s.call("wo_email", "{\"doc\":" + *respond_writeoff_doc(doc({line(1, 3)})) +
                                    ",\"email\":\" ana@example.si \"}");
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_EQ(a->text, "null");
    EXPECT_EQ(toasts(2), (std::vector<std::string>{
                             "{\"ok\":true,\"msg\":\"Sending e-mail to ana@example.si\u2026\"}",
                             "{\"ok\":true,\"msg\":\"Report e-mailed to ana@example.si\"}"}));
    const auto pdf = s.dir / "writeoff" / "WO-2026-0001.pdf";
    // The attachment must be byte for byte the PDF left in the writeoff folder.
    const std::string sent_bytes = test::read_file(pdf);
    auto parsed = test::checked_mail(tmp / "smtp" / "1.eml");
    EXPECT_EQ(parsed["defects"], nlohmann::json::array());
    EXPECT_EQ(parsed["subject"], "Goods write-off 2026-0001 \u2013 Corner Shop");
    EXPECT_EQ(parsed["to_addr"], "ana@example.si");
    ASSERT_EQ(parsed["parts"].size(), 2u);
    EXPECT_EQ(parsed["parts"][0]["text"],
              "Hello,\n\nplease find attached: Goods write-off 2026-0001.\n\nKind "
              "regards,\nCorner Shop");
    EXPECT_EQ(parsed["parts"][1]["filename"], "WO-2026-0001.pdf");
    EXPECT_EQ(parsed["parts"][1]["hex"], test::hex_of(sent_bytes));
    // E-mailing stores no write-off.
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM writeoff"), 0);
}

TEST_F(WriteoffOutput, BadAddressIsRefusedBeforeAnythingIsWritten) {
    // Each of these addresses is refused before any PDF is made, so the writeoff folder is never
    // created.
    for (const char* to : {"ana@", "ana", "  ", "Ana <ana@example.si>"}) {
        auto a = s.call("wo_email", "{\"doc\":" + *respond_writeoff_doc(doc({})) + ",\"email\":\"" +
                                        to + "\"}");
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->ok) << to;
        EXPECT_EQ(a->text, "Invalid e-mail address") << to;
    }
    EXPECT_FALSE(std::filesystem::exists(s.dir / "writeoff"));
    EXPECT_TRUE(s.shell->take().empty());

    // A refused file name fails the command; mail not configured is only a message.
    WriteoffDoc bad = doc({});
    // A slash in the number makes the file name fail, and the command fails with it.
    bad.header.number = "a/b";
    EXPECT_FALSE(s.call("wo_email",
                        "{\"doc\":" + *respond_writeoff_doc(bad) + ",\"email\":\"ana@example.si\"}")
                     ->ok);
    // SMTP mode with empty settings. The command still succeeds and the PDF is written; the mail
    // failure appears only as one toast with ok false.
    s.core().settings.mail_mode = "smtp";
    s.core().settings.smtp = SmtpSettings{};
    auto a = s.call("wo_email", "{\"doc\":" + *respond_writeoff_doc(doc({})) +
                                    ",\"email\":\"ana@example.si\"}");
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_TRUE(std::filesystem::exists(s.dir / "writeoff" / "WO-2026-0001.pdf"));
    const auto seen = toasts(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("\"ok\":false"), std::string::npos) << seen[0];
}
