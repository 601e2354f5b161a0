#pragma once
// The HTTP client of the online services: one GET per call with a fresh libcurl handle (no
// connection, cookie or session lives on), TLS verified against the system's roots plus the
// test CA of KESTROVA_EXTRA_CA_FILE, and time-outs in two phases: one until the answer's status
// and headers, then again for the body (or, for a download, for each read).
//
// Redirects are followed by the client itself, at most 10, and each new address must pass
// `allow` (the same rule as the first one), so a refused hop is never contacted.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "admin/web_url.h"
#include "json/result.h"

namespace kestrova::online {

using std::chrono::milliseconds;

struct HttpTimeouts {
    milliseconds request{0};  // until the headers, then again for the body
    milliseconds connect{0};  // 0: none of its own (bounded by `request`)
    bool per_read = false;    // the body's limit is per read, not for the whole body
};

struct HttpHead {
    long status = 0;
    std::optional<std::uint64_t> content_length;
};

// Why a fetch ended without the whole answer.
enum class FetchFailure {
    client,     // no HTTP client could be made
    transport,  // no answer: connection, TLS, time-out before the headers, refused redirect
    read,       // the body could not be read to its end (time-out, cut, too large)
    sink,       // the receiver refused (its own text)
};

struct FetchError {
    FetchFailure kind;
    std::string text;
};

struct HttpGet {
    WebUrl url;
    std::string accept;  // the Accept header; "" sends none of the program's own
    HttpTimeouts timeouts;
    // Whether a redirect target may be followed; its refusal text becomes the transport error.
    std::function<Result<void>(const WebUrl&)> allow;
    // Called once the final answer's headers are in; an error stops before any body is read.
    std::function<Result<void>(const HttpHead&)> on_head;
    // Called with the body as it arrives; an error stops the transfer.
    std::function<Result<void>(std::span<const char>)> on_data;
};

// Runs the request. The answer's head when the whole body was delivered to `on_data`.
std::expected<HttpHead, FetchError> http_fetch(const HttpGet& request);

struct HttpAnswer {
    long status = 0;
    std::string body;
};

// The whole answer held in memory, up to `cap` bytes; a longer body is a read failure.
inline constexpr std::size_t answer_cap = 1u << 20;
std::expected<HttpAnswer, FetchError> http_get_small(
    WebUrl url, std::string accept, HttpTimeouts timeouts,
    std::function<Result<void>(const WebUrl&)> allow, std::size_t cap = answer_cap);

// The standard reason phrase of a status ("Not Found"), "<unknown status code>" without one.
std::string status_text(long status);

}  // namespace kestrova::online
