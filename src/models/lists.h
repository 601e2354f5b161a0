#pragma once
// Small records of replies and arguments: database console cells, the
// pieces of the sales report, and the table editor's column values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "json/result.h"

namespace kestrova {

// One value of a database result row.
struct SqlCell {
    std::string text;
    bool null = false;
    bool blob = false;

    bool operator==(const SqlCell&) const = default;
};

SqlCell sql_cell_null();
SqlCell sql_cell_integer(std::int64_t value);
// Shortest decimal that reads back, never in exponent form, no fraction when whole ("2", "0.1",
// "100000000000000000000", "inf", "-inf"); always "." whatever the language.
SqlCell sql_cell_real(double value);
SqlCell sql_cell_text(std::string value);
SqlCell sql_cell_blob(std::size_t bytes);  // "<blob N bytes>"

using SqlRow = std::vector<SqlCell>;

// A VAT line of the sales report; rate -1 gathers the sales whose VAT does not match.
struct VatRecapLine {
    double rate = 0;
    std::int64_t base = 0;
    std::int64_t vat = 0;

    bool operator==(const VatRecapLine&) const = default;
};

// One group of sales in the sales report (by payment, seller or day).
struct ReportTally {
    std::string label;
    std::int64_t count = 0;
    std::int64_t total = 0;

    bool operator==(const ReportTally&) const = default;
};

// The label of sales without a seller: an en dash.
inline constexpr std::string_view report_no_seller_label = "\u2013";
// The day of a sale: the first ten characters of its creation time ("2024-05-01 10:00:00"),
// the empty text when it is shorter.
std::string report_day_label(std::string_view created_at);

struct ReportProductLine {
    std::string name;
    std::int64_t qty = 0;
    std::int64_t total = 0;

    bool operator==(const ReportProductLine&) const = default;
};

// One column value of a row that the table editor saves. The page sends every value as text;
// null sets the column to NULL. `column` names an SQL identifier: match it against the table's
// columns and quote it, never splice it.
struct FieldIn {
    std::string column;
    std::optional<std::string> value;

    bool operator==(const FieldIn&) const = default;
};

// The argument `fields` of db_insert_row / db_update_row, with the page's error text.
Result<std::vector<FieldIn>> deserialize_field_in(std::string_view command, std::string_view key,
                                                  const json::Json& args);

// Member writers for hand-built replies: `"key":[...]`, elements in list order.
template <class T>
void write_list_entry(json::JsonOut& out, std::string_view key, const std::vector<T>& list) {
    out.key(key);
    std::string text;
    json::write_value(text, list);
    out.raw(text);
}

void write_sql_rows_entry(json::JsonOut& out, const std::vector<SqlRow>& rows);  // "rows"
void write_report_vat_lines_entry(json::JsonOut& out,
                                  const std::vector<VatRecapLine>& lines);  // "vat_lines"
void write_report_counts_entry(json::JsonOut& out, std::string_view key,
                               const std::vector<ReportTally>& list);
void write_report_products_entry(json::JsonOut& out,
                                 const std::vector<ReportProductLine>& list);  // "products"

// ---- Field tables ----

inline const auto& json_spec(json::Tag<SqlCell>) {
    static const auto spec = json::record<SqlCell>(
        "struct SqlCell", json::required("text", &SqlCell::text),
        json::required("null", &SqlCell::null), json::required("blob", &SqlCell::blob));
    return spec;
}

inline const auto& json_spec(json::Tag<VatRecapLine>) {
    static const auto spec = json::record<VatRecapLine>(
        "struct VatRecapLine", json::required("rate", &VatRecapLine::rate),
        json::required("base", &VatRecapLine::base), json::required("vat", &VatRecapLine::vat));
    return spec;
}

inline const auto& json_spec(json::Tag<ReportTally>) {
    static const auto spec = json::record<ReportTally>(
        "struct ReportTally", json::required("label", &ReportTally::label),
        json::required("count", &ReportTally::count), json::required("total", &ReportTally::total));
    return spec;
}

inline const auto& json_spec(json::Tag<ReportProductLine>) {
    static const auto spec = json::record<ReportProductLine>(
        "struct ReportProductLine", json::required("name", &ReportProductLine::name),
        json::required("qty", &ReportProductLine::qty),
        json::required("total", &ReportProductLine::total));
    return spec;
}

inline const auto& json_spec(json::Tag<FieldIn>) {
    static const auto spec =
        json::record<FieldIn>("struct FieldIn", json::required("column", &FieldIn::column),
                              json::optional("value", &FieldIn::value));
    return spec;
}

}  // namespace kestrova
