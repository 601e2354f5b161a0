#pragma once
// The business premise registration (and closing) request, built from the fiscal settings and
// checked field by field before anything is signed or sent.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/result.h"
#include "models/settings.h"

namespace kestrova::fiscal {

// `text` as an unsigned 32-bit decimal number (one optional leading "+"). The failure is one of
// "cannot parse integer from empty string", "invalid digit found in string" or
// "number too large to fit in target type".
Result<std::uint32_t> parse_u32_text(std::string_view text);

// {"BusinessPremiseRequest": {"Header", "BusinessPremise"}} for the premise of `settings`, with
// ClosingTag "Z" when `closing`. A premise of type "real" needs its address and property numbers;
// every premise needs a software supplier. Errors are English and carry their cause after ": ".
// Reads the local clock for the header and ValidityDate.
Result<nlohmann::json> build_business_premise_request(const FiscalSettings& settings,
                                                      std::uint32_t tax_number, bool closing);

}  // namespace kestrova::fiscal
