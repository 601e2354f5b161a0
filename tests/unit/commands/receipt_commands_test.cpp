// The receipt commands through the dispatcher on a real database, printing to a private CUPS
// scheduler's raw queue.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/money.h"
#include "db/database.h"
#include "db/sales.h"
#include "documents/receipt/receipt_layout.h"
#include "peers/cups_sandbox.h"
#include "support.h"
#include "unit/documents/escpos_decoder.h"

namespace kestrova {
namespace {

using test::Backend;

// Each test gets a fresh CUPS sandbox with a raw queue "receipts", set as the 58 mm receipt
// printer. It also gets two stored sales: sale 1 paid in cash, and sale 2 referenced by invoice 7.
class ReceiptCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops with the sandbox's own error or log, so a missing scheduler is reported instead of
        // later print failures.
        ASSERT_TRUE(cups.ready()) << cups.error();
        ASSERT_TRUE(cups.add_queue("receipts")) << cups.log();
        b.core().settings.receipt_printer = "receipts";
        b.core().settings.receipt_width = 58;
        // Sale 1 is paid 2000 against a total of 1000, leaving 1000 change. Sale 2's link to
        // invoice 7 is what ASaleIssuedFromAnInvoiceIsNeverACopy relies on.
        b.exec(
            "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, "
            "paid, change_due,"
            " payment_method, created_at, prices_incl) VALUES"
            " (1, '2026-000001', 'Walk-in', 1000, 0, 180, 1000, 2000, 1000, 'Cash', '2026-12-13 "
            "09:00:00', 1),"
            " (2, '2026-000002', 'Novak d.o.o.', 500, 0, 90, 500, 500, 0, 'Bank Transfer', "
            "'2026-12-13 09:30:00', 1);"
            "INSERT INTO sale_items(sale_id, product_id, name, price, qty, subtotal, vat_rate) "
            "VALUES"
            " (1, 1, 'Kruh črni', 500, 2, 1000, 22.0), (2, 1, 'Kava', 500, 1, 500, 22.0);"
            "INSERT INTO invoices(id, number, status, issue_date, service_date, due_date, "
            "reference, note, sale_id)"
            " VALUES (7, '2026-0001', 'issued', '2026-12-13', '2026-12-13', '2026-12-27', '', '', "
            "2);");
    }

    // The toasts emitted so far plus those arriving within the time limit, until `count` are in.
    std::vector<std::pair<std::string, bool>> toasts(std::size_t count) {
        // After the 20 s deadline, whatever was collected is returned, which can be fewer than
        // count. count 0 returns at once with what has already arrived.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            for (auto& e : b.shell->take()) {
                if (e.name != "toast") continue;
                auto v = json::parse(e.payload);
                EXPECT_TRUE(v) << e.payload;
                // A payload that does not parse is reported as a failure and skipped.
                if (v) seen.emplace_back((*v)["msg"].get<std::string>(), (*v)["ok"].get<bool>());
            }
            if (seen.size() >= count || std::chrono::steady_clock::now() > until) return seen;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Returns -1 when the query gives nothing, which also fails the test through the EXPECT.
    std::int64_t print_count(int id) {
        auto n = db::query_value<std::int64_t>(
            b.core().db, "SELECT print_count FROM sales WHERE id = ?1", {std::int64_t{id}});
        EXPECT_TRUE(n);
        return n ? *n : -1;
    }

    // The receipt the queue should have received for the stored sale.
    receipt::Bytes expected_receipt(int id, bool copy) {
        // Rebuilds the receipt from the stored sale with the same layout call, with is_copy forced
        // and the VAT recap computed from the items, the discount and prices_incl. Byte equality
        // with the queued job then shows the command used the same inputs.
        auto sale = db::load_sale(b.core().db, id);
        EXPECT_TRUE(sale);
        sale->is_copy = copy;
        receipt::SaleReceiptInputs in;
        in.vat_recap = vat_recap(sale->items, sale->discount, sale->prices_incl);
        return receipt::sale_receipt_bytes(*sale, b.core().settings, in);
    }

    // Declared before b, so members are destroyed in reverse order and the sandbox outlives the
    // backend.
    test::CupsSandbox cups;
    Backend b;
    std::vector<std::pair<std::string, bool>> seen;
};

// The first print of a sale is the original and the second is marked as a copy. print_count goes
// 1, then 2.
TEST_F(ReceiptCommands, ReprintRaisesTheCountAndMarksCopies) {
    auto a = b.call("sale_receipt", R"({"id":1})");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(a->text, "null");
    EXPECT_EQ(print_count(1), 1);  // raised before the print thread runs
    EXPECT_EQ(toasts(1), (decltype(seen){{"Receipt 2026-000001 printed", true}}));
    auto jobs = cups.wait_for_jobs("receipts", 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], expected_receipt(1, false));
    // The job is decoded at 32 columns. A non-zero status prints the listing with the failure.
    auto listing = test::decode_escpos(jobs[0], 32);
    EXPECT_EQ(listing.status, 0) << listing.output;
    // The first print must carry no "COPY" line but must carry the VAT recap header.
    EXPECT_EQ(listing.output.find("T: COPY "), std::string::npos);
    EXPECT_NE(listing.output.find("T:RATE / BASE"), std::string::npos)
        << "the recap comes from the checkout's rules";

    ASSERT_TRUE(b.call("sale_receipt", R"({"id":1})"));
    EXPECT_EQ(print_count(1), 2);
    EXPECT_EQ(toasts(2).size(), 2u);
    jobs = cups.wait_for_jobs("receipts", 2);
    ASSERT_EQ(jobs.size(), 2u);
    // The second job must equal the receipt rebuilt with is_copy true, and its listing must show
    // the COPY line.
    EXPECT_EQ(jobs[1], expected_receipt(1, true));
    EXPECT_NE(test::decode_escpos(jobs[1], 32).output.find("T: COPY "), std::string::npos);
}

// Sale 2 is referenced by invoice 7, so both prints match the non-copy receipt even though
// print_count reaches 2.
TEST_F(ReceiptCommands, ASaleIssuedFromAnInvoiceIsNeverACopy) {
    ASSERT_TRUE(b.call("sale_receipt", R"({"id":2})"));
    ASSERT_TRUE(b.call("sale_receipt", R"({"id":2})"));
    EXPECT_EQ(print_count(2), 2);
    auto jobs = cups.wait_for_jobs("receipts", 2);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], expected_receipt(2, false));
    EXPECT_EQ(jobs[1], expected_receipt(2, false));
}

// An unknown id still answers null. The database error comes back as a toast with the "Invoice
// failed:" prefix.
TEST_F(ReceiptCommands, FailuresComeBackAsToasts) {
    auto a = b.call("sale_receipt", R"({"id":99})");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(a->text, "null");
    EXPECT_EQ(toasts(1), (decltype(seen){{"Invoice failed: Query returned no rows", false}}));

    // The padded name appears trimmed in the error message. The count is raised even though the
    // job never reaches a printer.
    b.core().settings.receipt_printer = "  Blagajna 2 ";
    ASSERT_TRUE(b.call("sale_receipt", R"({"id":1})"));
    EXPECT_EQ(print_count(1), 1);  // raised whether or not the printer takes the job
    EXPECT_EQ(toasts(2).back(),
              std::make_pair(
                  std::string("Receipt printing failed: Cannot open printer 'Blagajna 2'"), false));
}

// receipt_test prints from the settings in its arguments only: 80 mm, ascii codepage, no cut. The
// stored settings are compared with a copy taken before the call.
TEST_F(ReceiptCommands, TestReceiptUsesTheUnsavedSettingsOnly) {
    Settings saved = b.core().settings;
    auto a = b.call(
        "receipt_test",
        R"({"settings":{"receipt_printer":"receipts","receipt_width":80,"receipt_codepage":"ascii","receipt_cut":false}})");
    ASSERT_TRUE(a && a->ok) << (a ? a->text : "");
    EXPECT_EQ(a->text, "null");
    EXPECT_EQ(toasts(1), (decltype(seen){{"Test receipt sent to the printer", true}}));
    auto jobs = cups.wait_for_jobs("receipts", 1);
    ASSERT_EQ(jobs.size(), 1u);
    auto listing = test::decode_escpos(jobs[0], 48);
    EXPECT_EQ(listing.status, 0) << listing.output;
    // On a 48-column line, "Paper width" (11 characters) plus 21 spaces plus "80 mm / 48 chars"
    // (16) fills exactly 48.
    EXPECT_NE(listing.output.find("T:Paper width" + std::string(21, ' ') + "80 mm / 48 chars"),
              std::string::npos)
        << listing.output;
    // With the ascii codepage, the sample line must reach the printer as these plain letters.
    EXPECT_NE(listing.output.find("T:CcSsZz CcDd - 1.234,56 EUR"), std::string::npos);
    EXPECT_EQ(b.core().settings, saved);

    // Only the printer is given. The unknown queue fails as a toast, and the stored settings still
    // stay as they were.
    a = b.call("receipt_test", R"({"settings":{"receipt_printer":"nope"}})");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(
        toasts(2).back(),
        std::make_pair(std::string("Receipt printing failed: Cannot open printer 'nope'"), false));
    EXPECT_EQ(b.core().settings, saved);
}

// A print service that takes connections and never answers until it is let go.
class SilentService {
public:
    // Binds a Unix stream socket at path, with the name cut to fit sun_path and the zeroed struct
    // ending it. It listens with a backlog of 8 and starts the accept thread only when all three
    // steps succeeded. Accepted connections are held open and never read or written, so a client
    // waits until release().
    explicit SilentService(std::string path) : path_(std::move(path)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        path_.copy(a.sun_path, sizeof a.sun_path - 1);
        ready_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                 ::listen(fd_, 8) == 0;
        if (ready_)
            thread_ = std::thread([this] {
                for (;;) {
                    int c = ::accept(fd_, nullptr, nullptr);
                    // accept fails once the destructor shuts down and closes the listening socket,
                    // and that ends the thread.
                    if (c < 0) return;
                    std::lock_guard lock(mutex_);
                    if (released_)
                        ::close(c);
                    else
                        held_.push_back(c);
                }
            });
    }
    // release() runs first, so held clients see their connections close. Shutting down and closing
    // the listener makes the pending accept fail, so join returns. The socket file is then
    // removed.
    ~SilentService() {
        release();
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) thread_.join();
        ::unlink(path_.c_str());
    }
    bool ready() const { return ready_; }
    // Locked because the test thread reads the count while the accept thread appends.
    std::size_t held() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    // Closes every connection held so far, and later ones at once: the service has gone away.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        for (int c : held_) ::close(c);
        held_.clear();
    }

private:
    std::string path_;
    int fd_ = -1;
    bool ready_ = false;
    std::thread thread_;
    std::mutex mutex_;
    // Guarded by mutex_, like released_. Once released_ is set, new connections are closed on
    // arrival instead of being held.
    std::vector<int> held_;
    bool released_ = false;
};

// While the print thread is stuck on a service that never answers, sale_receipt still returns and
// pos_state answers within 5 s of the start.
TEST_F(ReceiptCommands, ASilentPrinterNeverHoldsTheTill) {
    SilentService silent(cups.socket_path() + ".silent");
    ASSERT_TRUE(silent.ready());
    setenv("CUPS_SERVER", (cups.socket_path() + ".silent").c_str(),
           1);  // read by each new print thread

    auto start = std::chrono::steady_clock::now();
    auto a = b.call("sale_receipt", R"({"id":1})");
    ASSERT_TRUE(a && a->ok);
    // The print thread is stuck on the silent service; the till works on.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to 10 s for the print thread's connection to be accepted and held.
    while (silent.held() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(silent.held(), 1u);
    auto state = b.call("pos_state");
    ASSERT_TRUE(state && state->ok);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // toasts(0) returns at once. Nothing has arrived yet because the print is still waiting.
    EXPECT_TRUE(toasts(0).empty());

    // When the service goes away, the toast says where printing stopped and why.
    silent.release();
    auto t = toasts(1);  // libcups may try once more before it gives up
    ASSERT_EQ(t.size(), 1u);
    EXPECT_FALSE(t[0].second);
    // The failure names the queue and the socket path of the service that stopped answering.
    EXPECT_TRUE(t[0].first.starts_with(
        "Receipt printing failed: Cannot open printer 'receipts': the print service at " +
        cups.socket_path() + ".silent stopped answering"))
        << t[0].first;
    // Points later tests in the same process back at the sandbox's own scheduler.
    setenv("CUPS_SERVER", cups.socket_path().c_str(), 1);
}

TEST_F(ReceiptCommands, PrinterList) {
    auto none = b.call("receipt_printers");
    ASSERT_TRUE(none && none->ok);
    // The default is null until the sandbox makes "receipts" the default printer.
    EXPECT_EQ(none->text, R"({"printers":["receipts"],"default":null})");
    ASSERT_TRUE(cups.set_default("receipts"));
    auto a = b.call("receipt_printers");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(a->text, R"({"printers":["receipts"],"default":"receipts"})");
}

}  // namespace
}  // namespace kestrova
