#include "documents/pdf/invoice_pdf.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../db/temp_dir.h"
#include "pdf_fixtures.h"

namespace kestrova::pdf {
namespace {

using test::run_tool;
using test::quoted;

TEST(InvoicePdf, Dump) {
    std::filesystem::path out = "/tmp/pdf-samples/invoices";
    const Settings s = test::pdf_shop();
    const auto r1 = test::cash_recap();
    const auto r2 = test::card_recap();
    for (auto [sale, recap] : std::vector<std::pair<db::Sale, std::vector<VatRecapLine>>>{
             {test::cash_sale(), r1}, {test::card_sale(), r2}, {test::bank_sale(), r2}, {test::invoice_sale(), r2},
             {test::fiscal_sale(true), r1}, {test::fiscal_sale(false), r1}, {test::long_sale(80), {}}}) {
        auto p = render_invoice_pdf({sale, s, recap}, out);
        ASSERT_TRUE(p) << p.error();
    }
}

}  // namespace
}  // namespace kestrova::pdf
