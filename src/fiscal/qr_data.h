#pragma once
// The taxpayer's tax number and the 60-digit fiscal QR text printed on receipts and invoices.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::fiscal {

// The ASCII digits of `text` as a number when exactly 8 remain ("SI 1234 5678" -> 12345678).
std::optional<std::uint32_t> parse_tax_number(std::string_view text);

// ZOI (hexadecimal, up to 128 bits) in decimal padded to 39 digits, the tax number padded to 8,
// the issue time ("%Y-%m-%d %H:%M:%S") as "%y%m%d%H%M%S" and a control digit. Never fails: a
// malformed ZOI counts as 0 and a malformed time as the current local time.
std::string fiscal_qr_data(std::string_view zoi, std::uint32_t tax_number,
                           std::string_view issue_time);

}  // namespace kestrova::fiscal
