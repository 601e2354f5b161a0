#pragma once
// The sales report of a period and the stock state of a day, as the report commands reply them
// and the report PDFs print them.
#include <cstdint>
#include <string>
#include <vector>

#include "json/record.h"
#include "models/lists.h"

namespace kestrova {

// Money in cents; `from` and `to` as typed, the earlier first.
struct SalesReport {
    std::string from;
    std::string to;
    std::int64_t count = 0;
    std::int64_t subtotal = 0;
    std::int64_t discount = 0;
    std::int64_t net = 0;
    std::int64_t vat = 0;
    std::int64_t total = 0;
    std::vector<VatRecapLine> vat_lines;  // highest rate first; rate -1 for "other"
    std::vector<ReportTally> payments;
    std::vector<ReportTally> sellers;
    std::vector<ReportTally> days;
    std::vector<ReportProductLine> products;
    std::string first_invoice;
    std::string last_invoice;
    std::int64_t fiscal_ok = 0;
    std::int64_t fiscal_pending = 0;
    std::int64_t fiscal_error = 0;

    bool operator==(const SalesReport&) const = default;
};

inline const auto& json_spec(json::Tag<SalesReport>) {
    using R = SalesReport;
    static const auto spec = json::record<R>(
        "struct SalesReport", json::required("from", &R::from), json::required("to", &R::to),
        json::required("count", &R::count), json::required("subtotal", &R::subtotal),
        json::required("discount", &R::discount), json::required("net", &R::net),
        json::required("vat", &R::vat), json::required("total", &R::total),
        json::required("vat_lines", &R::vat_lines), json::required("payments", &R::payments),
        json::required("sellers", &R::sellers), json::required("days", &R::days),
        json::required("products", &R::products),
        json::required("first_invoice", &R::first_invoice),
        json::required("last_invoice", &R::last_invoice),
        json::required("fiscal_ok", &R::fiscal_ok),
        json::required("fiscal_pending", &R::fiscal_pending),
        json::required("fiscal_error", &R::fiscal_error));
    return spec;
}

// The stock state of a day (backoffice/stock.h computes it).
struct StockReportRow {
    std::int64_t product_id = 0;
    std::string code;  // the barcode; "" when none
    std::string name;
    std::string unit;  // "kos" when none
    std::int64_t received = 0;
    std::int64_t sold = 0;
    std::int64_t written_off = 0;
    std::int64_t balance = 0;         // received − sold − written off
    std::int64_t current = 0;         // the stock stored on the product now, whatever the day
    std::int64_t purchase_price = 0;  // cents; 0 when none
    std::int64_t value = 0;           // purchase price × balance, cents

    bool operator==(const StockReportRow&) const = default;
};

struct StockReport {
    std::string date;  // the day as typed (trimmed)
    bool is_today = false;
    std::vector<StockReportRow> rows;  // product names without regard to ASCII case
    std::int64_t total_received = 0;
    std::int64_t total_sold = 0;
    std::int64_t total_written_off = 0;
    std::int64_t total_value = 0;

    bool operator==(const StockReport&) const = default;
};

inline const auto& json_spec(json::Tag<StockReportRow>) {
    using R = StockReportRow;
    static const auto spec = json::record<R>(
        "struct StockReportRow", json::required("product_id", &R::product_id),
        json::required("code", &R::code), json::required("name", &R::name),
        json::required("unit", &R::unit), json::required("received", &R::received),
        json::required("sold", &R::sold), json::required("written_off", &R::written_off),
        json::required("balance", &R::balance), json::required("current", &R::current),
        json::required("purchase_price", &R::purchase_price), json::required("value", &R::value));
    return spec;
}

inline const auto& json_spec(json::Tag<StockReport>) {
    using R = StockReport;
    static const auto spec =
        json::record<R>("struct StockReport", json::required("date", &R::date),
                        json::required("is_today", &R::is_today), json::required("rows", &R::rows),
                        json::required("total_received", &R::total_received),
                        json::required("total_sold", &R::total_sold),
                        json::required("total_written_off", &R::total_written_off),
                        json::required("total_value", &R::total_value));
    return spec;
}

}  // namespace kestrova
