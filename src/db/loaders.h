#pragma once
// Stored documents read back (goods received notes, write-offs, invoices) and the row
// mappings of their list screens.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "json/record.h"
#include "json/result.h"
#include "models/documents.h"

namespace kestrova::db {

// The document with its lines in `pos` order; an unknown id fails with "Query returned no rows".
Result<GrnDoc> load_grn(Connection& c, std::int64_t id);
Result<WriteoffDoc> load_writeoff(Connection& c, std::int64_t id);
Result<InvoiceDoc> load_invoice(Connection& c, std::int64_t id);

// One goods received note of the list: id, number, date, supplier name, delivery note, status,
// the sum of the lines' value and the sum of sale_gross × qty (both 0 without lines).
struct GrnListEntry {
    std::int64_t id = 0;
    std::string number;
    std::string date;
    std::string supplier_name;
    std::string delivery_note;
    std::string status;
    std::int64_t total_value = 0;
    std::int64_t total_gross = 0;
    bool operator==(const GrnListEntry&) const = default;
};

// One invoice of the list: the buyer's shown name, the linked sale's total (else the sum of the
// lines) and the sale's fiscal status.
struct InvoiceListEntry {
    std::int64_t id = 0;
    std::string number;
    std::string status;
    std::string issue_date;
    std::string due_date;
    std::string customer_name;
    std::string payment_method;
    std::int64_t total = 0;
    std::optional<std::int64_t> sale_id;
    std::optional<std::string> fiscal_status;
    bool operator==(const InvoiceListEntry&) const = default;
};

// One write-off of the list with its number of lines, quantity sum and value sum.
struct WriteoffListEntry {
    std::int64_t id = 0;
    std::string number;
    std::string date;
    std::string reason;
    std::string note;
    std::string status;
    std::int64_t items = 0;
    std::int64_t total_qty = 0;
    std::int64_t total_value = 0;
    bool operator==(const WriteoffListEntry&) const = default;
};

Result<GrnListEntry> read_grn_list_row(const Row& row);
Result<InvoiceListEntry> read_invoice_list_row(const Row& row);
Result<WriteoffListEntry> read_writeoff_list_row(const Row& row);

// Runs the caller's list statement and maps every row; the first bad row fails the list.
Result<std::vector<GrnListEntry>> read_grn_list_rows(Connection& c, std::string_view sql,
                                                     std::initializer_list<Param> params);
Result<std::vector<InvoiceListEntry>> read_invoice_list_rows(Connection& c, std::string_view sql,
                                                             std::initializer_list<Param> params);
Result<std::vector<WriteoffListEntry>> read_writeoff_list_rows(Connection& c, std::string_view sql,
                                                               std::initializer_list<Param> params);

inline const auto& json_spec(json::Tag<GrnListEntry>) {
    using E = GrnListEntry;
    static const auto spec = json::record<E>(
        "struct GrnListEntry", json::required("id", &E::id), json::required("number", &E::number),
        json::required("date", &E::date), json::required("supplier_name", &E::supplier_name),
        json::required("delivery_note", &E::delivery_note), json::required("status", &E::status),
        json::required("total_value", &E::total_value),
        json::required("total_gross", &E::total_gross));
    return spec;
}

inline const auto& json_spec(json::Tag<InvoiceListEntry>) {
    using E = InvoiceListEntry;
    static const auto spec = json::record<E>(
        "struct InvoiceListEntry", json::required("id", &E::id),
        json::required("number", &E::number), json::required("status", &E::status),
        json::required("issue_date", &E::issue_date), json::required("due_date", &E::due_date),
        json::required("customer_name", &E::customer_name),
        json::required("payment_method", &E::payment_method), json::required("total", &E::total),
        json::optional("sale_id", &E::sale_id), json::optional("fiscal_status", &E::fiscal_status));
    return spec;
}

inline const auto& json_spec(json::Tag<WriteoffListEntry>) {
    using E = WriteoffListEntry;
    static const auto spec = json::record<E>(
        "struct WriteoffListEntry", json::required("id", &E::id),
        json::required("number", &E::number), json::required("date", &E::date),
        json::required("reason", &E::reason), json::required("note", &E::note),
        json::required("status", &E::status), json::required("items", &E::items),
        json::required("total_qty", &E::total_qty), json::required("total_value", &E::total_value));
    return spec;
}

}  // namespace kestrova::db
