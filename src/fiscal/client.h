#pragma once
// The fiscal client: the shop's certificate, its key and the HTTPS client of fiscal
// verification, loaded once from the PKCS#12 file of the fiscal settings and never changed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "fiscal/https_client.h"
#include "json/result.h"
#include "models/settings.h"

namespace kestrova {

struct FiscalClient {
    std::shared_ptr<EVP_PKEY> private_key;  // RSA; signs the ZOI and every JWS
    std::string jws_header_b64;             // protected JWS header, base64url without padding
    std::string base_url;                   // "https://…:9003/v1/cash_registers" (test: 9002)
    std::string subject;                    // RFC 2253 text
    std::string valid_until;                // "Mar  5 12:00:00 2027 +00:00"
    std::string key_entry_name;             // trimmed; may be empty
    std::optional<std::uint32_t> cert_tax_number;
    fiscal::HttpsClient http_client;
};

namespace fiscal {

// Loads and checks the certificate named by `settings.cert_path` and builds the client, writing
// its progress to the fiscal log. The error is the message with its causes joined by ": ".
Result<std::shared_ptr<FiscalClient>> load_fiscal_client(const FiscalSettings& settings);

// The extra trusted roots of the selected environment: `ca_path_test` for the test service when
// it is not blank, else `ca_path` (as stored, untrimmed).
const std::string& ca_path_for_environment(const FiscalSettings& settings);

// The service address of each environment.
std::string fiscal_base_url(bool production);

// Tests and the test host only: the stand-in service ("https://127.0.0.1:PORT") for both
// environments. Accepted only for an http or https address on loopback; anything else is
// refused with the reason.
Result<void> set_fiscal_base_override(std::string_view base);

// Certificate files larger than this are refused.
inline constexpr std::size_t certificate_file_cap = 1 << 20;

// A whole certificate file: a regular file (links followed) of at most 1 MiB. The error is the
// system's text, or "not a regular file" / "file larger than 1 MiB".
Result<std::string> read_certificate_file(const std::string& path);

}  // namespace fiscal
}  // namespace kestrova
