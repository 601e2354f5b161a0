#pragma once
// The report documents on A4: the sales report of a period (or of one day) and the stock report
// of a day, written into the data folder's `reports` folder. render_report_pdf is the one entry
// of the report commands: it asks for the report's data, writes the file and names it.
//
//   auto pdf = render_report_pdf(settings, data_dir, sources, {"sales", from, to, {}, true});
//   // pdf->path: ".../reports/daily-2024-05-03.pdf", pdf->label: "Daily sales report 2024-05-03"
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/result.h"
#include "models/reports.h"
#include "models/settings.h"

namespace kestrova::pdf {

// Which report: kind exactly "stock" is the stock report of `date` (none: today); any other
// kind is the sales report of from..to, with its products when `products` is set.
struct ReportRequest {
    std::string kind;
    std::string from;
    std::string to;
    std::optional<std::string> date;
    bool products = false;
};

// Where the report data comes from (the back office's computations, bound to the database).
// Their error texts are translated here.
struct ReportSources {
    std::function<Result<SalesReport>(std::string_view from, std::string_view to)> sales;
    std::function<Result<StockReport>(const std::optional<std::string>& date)> stock;
};

struct ReportPdf {
    std::filesystem::path path;
    // "Daily sales report 2024-05-03", "Sales report 2024-05-01 – 2024-05-31",
    // "Stock report 2024-05-03"
    std::string label;
};

// Computes the report, writes its PDF and returns the file with its label. A data error comes
// back translated; a folder, name or writing error as it is.
Result<ReportPdf> render_report_pdf(const Settings& settings,
                                    const std::filesystem::path& data_folder,
                                    const ReportSources& sources, const ReportRequest& request);

// "daily-{from}.pdf" when from equals to, else "sales-{from}_{to}.pdf", in data_folder/reports;
// the full path of the written file.
Result<std::filesystem::path> render_sales_report_pdf(const SalesReport& report,
                                                      const Settings& settings,
                                                      const std::filesystem::path& data_folder,
                                                      bool products);

// "stock-{date}.pdf" in data_folder/reports: one row per product, the current stock only for
// today, the totals and the note; the full path of the written file.
Result<std::filesystem::path> render_stock_report_pdf(const StockReport& report,
                                                      const Settings& settings,
                                                      const std::filesystem::path& data_folder);

}  // namespace kestrova::pdf
