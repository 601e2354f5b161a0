// An issued invoice's output at real peers: the receipt through a private CUPS queue and the
// e-mail through the SMTP stand-in, each with the invoice's PDF written into `invoices`.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../documents/smtp_stand_in.h"
#include "invoice_shop.h"
#include "peers/cups_sandbox.h"

using namespace kestrova;
using test::InvoiceShop;
using test::SeenToast;

namespace {

namespace fs = std::filesystem;

// A private CUPS queue named "till" is set as the receipt printer, and issuing with the "pos"
// output prints there. The test waits for exactly one spooled job and looks for the invoice number
// and the line's name "Coffee" in its raw bytes.
TEST(InvoiceOutput, ReceiptOutputPrintsTheInvoiceAndWritesItsPdf) {
    test::CupsSandbox cups;
    ASSERT_TRUE(cups.ready()) << cups.error();
    ASSERT_TRUE(cups.add_queue("till")) << cups.log();
    InvoiceShop s;
    s.core().settings.receipt_printer = "till";
    auto a = s.issue(InvoiceShop::doc(10, {InvoiceShop::line(1, 2, 1250, 22, "Coffee")}), "pos");
    ASSERT_TRUE(a && a->ok) << a->text;
    const std::string number = test::this_year() + "-0001";
    EXPECT_TRUE(fs::exists(s.dir / "invoices" / (number + ".pdf")));
    EXPECT_EQ(s.toasts(2), (std::vector<SeenToast>{{"Invoice " + number + " issued", true},
                                                   {"Receipt " + number + " printed", true}}));
    auto jobs = cups.wait_for_jobs("till", 1);
    ASSERT_EQ(jobs.size(), 1u);
    const std::string bytes(jobs[0].begin(), jobs[0].end());
    EXPECT_NE(bytes.find(number), std::string::npos);
    EXPECT_NE(bytes.find("Coffee"), std::string::npos);
    // The receipt output still writes the PDF under invoices but never hands it to the opener,
    // unlike the default "pdf" output.
    EXPECT_TRUE(s.opened_files().empty());
}

TEST(InvoiceOutput, EmailOutputSendsTheInvoicePdf) {
    test::StarttlsSmtp smtp;
    ASSERT_TRUE(smtp.certs.ok);
    ASSERT_NE(smtp.peer.port, 0);
    InvoiceShop s;
    smtp.use_for(s.core().settings);
    auto a = s.issue(InvoiceShop::doc(11, {InvoiceShop::line(4, 1, 450, 0, "Tea", "T-1")}), "email",
                     " bor@example.si ");
    ASSERT_TRUE(a && a->ok) << a->text;
    const std::string number = test::this_year() + "-0001";
    EXPECT_EQ(s.toasts(3), (std::vector<SeenToast>{{"Invoice " + number + " issued", true},
                                                   {"Sending e-mail to bor@example.si…", true},
                                                   {"Invoice e-mailed to bor@example.si", true}}));
    auto meta = nlohmann::json::parse(test::read_file(smtp.mails / "1.json"));
    EXPECT_EQ(meta["rcpt_tos"], nlohmann::json::array({"bor@example.si"}));
    auto mail = test::checked_mail(smtp.mails / "1.eml");
    ASSERT_TRUE(mail.is_object());
    EXPECT_TRUE(mail["defects"].empty());
    const std::string pdf = test::read_file(s.dir / "invoices" / (number + ".pdf"));
    // The attachment is checked by its file name and against the bytes of the PDF that was written
    // into invoices.
    const bool attached = test::has_attachment(mail, number + ".pdf", pdf);
    EXPECT_TRUE(attached) << "the invoice's PDF, as written into invoices";
    EXPECT_TRUE(s.opened_files().empty());
}

}  // namespace
