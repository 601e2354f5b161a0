#pragma once
// The JSON messages sent to the fiscal service. Objects are sorted maps, so members are written
// in byte order of their keys; `request_text` writes them compactly with amounts in the shortest
// form that reads back (12.34, 12.0, 0.05).
#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "db/sales.h"
#include "json/result.h"
#include "models/lists.h"

namespace kestrova::fiscal {

// A random UUID version 4, lower-case and hyphenated; fails only when the system's random
// source does.
Result<std::string> new_message_id();

// {"DateTime": now as "%Y-%m-%dT%H:%M:%S", "MessageID": a new UUID}.
Result<nlohmann::json> furs_request_header();

// The compact text of a request, as it is signed.
std::string request_text(const nlohmann::json& request);

// Cents as the service's money number.
nlohmann::json fiscal_money(std::int64_t cents);

// A stored "%Y-%m-%d %H:%M:%S" time (trimmed) as "%Y-%m-%dT%H:%M:%S"; `fallback` (local time)
// when it does not read.
std::string fiscal_date_time(std::string_view stored, std::time_t fallback);

// The invoice registration request of a stored sale: {"InvoiceRequest": {"Header", "Invoice"}}.
// `recap` is the sale's VAT recap by rate (highest first, discount spread). Fails with
// "sale has no fiscal data" for a sale stored without fiscal verification.
Result<nlohmann::json> invoice_request_json(const db::Sale& sale, std::uint32_t tax_number,
                                            std::span<const VatRecapLine> recap,
                                            bool subsequent_submit, nlohmann::json header);

}  // namespace kestrova::fiscal
