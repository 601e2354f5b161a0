// Receipts through a real CUPS scheduler (a private cupsd per test) to a raw queue whose
// backend keeps every job's bytes.
#include <gtest/gtest.h>

#include <chrono>

#include "documents/receipt/print_raw.h"
#include "documents/receipt/receipt_jobs.h"
#include "documents/receipt/receipt_layout.h"
#include "i18n/i18n.h"
#include "peers/cups_sandbox.h"
#include "platform/printing.h"

namespace kestrova::receipt {
namespace {

// Each test gets its own sandbox. SetUp stops the test if the scheduler did not start, and it sets
// English because error texts are compared word for word.
class ReceiptPrinting : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language("en");
        ASSERT_TRUE(cups.ready()) << cups.error();
    }
    test::CupsSandbox cups;
};

db::Sale sale() {
    db::Sale s;
    s.invoice_no = "2026-000007";
    s.created_at = "2026-12-13 11:00:00";
    s.items = {{std::nullopt, "Kruh črni 500 g", 1, 239, 1, 9.5}};
    s.subtotal = s.total = s.paid = 239;
    s.payment_method = "Card / POS";
    return s;
}

// print_raw trims the printer name, so "  receipts \t" reaches the receipts queue. The job must
// arrive byte for byte, including the 256 appended values.
TEST_F(ReceiptPrinting, TheQueueGetsExactlyTheReceiptBytes) {
    ASSERT_TRUE(cups.add_queue("receipts")) << cups.log();
    Settings settings;
    Bytes bytes = sale_receipt_bytes(sale(), settings, {});
    // Every byte value once more, so nothing on the way may translate or drop any of them.
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<std::uint8_t>(b));

    auto sent = print_raw("  receipts \t", bytes);
    ASSERT_TRUE(sent) << sent.error();
    auto jobs = cups.wait_for_jobs("receipts", 1);
    ASSERT_EQ(jobs.size(), 1u) << cups.log();
    EXPECT_EQ(jobs[0], bytes);

    // An empty buffer has nothing to print (CUPS takes no job without data), but the printer
    // must still exist.
    auto empty = print_raw("receipts", {});
    EXPECT_TRUE(empty) << empty.error();
    EXPECT_FALSE(print_raw("nope", {}));
    EXPECT_EQ(cups.wait_for_jobs("receipts", 2, std::chrono::milliseconds(300)).size(), 1u);
}

// Before any queue exists, the list is empty and has no default. A blank name means the default
// printer, so printing fails with the fixed message. printer_list_json writes null for a missing
// default. Once a default is set, an empty name prints there and to no other queue.
TEST_F(ReceiptPrinting, PrinterListAndDefault) {
    auto none = list_printers_task();
    EXPECT_TRUE(none.printers.empty());
    EXPECT_FALSE(none.default_printer);
    // A blank setting without a default printer: the fixed message, no job anywhere.
    auto r = print_raw(" ", sale_receipt_bytes(sale(), Settings{}, {}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No default printer is set in Windows");

    ASSERT_TRUE(cups.add_queue("kitchen"));
    ASSERT_TRUE(cups.add_queue("receipts"));
    ASSERT_TRUE(cups.set_default("receipts"));
    auto list = list_printers_task();
    EXPECT_EQ(list.printers, (std::vector<std::string>{"kitchen", "receipts"}));
    EXPECT_EQ(list.default_printer, "receipts");
    EXPECT_EQ(printer_list_json(list),
              R"({"printers":["kitchen","receipts"],"default":"receipts"})");
    EXPECT_EQ(printer_list_json(none), R"({"printers":[],"default":null})");

    Bytes bytes = test_receipt_bytes(Settings{});
    ASSERT_TRUE(print_raw("", bytes));
    auto jobs = cups.wait_for_jobs("receipts", 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], bytes);
    EXPECT_TRUE(cups.wait_for_jobs("kitchen", 1, std::chrono::milliseconds(200)).empty());
}

// The error names the trimmed printer and follows the UI language. A queue that rejects jobs gives
// a separate message that ends with the cause.
TEST_F(ReceiptPrinting, FailuresNameThePrinterAndTheCause) {
    auto r = print_raw("  nope  ", Bytes{0x1B, 0x40});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cannot open printer 'nope'");

    set_ui_language("sl");
    r = print_raw("nope", Bytes{0x1B, 0x40});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Tiskalnika 'nope' ni mogo\u010De odpreti");
    set_ui_language("en");

    ASSERT_TRUE(cups.add_queue("kitchen"));
    ASSERT_TRUE(cups.reject_jobs("kitchen"));
    r = print_raw("kitchen", Bytes{0x1B, 0x40});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Printer 'kitchen' refused the print job: ")) << r.error();
}

// All three calls must finish in under five seconds together. Each error appends the unreachable
// socket path, and listing returns an empty result instead of failing.
TEST_F(ReceiptPrinting, ASilentPrintServiceIsNamedAsTheCause) {
    // A socket nobody answers on: the call ends at once and says why.
    std::string dead = cups.socket_path() + ".dead";
    test::CupsSandbox::use_server(dead);
    auto start = std::chrono::steady_clock::now();
    auto r = print_raw("receipts", Bytes{0x1B, 0x40});
    auto blank = print_raw("", Bytes{0x1B, 0x40});
    auto list = list_printers_task();
    // The server is restored before the assertions, so a failing one cannot leave later tests
    // using the dead socket.
    test::CupsSandbox::use_server(cups.socket_path());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Cannot open printer 'receipts': the print service at " + dead + " is not reachable");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), "No default printer is set in Windows: the print service at " + dead +
                                 " is not reachable");
    EXPECT_TRUE(list.printers.empty());
    EXPECT_FALSE(list.default_printer);
}

// Each call returns a toast text and a success flag. On success the queue holds exactly the
// layout's bytes for the same settings. On failure the text puts "Receipt printing failed: "
// before the print_raw error, which names the trimmed printer.
TEST_F(ReceiptPrinting, PrintJobsWordTheirToasts) {
    ASSERT_TRUE(cups.add_queue("receipts"));
    Settings settings;
    settings.receipt_printer = "receipts";
    settings.receipt_width = 58;
    EXPECT_EQ(print_sale_receipt(sale(), settings, {}),
              (PrintOutcome{"Receipt 2026-000007 printed", true}));
    EXPECT_EQ(print_test_receipt(settings),
              (PrintOutcome{"Test receipt sent to the printer", true}));
    auto jobs = cups.wait_for_jobs("receipts", 2);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], sale_receipt_bytes(sale(), settings, {}));
    EXPECT_EQ(jobs[1], test_receipt_bytes(settings));

    settings.receipt_printer = " Blagajna 2 ";
    EXPECT_EQ(print_sale_receipt(sale(), settings, {}),
              (PrintOutcome{"Receipt printing failed: Cannot open printer 'Blagajna 2'", false}));
    EXPECT_EQ(print_test_receipt(settings),
              (PrintOutcome{"Receipt printing failed: Cannot open printer 'Blagajna 2'", false}));
}

// A receipt is a copy when the count from before is above zero or cannot be read, but never when
// an invoice is linked, whatever the count.
TEST(ReceiptIsCopy, CountBeforeAndLinkedInvoice) {
    struct Case {
        Result<std::int64_t> count;
        bool invoice;
        bool copy;
    } cases[] = {
        {0, false, false},
        {1, false, true},
        {7, false, true},
        {fail("database is locked"), false, true},
        {0, true, false},
        {1, true, false},
        {fail("database is locked"), true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(receipt_is_copy(c.count, c.invoice), c.copy);
}

// Lines are split at LF, trimmed of CR and of spaces including no-break and ideographic ones, and
// empty lines are dropped. Duplicates and order are kept, and an invalid byte becomes U+FFFD.
TEST(PrinterNamesFromOutput, LinesTrimmedAndEmptyOnesDropped) {
    using V = std::vector<std::string>;
    EXPECT_EQ(platform::printer_names_from_output("EPSON TM-T20\r\n\r\n  Kuhinja 2  \r\n"),
              (V{"EPSON TM-T20", "Kuhinja 2"}));
    // The literal is split so that 'x' is not read as part of the \xFF escape.
    EXPECT_EQ(platform::printer_names_from_output("a\nb\na\n\xFF"
                                                  "x"),
              (V{"a", "b", "a", "\xEF\xBF\xBDx"}));
    EXPECT_EQ(platform::printer_names_from_output(""), V{});
    EXPECT_EQ(platform::printer_names_from_output("\u00A0Tiskalnik\u3000\n"), V{"Tiskalnik"});
}

}  // namespace
}  // namespace kestrova::receipt
