/*
 * Saves draft documents (write-offs, goods received notes, invoices), issues invoices, and checks
 * the numbering queries for invoices, receipts, fiscal numbers and print counts, all against the
 * store that StoreTest sets up. Each save goes through a db::save_*_draft call. Results are read
 * back through the loaders and through raw queries, so both the typed result and the stored rows
 * are compared. A save with id 0 creates a document and returns its id, and a save with an
 * existing id replaces that document's lines. NumberingTest repeats every numbering case with and
 * without the query indexes, and both runs must give the same numbers.
 */
#include "db/drafts.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "db/loaders.h"
#include "db/text.h"
#include "store_fixture.h"

namespace db = kestrova::db;
using kestrova::GrnHeader;
using kestrova::GrnLine;
using kestrova::InvoiceHeader;
using kestrova::InvoiceLine;
using kestrova::WriteoffHeader;
using kestrova::WriteoffLine;

namespace {

class DraftsTest : public kestrova::test::StoreTest {
protected:
    // One stored line; the defaulted == lets whole vectors be compared in EXPECT_EQ.
    struct LineRow {
        std::int64_t pos;
        std::string code, name, unit;
        bool operator==(const LineRow&) const = default;
    };
    // code, name and unit of every line row of a document, by pos.
    std::vector<LineRow> line_rows(std::string_view table, std::string_view parent,
                                   std::int64_t id) {
        // Table and parent column names cannot be bound, so they are spliced into the SQL; only
        // the id is a parameter. A failed query is reported and yields an empty vector, so the
        // caller's comparison fails too.
        auto rows =
            db::query_rows(conn,
                           "SELECT pos, code, name, unit FROM " + std::string(table) + " WHERE " +
                               std::string(parent) + " = ?1 ORDER BY pos",
                           {id}, [](const db::Row& r) -> kestrova::Result<LineRow> {
                               return LineRow{*r.get<std::int64_t>(0), *r.get<std::string>(1),
                                              *r.get<std::string>(2), *r.get<std::string>(3)};
                           });
        EXPECT_TRUE(rows) << rows.error();
        return rows.value_or(std::vector<LineRow>{});
    }
    // Every column of every line row as text, for byte-for-byte comparisons.
    std::string dump(std::string_view table) {
        // Each column is written as its Value alternative index and then its value, so a change of
        // stored type shows even when the printed value does not; blobs and NULLs show only the
        // index.
        auto all = db::query_rows(conn, "SELECT * FROM " + std::string(table) + " ORDER BY id", {},
                                  [](const db::Row& r) -> kestrova::Result<std::string> {
                                      std::string s;
                                      for (int i = 0; i < r.column_count(); ++i) {
                                          auto v = r.get<db::Value>(i);
                                          s += std::to_string(v->index()) + ":";
                                          if (auto* t = std::get_if<std::string>(&*v)) s += *t;
                                          if (auto* n = std::get_if<std::int64_t>(&*v))
                                              s += std::to_string(*n);
                                          if (auto* d = std::get_if<double>(&*v))
                                              s += std::to_string(*d);
                                          s += "|";
                                      }
                                      return s;
                                  });
        EXPECT_TRUE(all) << all.error();
        std::string out;
        // One text line per row, in id order, so two dumps match only if every row and column is
        // unchanged.
        for (const auto& s : all.value_or(std::vector<std::string>{})) out += s + "\n";
        return out;
    }

    // Number, date and note carry spaces so the save's trimming shows; the reason is padded too
    // and must come back as given.
    static WriteoffHeader wo_header(std::int64_t id = 0) {
        return WriteoffHeader{id, " WO-1 ", " 2025-03-01 ", " damage ", "  broken  ", "draft"};
    }
    // The code is embedded in the name with spaces around it, so the name tests end trimming. The
    // unit defaults to "kos", the value the save also puts in place of a blank unit.
    static WriteoffLine wo_line(std::string code, std::string unit = "kos") {
        return WriteoffLine{1, code, " Name " + code + " ", unit, 2, 150};
    }
};

TEST_F(DraftsTest, WriteoffDraftSavesHeaderAndLinesInPositionOrder) {
    auto id = db::save_writeoff_draft(conn, wo_header(),
                                      {wo_line(" A "), wo_line("B", "   "), wo_line("C", " kg ")});
    ASSERT_TRUE(id) << id.error();
    auto doc = db::load_writeoff(conn, *id);
    ASSERT_TRUE(doc) << doc.error();
    // Number, date and note trimmed; the reason as given; new rows are drafts.
    EXPECT_EQ(doc->header,
              (WriteoffHeader{*id, "WO-1", "2025-03-01", " damage ", "broken", "draft"}));
    // Lines get pos 0, 1, 2 in list order. The name " Name  A " is trimmed only at its ends, an
    // all-space unit becomes "kos", and " kg " becomes "kg".
    EXPECT_EQ(
        line_rows("writeoff_items", "writeoff_id", *id),
        (std::vector<LineRow>{
            {0, "A", "Name  A", "kos"}, {1, "B", "Name B", "kos"}, {2, "C", "Name C", "kg"}}));

    // Saving again with two lines leaves exactly two rows, positions 0 and 1.
    auto again = db::save_writeoff_draft(conn, wo_header(*id), {wo_line("Z"), wo_line("Y")});
    ASSERT_TRUE(again) << again.error();
    // Saving with an id returns that same id, and the old three lines are replaced, not appended.
    EXPECT_EQ(*again, *id);
    EXPECT_EQ(line_rows("writeoff_items", "writeoff_id", *id),
              (std::vector<LineRow>{{0, "Z", "Name Z", "kos"}, {1, "Y", "Name Y", "kos"}}));
    // Still one header row, so a save with an id updates rather than inserts.
    EXPECT_EQ(count("SELECT COUNT(*) FROM writeoff"), 1);

    // An empty list leaves the document without lines.
    ASSERT_TRUE(db::save_writeoff_draft(conn, wo_header(*id), {}));
    EXPECT_TRUE(line_rows("writeoff_items", "writeoff_id", *id).empty());
}

TEST_F(DraftsTest, GrnDraftKeepsHeaderTextsAndComputesSalePrices) {
    GrnHeader h{0,      " G-1 ", "2025-03-01", std::nullopt, " Supplier ",
                "DN 7", "",      "",           "draft",      true};
    std::vector<GrnLine> lines = {
        {std::nullopt, " 615 ", " Milk ", "", 4, 1000, 50.0, 22.0},
        {std::int64_t{3}, "x", "Zero qty", " l ", 0, 1000, 50.0, 22.0},
    };
    auto id = db::save_grn_draft(conn, h, lines);
    ASSERT_TRUE(id) << id.error();
    auto doc = db::load_grn(conn, *id);
    ASSERT_TRUE(doc) << doc.error();
    h.id = *id;
    EXPECT_EQ(doc->header, h);  // header texts are stored unchanged
    ASSERT_EQ(doc->lines.size(), 2u);
    // The empty unit becomes "kos", and code and name are trimmed.
    EXPECT_EQ(doc->lines[0], (GrnLine{std::nullopt, "615", "Milk", "kos", 4, 1000, 50.0, 22.0}));
    EXPECT_EQ(doc->lines[1].product_id, 3);
    EXPECT_EQ(doc->lines[1].unit, "l");

    auto prices = db::query_rows(
        conn, "SELECT sale_net, sale_gross FROM grn_items WHERE grn_id = ?1 ORDER BY pos", {*id},
        [](const db::Row& r) -> kestrova::Result<std::pair<std::int64_t, std::int64_t>> {
            return std::pair{*r.get<std::int64_t>(0), *r.get<std::int64_t>(1)};
        });
    ASSERT_TRUE(prices) << prices.error();
    // The expected numbers work out as 1000 / 4 = 250 per unit, raised by 50% to 375 net, and 375
    // × 1.22 = 457.5, rounded to 458 gross. The zero-quantity line stores 0 for both.
    EXPECT_EQ(*prices, (std::vector<std::pair<std::int64_t, std::int64_t>>{{375, 458}, {0, 0}}));
}

TEST_F(DraftsTest, InvoiceDraftTrimsReferenceAndNoteOnly) {
    InvoiceHeader h{0,
                    "ignored",
                    "draft",
                    std::nullopt,
                    "2025-03-01",
                    " 2025-03-01 ",
                    "2025-03-15",
                    " Cash ",
                    " SI00 12 ",
                    " thanks ",
                    std::int64_t{99}};
    // The tab-only unit counts as blank and becomes "kos".
    auto id = db::save_invoice_draft(conn, h, {{5, " 615 ", " Tea ", "\t", 2, 300, 9.5}});
    ASSERT_TRUE(id) << id.error();
    auto doc = db::load_invoice(conn, *id);
    ASSERT_TRUE(doc) << doc.error();
    // number and sale_id are not written by a draft save; the other texts stay unchanged.
    EXPECT_EQ(doc->header,
              (InvoiceHeader{*id, "", "draft", std::nullopt, "2025-03-01", " 2025-03-01 ",
                             "2025-03-15", " Cash ", "SI00 12", "thanks", std::nullopt}));
    ASSERT_EQ(doc->lines.size(), 1u);
    EXPECT_EQ(doc->lines[0], (InvoiceLine{5, "615", "Tea", "kos", 2, 300, 9.5}));
}

TEST_F(DraftsTest, HeaderStatusRefusesBeforeAnyWrite) {
    // The status in the header passed in is checked first. The sum of all three header counts
    // stays 0, so a refused save writes nothing.
    GrnHeader g{0, "G", "2025-01-01", std::nullopt, "", "", "", "", "posted", false};
    auto r = db::save_grn_draft(conn, g, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "A posted goods received note can no longer be changed");
    auto w = db::save_writeoff_draft(
        conn, WriteoffHeader{0, "W", "2025-01-01", "other", "", "posted"}, {});
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "A posted write-off can no longer be changed");
    InvoiceHeader inv;
    inv.status = "issued";
    auto i = db::save_invoice_draft(conn, inv, {});
    ASSERT_FALSE(i);
    EXPECT_EQ(i.error(), "An issued invoice can no longer be changed");
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM grn) + (SELECT COUNT(*) FROM writeoff) + (SELECT "
                    "COUNT(*) FROM invoices)"),
              0);

    // Only the exact texts refuse.
    for (std::string status : {"Posted", " posted", "posted "}) {
        g.status = status;
        EXPECT_TRUE(db::save_grn_draft(conn, g, {})) << status;
    }
}

TEST_F(DraftsTest, StaleDraftOfAPostedDocumentIsRefusedAndItsLinesStay) {
    // Each kind: save a draft, mark it final behind the editor's back, then save the stale copy.
    auto grn = db::save_grn_draft(
        conn, GrnHeader{0, "G", "2025-01-01", std::nullopt, "S", "", "", "", "draft", true},
        {{std::nullopt, "1", "One", "kos", 1, 100, 10.0, 22.0},
         {std::nullopt, "2", "Two", "kos", 2, 200, 10.0, 22.0}});
    ASSERT_TRUE(grn) << grn.error();
    auto wo = db::save_writeoff_draft(conn, wo_header(), {wo_line("A"), wo_line("B")});
    ASSERT_TRUE(wo) << wo.error();
    InvoiceHeader ih{0,  "",     "draft", std::nullopt, "2025-01-01", "",
                     "", "Cash", "",      "",           std::nullopt};
    auto inv = db::save_invoice_draft(conn, ih, {{1, "1", "One", "kos", 1, 100, 22.0}});
    ASSERT_TRUE(inv) << inv.error();
    // The documents are marked final directly in the tables; the sale row with id 1 exists so the
    // invoice can be issued against it.
    exec(
        "UPDATE grn SET status = 'posted'; UPDATE writeoff SET status = 'posted';"
        "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, paid, "
        "change_due,"
        " payment_method, created_at) VALUES (1, '2025-0001', 'x', 0, 0, 0, 0, 0, 0, 'Cash', "
        "'2025-01-01 10:00:00');");
    ASSERT_TRUE(db::issue_invoice_row(conn, *inv, "2025-0001", 1));

    // Snapshots of every row, so the refused saves can be shown to leave lines and headers
    // untouched.
    const std::string grn_before = dump("grn_items"), wo_before = dump("writeoff_items"),
                      inv_before = dump("invoice_items"),
                      headers_before = dump("grn") + dump("writeoff") + dump("invoices");

    // The header passed in says "draft", but the stored row is posted, and the stored status
    // decides.
    auto g = db::save_grn_draft(
        conn, GrnHeader{*grn, "G2", "2025-02-02", std::nullopt, "X", "", "", "", "draft", false},
        {{std::nullopt, "9", "Nine", "kos", 9, 900, 10.0, 22.0}});
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), "A posted goods received note can no longer be changed");
    auto w = db::save_writeoff_draft(conn, wo_header(*wo), {wo_line("Q")});
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "A posted write-off can no longer be changed");
    ih.id = *inv;
    // An empty line list is refused as well, so the issued invoice's line is not cleared.
    auto i = db::save_invoice_draft(conn, ih, {});
    ASSERT_FALSE(i);
    EXPECT_EQ(i.error(), "An issued invoice can no longer be changed");

    EXPECT_EQ(dump("grn_items"), grn_before);
    EXPECT_EQ(dump("writeoff_items"), wo_before);
    EXPECT_EQ(dump("invoice_items"), inv_before);
    EXPECT_EQ(dump("grn") + dump("writeoff") + dump("invoices"), headers_before);

    // A draft id that no longer exists is refused the same way and creates nothing.
    auto gone = db::save_writeoff_draft(conn, wo_header(777), {wo_line("A")});
    // Id 777 never existed. The save is refused instead of creating a document, and no lines are
    // written under that id.
    ASSERT_FALSE(gone);
    EXPECT_EQ(count("SELECT COUNT(*) FROM writeoff_items WHERE writeoff_id = 777"), 0);
}

TEST_F(DraftsTest, FailingLineRollsBackTheWholeSave) {
    auto id = db::save_writeoff_draft(conn, wo_header(), {wo_line("A")});
    ASSERT_TRUE(id);
    const std::string before = dump("writeoff") + dump("writeoff_items");
    // The second line breaks a constraint after the header and the first line were written.
    exec(
        "CREATE TRIGGER no_bad BEFORE INSERT ON writeoff_items WHEN NEW.code = 'BAD' BEGIN SELECT "
        "RAISE(ABORT, 'bad line'); END;");
    // The trigger aborts on the second line, after the header and the first line were written. The
    // whole save is undone, the dumps match, and no transaction stays open.
    auto r =
        db::save_writeoff_draft(conn, WriteoffHeader{*id, "NEW", "2030-01-01", "x", "", "draft"},
                                {wo_line("OK"), wo_line("BAD")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "bad line");
    EXPECT_EQ(dump("writeoff") + dump("writeoff_items"), before);
    EXPECT_FALSE(db::in_transaction(conn));
}

TEST_F(DraftsTest, IssueInvoiceRowMarksOnlyDrafts) {
    InvoiceHeader ih{0,  "",     "draft", std::nullopt, "2025-01-01", "",
                     "", "Cash", "",      "",           std::nullopt};
    auto inv = db::save_invoice_draft(conn, ih, {});
    ASSERT_TRUE(inv);
    exec(
        "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, paid, "
        "change_due, payment_method,"
        " created_at) VALUES (41, 'R-41', 'x', 0, 0, 0, 0, 0, 0, 'Cash', '2025-01-01 10:00:00'),"
        " (42, 'R-42', 'x', 0, 0, 0, 0, 0, 0, 'Cash', '2025-01-01 10:00:00')");
    ASSERT_TRUE(db::issue_invoice_row(conn, *inv, "2025-0007", 41));
    // The second call returns success but changes nothing: the invoice keeps 2025-0007 and sale
    // 41, and issued_at is set on one row only.
    ASSERT_TRUE(
        db::issue_invoice_row(conn, *inv, "2025-0008", 42));  // already issued: no change, no error
    auto doc = db::load_invoice(conn, *inv);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->header.status, "issued");
    EXPECT_EQ(doc->header.number, "2025-0007");
    EXPECT_EQ(doc->header.sale_id, 41);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE issued_at IS NOT NULL"), 1);
}

// Numbering runs with and without the query indexes: the indexes may only make it faster.
class NumberingTest : public DraftsTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // Set before the base SetUp, so the flag is in place when the store for this run is
        // created.
        with_query_indexes = GetParam();
        DraftsTest::SetUp();
    }
    void add_sale(std::int64_t id, std::string_view invoice_no, std::string_view premise = {},
                  std::string_view device = {},
                  std::optional<std::int64_t> fiscal_number = std::nullopt) {
        // An empty premise or device is bound as NULL, as is a missing fiscal number, so those
        // sales only count through their invoice_no text.
        auto r = db::execute(
            conn,
            "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, "
            "paid, "
            "change_due, payment_method, created_at, fiscal_premise, fiscal_device, fiscal_number) "
            "VALUES (?1, ?2, '', 0, 0, 0, 0, 0, 0, 'Cash', '2025-01-01 00:00:00', ?3, ?4, ?5)",
            {id, invoice_no, premise.empty() ? db::Param(nullptr) : db::Param(premise),
             device.empty() ? db::Param(nullptr) : db::Param(device), fiscal_number});
        ASSERT_TRUE(r) << r.error();
    }
    void add_invoice(std::string_view number) {
        auto r = db::execute(
            conn,
            "INSERT INTO invoices(number, status, issue_date) VALUES (?1, 'issued', '2025-01-01')",
            {number});
        ASSERT_TRUE(r) << r.error();
    }
};

TEST_P(NumberingTest, InvoiceNumbers) {
    struct Case {
        std::vector<std::string> stored;
        std::string date;
        std::string expected;
    };
    // The year is the first four bytes of the date, and the next number is one above the highest
    // leading-digit number stored after "year-", padded to four digits. For example, 2025-0009 and
    // 2025-0012 give 2025-0013, 2024-0100 is another year, and 2025-9999 gives the unpadded
    // 2025-10000. Dates under four bytes, or cut inside a character, use 0000.
    const std::vector<Case> cases = {
        {{}, "2025-03-01", "2025-0001"},
        {{"2025-0009", "2025-0012", "2024-0100"}, "2025-03-01", "2025-0013"},
        {{"2025-9999"}, "2025-12-31", "2025-10000"},
        {{"2025-A7", "2025-0002"}, "2025-01-01", "2025-0003"},  // 2025-A7 does not count
        {{"2025-12x"}, "2025-01-01", "2025-0013"},              // the leading digits count
        {{}, "", "0000-0001"},
        {{}, "202", "0000-0001"},
        {{"0000-0004"}, "", "0000-0005"},
        {{}, "202\xc4\x8d-01", "0000-0001"},  // four bytes ending inside "č"
        {{}, "2026", "2026-0001"},
        // Only "YYYY-" begins the year's numbers, next to texts that sort close by.
        {{"2025-0007", "2025.0100", "20250-0009", "2025,0200", "2026-0001"},
         "2025-06-01",
         "2025-0008"},
        // A year that is no digits matches in any case of its letters.
        {{"abcd-0003", "ABCD-0004"}, "abcd-01-01", "abcd-0005"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty invoices table.
        exec("DELETE FROM invoices");
        for (const auto& n : c.stored) add_invoice(n);
        auto next = db::next_invoice_number(conn, c.date);
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ(*next, c.expected) << "date " << c.date;
    }
}

TEST_P(NumberingTest, ReceiptNumbers) {
    struct Sale {
        std::string invoice_no, premise, device;
        std::optional<std::int64_t> fiscal_number;
    };
    struct Case {
        std::string name;
        std::vector<Sale> sales;
        std::string premise, device;
        std::int64_t expected;
    };
    // The next receipt is one above the highest number found for this premise and device.
    // Candidates are the leading digits after "premise-device-" in invoice_no (case-sensitive, and
    // the first character after the prefix must be a digit) and the fiscal_number of sales stored
    // with that premise and device. For example, 7, 12 and a fiscal 9 give 13; "PP1-BLAG10-50"
    // does not match "PP1-BLAG1-"; 9 and 10 give 11 by value, not text order.
    const std::vector<Case> cases = {
        {"none", {}, "PP1", "BLAG1", 1},
        {"highest receipt",
         {{"PP1-BLAG1-7", "PP1", "BLAG1", 7},
          {"PP1-BLAG1-12", "", "", {}},
          {"X-9", "PP1", "BLAG1", 9}},
         "PP1",
         "BLAG1",
         13},
        {"fiscal number higher", {{"PP1-BLAG1-3", "PP1", "BLAG1", 40}}, "PP1", "BLAG1", 41},
        {"other device",
         {{"PP1-BLAG10-50", "PP1", "BLAG10", 50}, {"PP1-BLAG1-2", "", "", {}}},
         "PP1",
         "BLAG1",
         3},
        {"not a number after the prefix",
         {{"PP1-BLAG1-x5", "", "", {}}, {"PP1-BLAG1- 9", "", "", {}}},
         "PP1",
         "BLAG1",
         1},
        {"leading digits", {{"PP1-BLAG1-8a", "", "", {}}}, "PP1", "BLAG1", 9},
        {"case counts", {{"pp1-blag1-30", "", "", {}}}, "PP1", "BLAG1", 1},
        {"invoice-style numbers", {{"INV-20250101-00001", "", "", {}}}, "PP1", "BLAG1", 1},
        {"non-ASCII premise",
         {{"ŠIŠKA1-BLAGČ-5", "", "", {}},
          {"ŠIŠKA1-BLAGČ-41", "", "", {}},
          {"ŠIŠKA1-BLAGC-99", "", "", {}}},
         "ŠIŠKA1",
         "BLAGČ",
         42},
        {"non-ASCII fiscal", {{"x", "ŠIŠKA1", "BLAGČ", 77}}, "ŠIŠKA1", "BLAGČ", 78},
        {"empty ids", {{"--4", "", "", {}}}, "", "", 5},
        {"zero padded",
         {{"PP1-BLAG1-0000000000099", "", "", {}}, {"PP1-BLAG1-98", "", "", {}}},
         "PP1",
         "BLAG1",
         100},
        {"longer text, smaller number",
         {{"PP1-BLAG1-7-and-a-long-tail", "", "", {}},
          {"PP1-BLAG1-99x", "", "", {}},
          {"PP1-BLAG1-12", "", "", {}}},
         "PP1",
         "BLAG1",
         100},
        {"text order is not number order",
         {{"PP1-BLAG1-9", "", "", {}}, {"PP1-BLAG1-10", "", "", {}}},
         "PP1",
         "BLAG1",
         11},
        {"huge text number saturates",
         {{"PP1-BLAG1-99999999999999999999", "", "", {}}},
         "PP1",
         "BLAG1",
         -1},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM sales");
        std::int64_t id = 1;
        // Sale ids count up from 1 within each case.
        for (const auto& s : c.sales)
            add_sale(id++, s.invoice_no, s.premise, s.device, s.fiscal_number);
        auto next = db::next_receipt_number(conn, c.premise, c.device);
        if (c.expected < 0) {
            // CAST saturates at the 64-bit limit; one more cannot be held, so numbering stops.
            EXPECT_FALSE(next) << c.name;
            continue;
        }
        ASSERT_TRUE(next) << c.name << ": " << next.error();
        EXPECT_EQ(*next, c.expected) << c.name;
    }
}

// The receipt numbering reads few rows through its index; on random receipt texts it must agree
// with the plain query over every sale.
TEST_P(NumberingTest, ReceiptNumberMatchesThePlainQueryOnRandomTexts) {
    const std::vector<std::string> heads = {"PP1-BLAG1-", "PP1-BLAG10-", "PP1-BLAG1",
                                            "ŠIŠKA-Č-",   "pp1-blag1-",  "INV-"};
    const std::vector<std::string> pieces = {"0", "1", "7", "9", "00", "12",       "99",
                                             "x", "-", " ", "é", "5a", "000000000"};
    // A fixed-seed linear congruential generator gives every run the same texts; the low 8 bits
    // are dropped before the modulo.
    std::uint32_t seed = 12345;
    auto rnd = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 40; ++round) {
        exec("DELETE FROM sales");
        // Between 1 and 60 rows per round.
        const int rows = 1 + static_cast<int>(rnd(60));
        for (int i = 0; i < rows; ++i) {
            std::string no = heads[rnd(static_cast<std::uint32_t>(heads.size()))];
            const int parts = static_cast<int>(rnd(5));
            for (int j = 0; j < parts; ++j)
                no += pieces[rnd(static_cast<std::uint32_t>(pieces.size()))];
            no += "#" + std::to_string(i);  // keeps the texts unique
            // About a third of the rows lose the suffix, so duplicate texts can occur and INSERT
            // OR IGNORE drops them.
            if (rnd(3) == 0) no.erase(no.find('#'));
            auto r = db::execute(conn,
                                 "INSERT OR IGNORE INTO sales(invoice_no, customer_name, subtotal, "
                                 "discount, vat, total, "
                                 "paid, change_due, payment_method, created_at) VALUES (?1, '', 0, "
                                 "0, 0, 0, 0, 0, 'Cash', '')",
                                 {no});
            ASSERT_TRUE(r) << r.error();
        }
        // The prefixes include BLAG1 next to BLAG10, lower-case look-alikes, and non-ASCII premise
        // and device names.
        for (std::string premise : {"PP1", "ŠIŠKA"}) {
            for (std::string device : {"BLAG1", "Č", "BLAG10"}) {
                const std::string prefix = premise + "-" + device + "-";
                // The prefix length is counted as SQLite counts characters for substr, so
                // non-ASCII prefixes are not measured in bytes.
                const std::int64_t k = db::sqlite_char_count(prefix);
                // Reference query: among rows whose first k characters equal the prefix and whose
                // rest starts with a digit, take the largest cast value, or 0 when there is none.
                auto plain = db::query_value<std::int64_t>(
                    conn,
                    "SELECT COALESCE(MAX(CAST(substr(invoice_no, ?2) AS INTEGER)), 0) FROM sales "
                    "WHERE substr(invoice_no, 1, ?3) = ?1 AND substr(invoice_no, ?2) GLOB '[0-9]*'",
                    {prefix, k + 1, k});
                ASSERT_TRUE(plain) << plain.error();
                auto next = db::next_receipt_number(conn, premise, device);
                ASSERT_TRUE(next) << next.error();
                EXPECT_EQ(*next, *plain + 1) << "round " << round << " prefix " << prefix;
            }
        }
    }
}

TEST_P(NumberingTest, NumberingAtTheLimitFailsInsteadOfWrapping) {
    // A fiscal number at the 64-bit maximum leaves no next number, so the call fails.
    add_sale(1, "R1", "PP1", "BLAG1", std::numeric_limits<std::int64_t>::max());
    auto r = db::next_receipt_number(conn, "PP1", "BLAG1");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    add_sale(2, "R2", "PP1", "BLAG1", std::numeric_limits<std::int64_t>::max() - 1);
    // The invoice at the maximum fails for 2025, while 2026 one below the limit still yields the
    // maximum itself.
    add_invoice("2025-9223372036854775807");
    EXPECT_FALSE(db::next_invoice_number(conn, "2025-01-01"));
    add_invoice("2026-9223372036854775806");
    auto inv = db::next_invoice_number(conn, "2026-01-01");
    ASSERT_TRUE(inv) << inv.error();
    EXPECT_EQ(*inv, "2026-9223372036854775807");
}

// The numbers sent per premise, device and environment survive the sales (a fresh start deletes
// those) and only ever rise.
TEST_P(NumberingTest, FiscalNumbersContinueAfterTheHighestSent) {
    // The numbers are kept per premise, device and production flag; -1 marks a failed call.
    auto next = [&](bool production, std::string_view device = "BLAG1") {
        auto n = db::next_fiscal_number(conn, "PP1", device, production);
        EXPECT_TRUE(n) << n.error();
        return n.value_or(-1);
    };
    EXPECT_EQ(next(false), 1);
    ASSERT_TRUE(db::record_fiscal_number_sent(conn, "PP1", "BLAG1", false, 41));
    // A lower recorded number does not lower the mark of 41, so the next is 42.
    ASSERT_TRUE(db::record_fiscal_number_sent(conn, "PP1", "BLAG1", false, 12));  // lower: kept
    EXPECT_EQ(next(false), 42);
    EXPECT_EQ(next(true), 1);             // the other environment has its own
    EXPECT_EQ(next(false, "BLAG10"), 1);  // and so has another device
    add_sale(1, "PP1-BLAG1-60", "PP1", "BLAG1", 60);
    // A stored sale with fiscal number 60 lifts both environments to 61, above the recorded 41 and
    // the empty production mark.
    EXPECT_EQ(next(false), 61);  // stored sales above the mark still count
    EXPECT_EQ(next(true), 61);

    // Recording the maximum for production leaves no next fiscal number there.
    ASSERT_TRUE(db::record_fiscal_number_sent(conn, "PP1", "BLAG1", true,
                                              std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(db::next_fiscal_number(conn, "PP1", "BLAG1", true));
    // Counter sales without fiscal verification number from the stored sales alone.
    EXPECT_EQ(*db::next_receipt_number(conn, "PP1", "BLAG1"), 61);
}

TEST_P(NumberingTest, PrintCountReturnsTheCountBefore) {
    // One sale with id 5 whose print count starts at 0.
    add_sale(5, "R5");
    for (std::int64_t expected : {0, 1, 2}) {
        // Each call returns the count before its increment: 0, 1, 2, which leaves a stored sum of
        // 3.
        auto n = db::bump_print_count(conn, 5);
        ASSERT_TRUE(n) << n.error();
        EXPECT_EQ(*n, expected);
    }
    // No sale has id 6, so the row query finds nothing.
    auto missing = db::bump_print_count(conn, 6);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Query returned no rows");
    EXPECT_EQ(count("SELECT SUM(print_count) FROM sales"), 3);

    exec("UPDATE sales SET print_count = 9223372036854775807");
    // At the 64-bit maximum the call still succeeds, returns the maximum, and leaves the stored
    // count there instead of wrapping.
    auto top = db::bump_print_count(conn, 5);
    ASSERT_TRUE(top) << top.error();
    EXPECT_EQ(*top, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(count("SELECT print_count FROM sales WHERE id = 5"),
              std::numeric_limits<std::int64_t>::max());
}

// The parameter becomes the suffix "indexed" or "plain" in each test name.
INSTANTIATE_TEST_SUITE_P(Indexes, NumberingTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "indexed" : "plain"; });

}  // namespace
