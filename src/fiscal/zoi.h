#pragma once
// The protective mark ZOI of a sale: MD5 of the issuer's RS256 signature over the sale's key
// facts, and the pieces it is made of.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "json/result.h"

namespace kestrova::fiscal {

// 1 to 20 ASCII letters and digits, untrimmed.
bool valid_fiscal_id(std::string_view id);

// Cents as "-12.34": sign, whole units without grouping, two decimals.
std::string fiscal_amount_text(std::int64_t cents);

// Local time of `t` in the strftime `format`.
std::string local_time_text(std::time_t t, const char* format);

// Tax number, issue time ("%d.%m.%Y %H:%M:%S"), number, premise, device and amount, joined
// without separators.
std::string zoi_input(std::uint32_t tax_number, std::time_t issue_time, std::int64_t number,
                      std::string_view premise_id, std::string_view device_id, std::int64_t total);

// RSA PKCS#1 v1.5 with SHA-256 over `data`.
Result<std::string> rs256_sign(EVP_PKEY* key, std::string_view data);

// MD5 of the RS256 signature of `input`, 32 lower-case hex characters.
Result<std::string> compute_zoi(EVP_PKEY* key, std::string_view input);

}  // namespace kestrova::fiscal
