#pragma once
// Base64 as the fiscal service and certificate files use it. Decoding is strict: canonical
// padding, no white space, no foreign characters, unused bits zero.
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::fiscal {

std::string base64_encode(std::string_view bytes);
// URL-safe alphabet ("-", "_"), no padding.
std::string base64url_encode(std::string_view bytes);

std::optional<std::string> base64_decode(std::string_view text);
// URL-safe alphabet, no padding allowed.
std::optional<std::string> base64url_decode(std::string_view text);

// PEM text to DER: valid UTF-8; lines starting "-----" dropped, the rest joined and decoded
// strictly, so several certificates in one file do not decode as one.
std::optional<std::string> pem_to_der(std::string_view pem);

}  // namespace kestrova::fiscal
