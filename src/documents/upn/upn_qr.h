#pragma once
// The Slovenian UPN QR payment order of a sale paid by bank transfer: 19 fields, one per line,
// a control number, ISO 8859-2 bytes ready for a QR code.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/sales.h"
#include "models/settings.h"

namespace kestrova::documents {

// The linked invoice's trimmed reference when it is not blank, else "SI00 " and the trimmed
// receipt number.
std::string payment_reference(const db::Sale& sale);

// Trimmed, cut to its first `n` characters, trimmed again.
std::string clip_text(std::string_view text, std::size_t n);

// An address as its street line and its place: split at the first line break, else at the first
// comma; further line breaks of the place become spaces.
std::pair<std::string, std::string> upn_first_line(std::string_view text);

// The ISO 8859-2 byte of one character: ASCII as is, 27 letters of the shop's languages by
// their code, everything else '?'.
char upn_encode_char(char32_t c);

// The encoded payment order, or nothing when the sale is not paid by bank transfer, the shop has
// no usable IBAN, or the amount does not fit the order's 11 digits.
std::optional<std::string> upn_qr_data(const db::Sale& sale, const Settings& settings);

}  // namespace kestrova::documents
