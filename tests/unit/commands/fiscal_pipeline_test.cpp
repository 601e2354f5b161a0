// The fiscal send pipeline through the dispatcher against the fiscal stand-in service: the
// stored outcomes, the parked output produced once, "sales-changed", the resend sweep with its
// interval and cap, `fiscal_resend`, and that a confirmed or non-fiscal sale is never touched.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "../fiscal/stand_in_fixture.h"
#include "core/lookup_lists.h"
#include "db/database.h"
#include "fiscal/client.h"
#include "platform/opener.h"
#include "pos/fiscal_send.h"
#include "support.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// The service's folder, where received.jsonl holds one JSON line per invoice request it verified.
const fs::path service = KESTROVA_FISCAL_SERVICE;

// A loopback port on which nothing listens: the service "down".
int closed_port() {
    // Binds to port 0 so the system picks a free loopback port, reads it back and closes the
    // socket, leaving a port with no listener, where connections are refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class FiscalPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TMPDIR", b.dir.c_str(), 1);  // the fiscal log goes there
        ports = test::fiscal_stand_in_ports();
        ASSERT_TRUE(ports.is_object()) << "stand-in service not running";
        // Tests run in parallel against one stand-in: a price of each test's own keeps the ZOIs
        // (and so the logged requests) apart.
        const std::string price = std::to_string(
            100 + std::hash<std::string>{}(
                      ::testing::UnitTest::GetInstance()->current_test_info()->name()) %
                      100000);
        // The price lies between 100 and 100099; products are replaced by this one product (id 1,
        // stock 10), and seller 7 carries a tax number written with a space.
        b.exec(
            "DELETE FROM products;"
            "INSERT INTO products(id, name, barcode, price, stock, low_stock, active) VALUES "
            "(1, 'Coffee', '111', " +
            price +
            ", 10, 5, 1);"
            "INSERT INTO sellers(id, first_name, last_name, tax_number, active) VALUES "
            "(7, 'Maja', 'Novak', '8765 4321', 1);");
        Core& core = b.core();
        // Seller 7 becomes current and the test certificate is set before the lookup lists are
        // reloaded, so sales see the new seller and product.
        core.settings.current_seller = 7;
        test::use_test_fiscal_certificate(core.settings.fiscal);
        reload_lookup_lists(core);
        // The opener records targets instead of opening them; the mutex is needed because output
        // jobs call it from their own threads while the test reads the list.
        platform::set_opener([this](const std::string& target) -> Result<void> {
            std::lock_guard lock(m);
            opened.push_back(target);
            return ok();
        });
        // Drops the events produced during setup, so every count starts from zero.
        b.shell->take();
    }
    // The recording opener captures this fixture, so it is cleared before the fixture goes away.
    void TearDown() override { platform::set_opener({}); }

    // Points the pipeline at one of the stand-in's modes ("eor", "s002") or at a closed port.
    void service_mode(const std::string& mode) {
        // "down" uses a closed loopback port; any other mode must be present in the service's
        // ports.
        const int port = mode == "down" ? closed_port() : ports[mode].get<int>();
        ASSERT_TRUE(fiscal::set_fiscal_base_override("https://127.0.0.1:" + std::to_string(port)));
        // The fiscal client is dropped under the core lock, since it lives in the shared core.
        auto g = lock_core(*b.cell);
        drop_fiscal_client(**g);
    }

    std::int64_t sell() {
        b.ok("cart_add", R"({"product_id":1})");
        // A cash sale producing PDF output; that output is what the opener later receives.
        auto r = b.ok("complete_sale", R"({"method":"Cash","tendered":"","output":"pdf"})");
        EXPECT_EQ(r["ok"], true) << r.dump();
        auto g = lock_core(*b.cell);
        // The id of the last sale, or 0 if none was recorded.
        return (*g)->pos.last_sale ? (*g)->pos.last_sale->id : 0;
    }

    // Waits for `n` "sales-changed" events in all, collecting the toasts meanwhile.
    void wait_sales_changed(int n) {
        // changed counts across calls, so n is a running total; polls every 50 ms for at most 400
        // rounds (20 s).
        for (int i = 0; i < 400 && changed < n; ++i) {
            for (auto& e : b.shell->take()) {
                if (e.name == "sales-changed") ++changed;
                if (e.name == "toast") {
                    auto v = json::parse(e.payload);
                    toasts.push_back((*v)["msg"].get<std::string>());
                }
            }
            if (changed < n) std::this_thread::sleep_for(50ms);
        }
        ASSERT_GE(changed, n);
        std::this_thread::sleep_for(100ms);  // the output's own job (opening) reports after
        for (auto& e : b.shell->take())
            if (e.name == "toast")
                toasts.push_back(json::parse(e.payload).value()["msg"].get<std::string>());
    }

    struct Row {
        std::optional<std::string> status, eor, error;
    };
    Row row(std::int64_t id) {
        auto g = lock_core(*b.cell);
        // Each column is read as optional text, so SQL NULL becomes an empty optional.
        auto r = db::query_row((*g)->db,
                               "SELECT fiscal_status, eor, fiscal_error FROM sales WHERE id = ?1",
                               {id}, [](const db::Row& r) -> Result<Row> {
                                   return Row{*r.get<std::optional<std::string>>(0),
                                              *r.get<std::optional<std::string>>(1),
                                              *r.get<std::optional<std::string>>(2)};
                               });
        EXPECT_TRUE(r);
        return r ? *r : Row{};
    }

    // The SubsequentSubmit flags of the requests the stand-in verified for this ZOI, in order.
    std::vector<bool> sent_flags(std::int64_t id) {
        // The ZOI is read under the core lock, which is released before the file is scanned.
        std::string zoi;
        {
            auto g = lock_core(*b.cell);
            zoi = *db::query_value<std::string>((*g)->db, "SELECT zoi FROM sales WHERE id = ?1",
                                                {id});
        }
        std::vector<bool> flags;
        std::ifstream in(service / "received.jsonl");
        for (std::string line; std::getline(in, line);) {
            auto v = nlohmann::json::parse(line, nullptr, false);
            const auto& inv = v["payload"]["InvoiceRequest"]["Invoice"];
            // Requests are matched by ProtectedID equal to the sale's ZOI, in the order the
            // service logged them.
            if (inv.is_object() && inv["ProtectedID"] == zoi)
                flags.push_back(inv["SubsequentSubmit"].get<bool>());
        }
        return flags;
    }

    // The invoice numbers of the requests the stand-in verified for this sale's ZOI.
    std::vector<std::string> sent_numbers(std::int64_t id) {
        // As in sent_flags, but collecting the invoice number each matching request carried.
        std::string zoi;
        {
            auto g = lock_core(*b.cell);
            zoi = *db::query_value<std::string>((*g)->db, "SELECT zoi FROM sales WHERE id = ?1",
                                                {id});
        }
        std::vector<std::string> numbers;
        std::ifstream in(service / "received.jsonl");
        for (std::string line; std::getline(in, line);) {
            auto v = nlohmann::json::parse(line, nullptr, false);
            const auto& inv = v["payload"]["InvoiceRequest"]["Invoice"];
            if (inv.is_object() && inv["ProtectedID"] == zoi)
                numbers.push_back(inv["InvoiceIdentifier"]["InvoiceNumber"].get<std::string>());
        }
        return numbers;
    }

    void sweep(Instant now) {
        auto g = lock_core(*b.cell);
        // Runs the sweep under the core lock with an instant chosen by the test, so the interval
        // can be checked without waiting.
        fiscal_resend_sweep(**g, b.cell, b.app(), now);
    }

    std::size_t opened_count() {
        std::lock_guard lock(m);
        return opened.size();
    }

    // The parked output runs as a job of its own after the confirmation: the opener's calls once
    // `n` have come, or after 30 s.
    std::size_t opened_after(std::size_t n) {
        // Polls every 50 ms, for at most 600 rounds (30 s).
        for (int i = 0; i < 600 && opened_count() < n; ++i) std::this_thread::sleep_for(50ms);
        return opened_count();
    }

    test::Backend b;
    nlohmann::json ports;
    std::mutex m;
    // Written by output jobs and read by the test, both under m.
    std::vector<std::string> opened;
    std::vector<std::string> toasts;
    // Total of "sales-changed" events seen so far in this test.
    int changed = 0;
};

TEST_F(FiscalPipeline, ConfirmedSaleGetsItsEorAndItsParkedOutputOnce) {
    service_mode("eor");
    const auto id = sell();
    ASSERT_EQ(id, 1);
    wait_sales_changed(1);
    const Row r = row(id);
    EXPECT_EQ(r.status, "ok");
    EXPECT_EQ(r.eor, "eor-0001-aaaa");
    EXPECT_FALSE(r.error);
    // Exactly one request, and as the first send it is not flagged SubsequentSubmit.
    EXPECT_EQ(sent_flags(id), (std::vector<bool>{false}));
    EXPECT_EQ(toasts,
              (std::vector<std::string>{"Sale PP1-BLAG1-1 completed · confirming with FURS…",
                                        "FURS confirmed PP1-BLAG1-1 · EOR eor-0001-aaaa"}));
    // The parked output is opened once, after the confirmation, and afterwards no parked output or
    // send remains in the core.
    EXPECT_EQ(opened_after(1), 1u);
    EXPECT_TRUE(fs::exists(b.dir / "invoices" / "PP1-BLAG1-1.pdf"));
    auto g = lock_core(*b.cell);
    EXPECT_TRUE((*g)->fiscal.pending_outputs.empty());
    EXPECT_TRUE((*g)->fiscal.fiscal_in_flight.empty());
}

TEST_F(FiscalPipeline, AFreshStartNumbersOnAfterTheLastNumberSent) {
    service_mode("eor");
    sell();
    wait_sales_changed(1);
    service_mode("s002");  // refused, but the number reached the tax authority
    sell();
    wait_sales_changed(2);
    ASSERT_EQ(row(2).status, "error");
    // Confirming with "DELETE" resets the data; the answer is a path whose name without its
    // extension is the folder keeping the old data.
    auto a = b.call("data_reset", R"({"confirm":"DELETE"})");
    ASSERT_TRUE(a && a->ok) << (a ? a->text : "");
    fs::path kept = json::parse(a->text)->get<std::string>();
    kept.replace_extension();
    EXPECT_TRUE(fs::exists(kept / "invoices" / "PP1-BLAG1-1.pdf"));
    EXPECT_TRUE(fs::exists(kept / "invoices" / "PP1-BLAG1-2.pdf"));

    service_mode("eor");
    const auto id = sell();
    // The sale id starts at 1 again after the reset, yet its number is 3 because numbers 1 and 2
    // had already been sent.
    ASSERT_EQ(id, 1);
    wait_sales_changed(3);
    {
        auto g = lock_core(*b.cell);
        EXPECT_EQ(db::query_value<std::string>((*g)->db, "SELECT invoice_no FROM sales"),
                  "PP1-BLAG1-3");
    }
    EXPECT_EQ(row(id).status, "ok");
    // The request carried the invoice number "3".
    EXPECT_EQ(sent_numbers(id), (std::vector<std::string>{"3"}));
    EXPECT_TRUE(fs::exists(b.dir / "invoices" / "PP1-BLAG1-3.pdf"));
    // The old PDFs went with the kept data; only the new one is in the live invoices folder.
    EXPECT_FALSE(fs::exists(b.dir / "invoices" / "PP1-BLAG1-1.pdf"));
}

TEST_F(FiscalPipeline, NotReachedStaysPendingAndTheSweepResendsWithoutASecondOutput) {
    service_mode("down");
    const auto id = sell();
    wait_sales_changed(1);
    Row r = row(id);
    EXPECT_EQ(r.status, "pending");
    EXPECT_FALSE(r.eor);
    // A pending sale keeps the send's error text while it waits for a resend.
    ASSERT_TRUE(r.error);
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_TRUE(
        toasts[1].starts_with("FURS not reachable – PP1-BLAG1-1 issued with ZOI, it will be "
                              "resent automatically ("))
        << toasts[1];
    // The output is produced with the ZOI, without waiting for an EOR.
    EXPECT_EQ(opened_after(1), 1u);  // produced with the ZOI

    service_mode("eor");
    const Instant t0 = std::chrono::steady_clock::now();
    sweep(t0);
    wait_sales_changed(2);
    r = row(id);
    EXPECT_EQ(r.status, "ok");
    EXPECT_EQ(r.eor, "eor-0001-aaaa");
    EXPECT_FALSE(r.error);
    // The resend is the only request that reached the service, and it is flagged SubsequentSubmit.
    EXPECT_EQ(sent_flags(id), (std::vector<bool>{true}));
    EXPECT_EQ(opened_count(), 1u) << "no second output";

    // Sweeps are at least 120 whole seconds apart, and a clock reading before the last counts as
    // not yet; pending sales are looked for only with fiscal verification on.
    {
        auto g = lock_core(*b.cell);
        // Every sale is marked pending again, so any sweep below that ran would start a send.
        ASSERT_TRUE(
            db::execute((*g)->db, "UPDATE sales SET fiscal_status = 'pending', eor = NULL"));
    }
    // 119 s is under the 120 s interval, and t0 - 1 s comes before the last sweep: neither starts
    // a send.
    sweep(t0 + 119s);
    sweep(t0 - 1s);
    {
        auto g = lock_core(*b.cell);
        EXPECT_TRUE((*g)->fiscal.fiscal_in_flight.empty());
        (*g)->settings.fiscal.enabled = false;
    }
    // 300 s is past the interval, but with fiscal verification off nothing is sent, and the last
    // sweep's time stays t0.
    sweep(t0 + 300s);
    {
        auto g = lock_core(*b.cell);
        EXPECT_TRUE((*g)->fiscal.fiscal_in_flight.empty());
        EXPECT_EQ((*g)->fiscal.last_fiscal_sweep, t0);
    }
}

TEST_F(FiscalPipeline, RejectionIsNotSweptButResentOnRequest) {
    service_mode("s002");
    const auto id = sell();
    wait_sales_changed(1);
    Row r = row(id);
    EXPECT_EQ(r.status, "error");
    // A rejection is stored as "error" with the code and message from the answer.
    EXPECT_EQ(r.error, "FURS S002: Sporočilo ni v skladu s shemo");
    EXPECT_EQ(toasts.back(), "FURS rejected PP1-BLAG1-1: FURS S002: Sporočilo ni v skladu s shemo");

    // The sweep only picks up pending sales, so the rejected one starts nothing.
    sweep(std::chrono::steady_clock::now());
    {
        auto g = lock_core(*b.cell);
        EXPECT_TRUE((*g)->fiscal.fiscal_in_flight.empty());
    }
    service_mode("eor");
    // The command answers null at once; the resend runs afterwards and shows the progress toast.
    EXPECT_EQ(b.ok("fiscal_resend", R"({"id":1})"), json::Json());
    wait_sales_changed(2);
    EXPECT_EQ(row(id).status, "ok");
    // The rejected first send is unflagged; the resend on request is flagged SubsequentSubmit.
    EXPECT_EQ(sent_flags(id), (std::vector<bool>{false, true}));
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), "Contacting FURS…"), toasts.end());

    // A confirmed sale keeps its EOR when a later send fails.
    service_mode("down");
    // The confirmed sale is sent again; the failure leaves its status, EOR and error as they were.
    b.ok("fiscal_resend", R"({"id":1})");
    wait_sales_changed(3);
    r = row(id);
    EXPECT_EQ(r.status, "ok");
    EXPECT_EQ(r.eor, "eor-0001-aaaa");
    EXPECT_FALSE(r.error);
    EXPECT_TRUE(toasts.back().starts_with("FURS not reachable")) << toasts.back();

    // A sale without fiscal data is never sent.
    b.exec(
        "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, paid, "
        "change_due, payment_method, created_at) VALUES (9, 'X-9', 'x', 0, 0, 0, 0, 0, 0, 'Cash', "
        "'2026-12-13 10:00:00');");
    // Sale 9 has no fiscal status, premise or ZOI.
    const std::size_t before = toasts.size();
    b.ok("fiscal_resend", R"({"id":9})");
    // The resend runs in the background, so the test waits before checking that no toast came and
    // the status is still NULL.
    std::this_thread::sleep_for(300ms);
    for (auto& e : b.shell->take()) EXPECT_NE(e.name, "toast") << e.payload;
    EXPECT_FALSE(row(9).status);
    EXPECT_EQ(toasts.size(), before);
}

TEST_F(FiscalPipeline, SweepRunsAtMostFourResendsAndSkipsParkedAndRunningSales) {
    service_mode("eor");
    // Inserts eight pending sales with ids and fiscal numbers 1 to 8, each with a distinct
    // 32-hex-digit ZOI formed from its id, and one coffee item each.
    b.exec(
        "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, paid, "
        "change_due, payment_method, created_at, seller_tax, fiscal_status, fiscal_premise, "
        "fiscal_device, fiscal_number, zoi) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8) "
        "SELECT i, 'PP1-BLAG1-' || i, 'x', 100, 0, 18, 100, 100, 0, 'Cash', '2026-12-13 10:00:00', "
        "'87654321', 'pending', 'PP1', 'BLAG1', i, printf('%032x', i) FROM n;"
        "INSERT INTO sale_items(sale_id, product_id, name, price, qty, subtotal, vat_rate) "
        "SELECT id, 1, 'Coffee', 100, 1, 100, 22 FROM sales;");
    {
        auto g = lock_core(*b.cell);
        Core& core = **g;
        // A parked output marks sale 1 as a first send awaiting its answer; sale 2 is in flight as
        // a running resend.
        core.fiscal.pending_outputs[1] = SaleOutput{};  // its first send is not answered yet
        core.fiscal.fiscal_in_flight.insert(1);
        core.fiscal.fiscal_in_flight.insert(2);  // a resend still running
        // At most four resends run at once: sale 2 takes a slot, sale 1 does not, so 3, 4 and 5
        // start and 6 to 8 wait for a later sweep.
        fiscal_resend_sweep(core, b.cell, b.app(), std::chrono::steady_clock::now());
        // Slots for three more (the running resend counts, the first send does not): 3, 4, 5.
        EXPECT_EQ(core.fiscal.fiscal_in_flight, (std::set<std::int64_t>{1, 2, 3, 4, 5}));
        // Sales 1 and 2 were only marked in flight, never sent, so they are removed by hand.
        core.fiscal.fiscal_in_flight.erase(1);
        core.fiscal.fiscal_in_flight.erase(2);
        core.fiscal.pending_outputs.clear();
    }
    // One "sales-changed" event comes from each of the three resends started.
    wait_sales_changed(3);
    for (std::int64_t id : {3, 4, 5}) EXPECT_EQ(row(id).status, "ok") << id;
    // Sales 1 and 2 were skipped, and 6 to 8 were over the cap, so all five are still pending.
    for (std::int64_t id : {1, 2, 6, 7, 8}) EXPECT_EQ(row(id).status, "pending") << id;
}

}  // namespace
}  // namespace kestrova
