// Issuing with fiscal verification on, against the fiscal stand-in service: a cash invoice
// takes the fiscal receipt number, is sent and confirmed, and its output comes after the EOR;
// a bank transfer stays outside fiscal verification.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../documents/pdf_fixtures.h"
#include "../fiscal/stand_in_fixture.h"
#include "fiscal/client.h"
#include "invoice_shop.h"
#include "pos/fiscal_client.h"

using namespace kestrova;
using test::InvoiceShop;
using test::SeenToast;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InvoiceFiscal : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TMPDIR", s.dir.c_str(), 1);  // the fiscal log goes there
        const auto ports = test::fiscal_stand_in_ports();
        ASSERT_TRUE(ports.is_object()) << "stand-in service not running";
        ASSERT_TRUE(fiscal::set_fiscal_base_override("https://127.0.0.1:" +
                                                     std::to_string(ports["eor"].get<int>())));
        s.exec(
            "INSERT INTO sellers(id, first_name, last_name, tax_number, active) VALUES "
            "(7, 'Maja', 'Novak', '8765 4321', 1), (8, 'Ivo', 'Brez', NULL, 1);");
        Core& core = s.core();
        core.settings.current_seller = 7;
        test::use_test_fiscal_certificate(core.settings.fiscal);
        reload_lookup_lists(core);
        drop_fiscal_client(core);
    }

    // Waits for "sales-changed", keeping the toasts that came meanwhile.
    bool wait_sales_changed() {
        for (int i = 0; i < 200; ++i) {
            bool changed = false;
            for (auto& e : s.shell->take()) {
                if (e.name == "sales-changed") changed = true;
                if (e.name == "toast") {
                    auto v = json::parse(e.payload);
                    s.seen.push_back({(*v)["msg"].get<std::string>(), (*v)["ok"].get<bool>()});
                }
            }
            if (changed) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    InvoiceShop s;
};

TEST_F(InvoiceFiscal, CashInvoiceIsNumberedSentAndOutputAfterTheEor) {
    // A price of this test's own keeps its ZOI apart from other tests at the same stand-in.
    auto a = s.issue(InvoiceShop::doc(10, {InvoiceShop::line(1, 3, 4321, 22, "Coffee")}, "Cash"));
    ASSERT_TRUE(a && a->ok) << a->text;
    const InvoiceDoc back = InvoiceShop::read_doc(a->text);
    EXPECT_EQ(back.header.number, "PP1-BLAG1-1");
    EXPECT_EQ(back.header.status, "issued");
    EXPECT_EQ(s.text("SELECT invoice_no || '|' || fiscal_premise || '|' || fiscal_device || '|' "
                     "|| fiscal_number || '|' || length(zoi) || '|' || seller_tax FROM sales"),
              "PP1-BLAG1-1|PP1|BLAG1|1|32|8765 4321");
    ASSERT_TRUE(wait_sales_changed());
    // The output is a job of its own after the confirmation: it is done once the file is opened.
    for (int i = 0; i < 600 && s.opened_files().empty(); ++i) std::this_thread::sleep_for(50ms);
    const auto toasts = s.toasts();
    ASSERT_GE(toasts.size(), 2u);
    EXPECT_EQ(toasts[0], (SeenToast{"Invoice PP1-BLAG1-1 issued · confirming with FURS…", true}));
    EXPECT_EQ(toasts[1], (SeenToast{"FURS confirmed PP1-BLAG1-1 · EOR eor-0001-aaaa", true}));
    EXPECT_EQ(s.text("SELECT fiscal_status || '|' || eor FROM sales"), "ok|eor-0001-aaaa");
    // The PDF was written once the answer was in: it carries the EOR, and was opened once.
    const fs::path pdf = s.dir / "invoices" / "PP1-BLAG1-1.pdf";
    const std::string words =
        test::run_tool("pdftotext -layout " + test::shell_quoted(pdf) + " -").out;
    EXPECT_NE(words.find("EOR: eor-0001-aaaa"), std::string::npos) << words;
    EXPECT_EQ(s.opened_files(), std::vector<std::string>{pdf.string()});
    EXPECT_TRUE(s.core().fiscal.pending_outputs.empty());
}

TEST_F(InvoiceFiscal, BankTransferStaysOutsideFiscalVerification) {
    s.core().settings.current_seller = 8;  // no tax number: not asked for
    auto a = s.issue(InvoiceShop::doc(10, {InvoiceShop::line(1, 1, 999)}));
    ASSERT_TRUE(a && a->ok) << a->text;
    const std::string number = test::this_year() + "-0001";
    EXPECT_EQ(InvoiceShop::read_doc(a->text).header.number, number);
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM sales WHERE fiscal_status IS NULL AND zoi IS NULL"), 1);
    EXPECT_EQ(s.toasts(2),
              (std::vector<SeenToast>{{"Invoice " + number + " issued", true},
                                      {"Sale " + number + " completed · invoice saved", true}}));
    EXPECT_TRUE(s.core().fiscal.fiscal_in_flight.empty());
    EXPECT_TRUE(s.core().fiscal.pending_outputs.empty());
}

}  // namespace
