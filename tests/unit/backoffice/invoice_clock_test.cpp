// Invoices on 28 December 2024: CTest runs this program under faketime, so the system clock
// itself says so. A new draft is due eight calendar days later, in the next year; saving and
// issuing date the invoice that day and number it in that day's year.
#include <string>

#include <gtest/gtest.h>

#include "invoice_shop.h"

using namespace kestrova;
using test::InvoiceShop;

namespace {

TEST(InvoiceClock, TheClockSaysTheTwentyEighthOfDecember2024) {
    ASSERT_EQ(local_today_text(), "2024-12-28") << "run this test through ctest (faketime)";
}

TEST(InvoiceClock, ANewDraftIsDueEightDaysLaterInTheNextYear) {
    InvoiceShop s;
    auto a = s.call("invoice_new");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(a->text,
              "{\"header\":{\"id\":0,\"number\":\"\",\"status\":\"draft\",\"customer_id\":null,"
              "\"issue_date\":\"2024-12-28\",\"service_date\":\"2024-12-28\",\"due_date\":"
              "\"2025-01-05\",\"payment_method\":\"Bank Transfer\",\"reference\":\"\",\"note\":"
              "\"\",\"sale_id\":null},\"lines\":[]}");
    EXPECT_EQ(s.i64("SELECT COUNT(*) FROM invoices"), 0);
}

TEST(InvoiceClock, SavingAndIssuingDateAndNumberByToday) {
    InvoiceShop s;
    s.exec(
        "INSERT INTO invoices(id, number, status, issue_date) VALUES "
        "(1, '2025-0007', 'issued', '2025-01-02'), (2, '2024-x', 'issued', '2024-01-02');"
        "INSERT INTO invoices(id, status, issue_date) VALUES (3, 'draft', '2023-04-04');");
    InvoiceDoc d = InvoiceShop::doc(10, {InvoiceShop::line(1, 1, 1250)});
    d.header.id = 3;
    d.header.issue_date = "2025-03-03";
    auto a = s.save(d);
    ASSERT_TRUE(a && a->ok) << a->text;
    EXPECT_EQ(InvoiceShop::read_doc(a->text).header.issue_date, "2024-12-28");

    a = s.issue(d, "pos-less");  // any other output text: the PDF
    ASSERT_TRUE(a && a->ok) << a->text;
    const InvoiceDoc back = InvoiceShop::read_doc(a->text);
    EXPECT_EQ(back.header.number, "2024-0001");
    EXPECT_EQ(back.header.issue_date, "2024-12-28");
    EXPECT_EQ(s.text("SELECT substr(created_at, 1, 10) FROM sales"), "2024-12-28");
}

}  // namespace
