/*
 * Plain records for goods received notes, write-offs and invoices, each a header plus an ordered
 * vector of lines, with member-wise equality. Money is held as 64-bit integer cents, while rates
 * and margins are doubles in percent. Each record has a json_spec table, looked up by json::Tag,
 * that binds JSON keys to members. The generic readers and writers, the *_doc readers and the
 * respond_* writers all go through these tables. Whether an input key is required, optional or
 * defaulted is set per field in the tables, not in the structs.
 */
#pragma once
// The three back-office documents (goods received notes, write-offs, invoices) as {header, lines},
// their JSON forms and the replies that carry them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "json/result.h"

namespace kestrova {

// ---- Goods received note ----

struct GrnHeader {
    std::int64_t id = 0;  // 0: not stored yet
    std::string number;
    std::string date;
    // Optional, matching its json::optional entry in the field table, so a note can carry no
    // supplier record.
    std::optional<std::int64_t> supplier_id;
    std::string supplier_name;
    std::string delivery_note;
    std::string delivery_date;
    std::string sales_unit;
    std::string status;
    // Read as a required key, so every incoming GRN header must state it explicitly.
    bool update_prices = false;

    bool operator==(const GrnHeader&) const = default;
};

struct GrnLine {
    std::optional<std::int64_t> product_id;  // none: an item without a product record yet
    std::string code;
    std::string name;
    std::string unit;
    std::int64_t qty = 0;
    std::int64_t value = 0;  // purchase value of the whole line, in cents
    // Percent of the unit cost. calc_grn_line adds cost × margin_pct / 100 to the cost to get the
    // net sale price.
    double margin_pct = 0;
    // Percent applied by calc_grn_line to the rounded net price per unit.
    double vat_rate = 0;

    bool operator==(const GrnLine&) const = default;
};

struct GrnDoc {
    GrnHeader header;
    std::vector<GrnLine> lines;

    // Defaulted equality compares the header, then the lines in order, so the same lines in a
    // different order are unequal.
    bool operator==(const GrnDoc&) const = default;
};

// ---- Write-off ----

struct WriteoffHeader {
    std::int64_t id = 0;
    std::string number;
    std::string date;
    std::string reason;
    std::string note;
    std::string status;

    bool operator==(const WriteoffHeader&) const = default;
};

struct WriteoffLine {
    // Unlike GrnLine, a write-off line always names a product: the field is neither optional nor
    // defaulted.
    std::int64_t product_id = 0;
    std::string code;
    std::string name;
    std::string unit;
    std::int64_t qty = 0;
    std::int64_t unit_cost = 0;  // cents

    bool operator==(const WriteoffLine&) const = default;
};

struct WriteoffDoc {
    WriteoffHeader header;
    std::vector<WriteoffLine> lines;

    bool operator==(const WriteoffDoc&) const = default;
};

// ---- Invoice ----

struct InvoiceHeader {
    std::int64_t id = 0;
    std::string number;  // empty while a draft
    std::string status;
    std::optional<std::int64_t> customer_id;
    std::string issue_date;
    std::string service_date;
    std::string due_date;
    std::string payment_method;
    std::string reference;
    std::string note;
    // Optional like customer_id; both are read through json::optional.
    std::optional<std::int64_t> sale_id;

    bool operator==(const InvoiceHeader&) const = default;
};

struct InvoiceLine {
    std::int64_t product_id = 0;
    std::string code;
    std::string name;
    std::string unit;
    std::int64_t qty = 0;
    std::int64_t price = 0;  // cents per unit, gross or net by the shop's price mode
    // Percent, kept as a double like the GRN rates.
    double vat_rate = 0;

    bool operator==(const InvoiceLine&) const = default;
};

struct InvoiceDoc {
    InvoiceHeader header;
    std::vector<InvoiceLine> lines;

    bool operator==(const InvoiceDoc&) const = default;
};

// ---- Readers ----
// The *_doc readers take the command's name, the argument key and the call's argument object,
// and answer with the error text the page sees ("invalid args `doc` for command `...`: ...").
Result<GrnDoc> deserialize_grn_doc(std::string_view command, std::string_view key,
                                   const json::Json& args);
// Reads a single header value without command context, so its errors carry no command or key.
Result<GrnHeader> deserialize_grn_header(const json::Json& value);
Result<GrnLine> deserialize_grn_line(const json::Json& value);

Result<WriteoffDoc> deserialize_writeoff_doc(std::string_view command, std::string_view key,
                                             const json::Json& args);
Result<WriteoffHeader> deserialize_writeoff_header(const json::Json& value);
Result<WriteoffLine> deserialize_writeoff_line(const json::Json& value);

Result<InvoiceDoc> deserialize_invoice_doc(std::string_view command, std::string_view key,
                                           const json::Json& args);
Result<InvoiceHeader> deserialize_invoice_header(const json::Json& value);
Result<InvoiceLine> deserialize_invoice_line(const json::Json& value);

// ---- Writers ----
// A document reply: {"header":{...},"lines":[...]}, or the handler's error unchanged.
Result<std::string> respond_grn_doc(const Result<GrnDoc>& outcome);
// Each respond_* function returns the handler's error unchanged, or the document written through
// its field table.
Result<std::string> respond_writeoff_doc(const Result<WriteoffDoc>& outcome);
Result<std::string> respond_invoice_doc(const Result<InvoiceDoc>& outcome);

// One line object appended to `out` (the whole reply of the line look-ups).
void serialize_grn_line(const GrnLine& line, std::string& out);
// Appends one line object to `out` without clearing what is already there.
void serialize_writeoff_line(const WriteoffLine& line, std::string& out);
void serialize_invoice_line(const InvoiceLine& line, std::string& out);

// ---- Totals (saturating at the 64-bit limits, so outside input cannot overflow them) ----
std::int64_t grn_total_value(const GrnDoc& doc);             // sum of the lines' `value`
// Saturates rather than wraps, so one huge line gives INT64_MAX instead of a negative value.
std::int64_t writeoff_line_value(const WriteoffLine& line);  // qty × unit_cost
std::int64_t writeoff_total_value(const WriteoffDoc& doc);
std::int64_t invoice_line_amount(const InvoiceLine& line);  // qty × price
// Adds the invoice_line_amount of each line, each already saturated, in a wide sum.
std::int64_t invoice_total_amount(const InvoiceDoc& doc);
// Sum of the lines' quantities.
std::int64_t grn_total_qty(const GrnDoc& doc);
// Counts units, not lines: two lines of qty 5 give 10.
std::int64_t writeoff_total_qty(const WriteoffDoc& doc);
std::int64_t invoice_total_qty(const InvoiceDoc& doc);

// ---- Field tables ----

inline const auto& json_spec(json::Tag<GrnHeader>) {
    using H = GrnHeader;
    // The function-local static is built once, on first use; since C++11 that first initialisation
    // is thread-safe. Only supplier_id may be absent.
    static const auto spec = json::record<H>(
        "struct GrnHeader", json::required("id", &H::id), json::required("number", &H::number),
        json::required("date", &H::date), json::optional("supplier_id", &H::supplier_id),
        json::required("supplier_name", &H::supplier_name),
        json::required("delivery_note", &H::delivery_note),
        json::required("delivery_date", &H::delivery_date),
        json::required("sales_unit", &H::sales_unit), json::required("status", &H::status),
        json::required("update_prices", &H::update_prices));
    return spec;
}

inline const auto& json_spec(json::Tag<GrnLine>) {
    using L = GrnLine;
    // product_id is the only optional key, matching the GRN line that has no product record yet.
    static const auto spec = json::record<L>(
        "struct GrnLine", json::optional("product_id", &L::product_id),
        json::required("code", &L::code), json::required("name", &L::name),
        json::required("unit", &L::unit), json::required("qty", &L::qty),
        json::required("value", &L::value), json::required("margin_pct", &L::margin_pct),
        json::required("vat_rate", &L::vat_rate));
    return spec;
}

inline const auto& json_spec(json::Tag<GrnDoc>) {
    static const auto spec =
        json::record<GrnDoc>("struct GrnDoc", json::required("header", &GrnDoc::header),
                             json::required("lines", &GrnDoc::lines));
    return spec;
}

inline const auto& json_spec(json::Tag<WriteoffHeader>) {
    using H = WriteoffHeader;
    // Every write-off header key is required, including the free-text note.
    static const auto spec = json::record<H>(
        "struct WriteoffHeader", json::required("id", &H::id), json::required("number", &H::number),
        json::required("date", &H::date), json::required("reason", &H::reason),
        json::required("note", &H::note), json::required("status", &H::status));
    return spec;
}

inline const auto& json_spec(json::Tag<WriteoffLine>) {
    using L = WriteoffLine;
    // Only product_id and qty are required. code, name and unit default to empty, and unit_cost
    // defaults to 0, so a minimal line is just a product and a quantity.
    static const auto spec = json::record<L>(
        "struct WriteoffLine", json::required("product_id", &L::product_id),
        json::defaulted("code", &L::code, ""), json::defaulted("name", &L::name, ""),
        json::defaulted("unit", &L::unit, ""), json::required("qty", &L::qty),
        json::defaulted("unit_cost", &L::unit_cost, 0));
    return spec;
}

inline const auto& json_spec(json::Tag<WriteoffDoc>) {
    static const auto spec = json::record<WriteoffDoc>(
        "struct WriteoffDoc", json::required("header", &WriteoffDoc::header),
        json::required("lines", &WriteoffDoc::lines));
    return spec;
}

inline const auto& json_spec(json::Tag<InvoiceHeader>) {
    using H = InvoiceHeader;
    // customer_id and sale_id are the only header keys that may be left out.
    static const auto spec = json::record<H>(
        "struct InvoiceHeader", json::required("id", &H::id), json::required("number", &H::number),
        json::required("status", &H::status), json::optional("customer_id", &H::customer_id),
        json::required("issue_date", &H::issue_date),
        json::required("service_date", &H::service_date), json::required("due_date", &H::due_date),
        json::required("payment_method", &H::payment_method),
        json::required("reference", &H::reference), json::required("note", &H::note),
        json::optional("sale_id", &H::sale_id));
    return spec;
}

inline const auto& json_spec(json::Tag<InvoiceLine>) {
    using L = InvoiceLine;
    // name, price and vat_rate are required here, unlike the write-off line. Only code and unit
    // fall back to empty.
    static const auto spec = json::record<L>(
        "struct InvoiceLine", json::required("product_id", &L::product_id),
        json::defaulted("code", &L::code, ""), json::required("name", &L::name),
        json::defaulted("unit", &L::unit, ""), json::required("qty", &L::qty),
        json::required("price", &L::price), json::required("vat_rate", &L::vat_rate));
    return spec;
}

inline const auto& json_spec(json::Tag<InvoiceDoc>) {
    // Same shape as the other documents: a required header and a required lines array.
    static const auto spec =
        json::record<InvoiceDoc>("struct InvoiceDoc", json::required("header", &InvoiceDoc::header),
                                 json::required("lines", &InvoiceDoc::lines));
    return spec;
}

}  // namespace kestrova
