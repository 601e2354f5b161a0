#pragma once
// The sales report of a period as the report command replies it and the report PDF prints it.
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

}  // namespace kestrova
