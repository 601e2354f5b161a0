/*
 * Builds the database console cells from typed values, derives the report's day label, reads the
 * table editor's field list, and writes named list members into hand-built JSON replies. Every
 * list writer here is write_list_entry under a fixed key, except the counts writer, whose key the
 * caller picks.
 */
#include "models/lists.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "models/command_args.h"

namespace kestrova {

SqlCell sql_cell_null() {
    // A NULL cell is marked only by the flag; its text is empty.
    return SqlCell{"", true, false};
}
SqlCell sql_cell_integer(std::int64_t value) {
    return SqlCell{std::to_string(value), false, false};
}

SqlCell sql_cell_real(double value) {
    // NaN gets its own text, since to_chars would otherwise spell it differently on different
    // platforms.
    if (std::isnan(value)) return SqlCell{"NaN", false, false};
    if (std::isinf(value)) return SqlCell{value < 0 ? "-inf" : "inf", false, false};
    // Positional shortest form; the largest double has 309 digits.
    char buf[400];
    // Fixed format without a precision yields the shortest digits that read back exactly, and it
    // does not depend on the locale. Example: 1e20 becomes "100000000000000000000".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    // On failure the cell has empty text but is not flagged as null.
    if (ec != std::errc()) return SqlCell{"", false, false};
    return SqlCell{std::string(buf, end), false, false};
}

SqlCell sql_cell_text(std::string value) {
    return SqlCell{std::move(value), false, false};
}

SqlCell sql_cell_blob(std::size_t bytes) {
    // Only the size is shown, never the bytes themselves.
    return SqlCell{"<blob " + std::to_string(bytes) + " bytes>", false, true};
}

std::string report_day_label(std::string_view created_at) {
    // The length is counted in bytes, so the date prefix is assumed to be ASCII.
    if (created_at.size() < 10) return {};
    return std::string(created_at.substr(0, 10));
}

Result<std::vector<FieldIn>> deserialize_field_in(std::string_view command, std::string_view key,
                                                  const json::Json& args) {
    return read_arg<std::vector<FieldIn>>(command, key, args);
}

void write_sql_rows_entry(json::JsonOut& out, const std::vector<SqlRow>& rows) {
    // The key "rows" is fixed here; each row is written as an array of cells.
    write_list_entry(out, "rows", rows);
}

void write_report_vat_lines_entry(json::JsonOut& out, const std::vector<VatRecapLine>& lines) {
    write_list_entry(out, "vat_lines", lines);
}

void write_report_counts_entry(json::JsonOut& out, std::string_view key,
                               const std::vector<ReportTally>& list) {
    // The caller picks the key, so the same tally list can be written as payments, sellers or
    // days.
    write_list_entry(out, key, list);
}

void write_report_products_entry(json::JsonOut& out, const std::vector<ReportProductLine>& list) {
    write_list_entry(out, "products", list);
}

}  // namespace kestrova
