#pragma once
// Signing and transport of fiscal requests: a JWS (RS256) posted as {"token": …}, the answer's
// token payload decoded, and every failure worded and sorted into "not reached" (resent later)
// or "rejected" (the service answered, but not usefully).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fiscal/client.h"
#include "json/result.h"

namespace kestrova::fiscal {

struct PostFailure {
    enum class Kind { NotReached, Rejected } kind = Kind::NotReached;
    std::string text;

    bool operator==(const PostFailure&) const = default;
};

// header_b64 "." base64url(payload) "." base64url(RS256 signature).
Result<std::string> sign_jws(const FiscalClient& client, std::string_view payload);

// {"token":"…"}
std::string token_body(std::string_view token);

// POSTs `body` to the client's base URL followed by `path` and reads the answer.
std::expected<nlohmann::json, PostFailure> furs_post(const FiscalClient& client,
                                                     std::string_view path, std::string_view body);

// The answer body as UTF-8 text: Latin-1 when its Content-Type says so, else UTF-8 with malformed
// bytes replaced.
std::string body_text(std::string_view body, std::string_view content_type);

// What `furs_post` makes of an answer that arrived (status and body as text).
std::expected<nlohmann::json, PostFailure> decode_furs_answer(long status, std::string_view body);

// "FURS {code}: {message}" when the answer's response object carries an Error.
Result<void> check_furs_error(const nlohmann::json& answer, std::string_view response_name);

// An error's message, then each cause from the outermost inwards whose message the text does not
// already hold, after " → ".
std::string error_chain_text(std::span<const std::string> chain);

// The hint for a failed connection ("\nHint: …"), or "" when none fits.
std::string_view connection_hint(std::string_view chain_text);

// "200 OK", "503 Service Unavailable", "599 <unknown status code>".
std::string http_status_text(long status);

// Base64url payload part of an answer token: trailing "=" removed, then decoded strictly.
inline constexpr std::string_view jws_payload_error_text = "JWS payload";

}  // namespace kestrova::fiscal
