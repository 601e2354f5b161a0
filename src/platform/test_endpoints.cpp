/*
 * Gates test service addresses behind one process-wide flag: until allow_test_endpoints sets it,
 * test_endpoint_base returns none whatever the environment holds. Once it is set, a value is kept
 * only if is_loopback_base accepts it, and trailing slashes are then removed.
 */
#include "platform/test_endpoints.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kestrova::platform {
namespace {

// Atomic, so that one thread can set it while others read it.
std::atomic<bool> allowed{false};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

void allow_test_endpoints() {
    allowed.store(true);
}

bool is_loopback_base(std::string_view url) {
    const std::string u = lower_ascii(url);
    std::string_view rest = u;
    if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
    } else if (rest.starts_with("https://")) {
        rest.remove_prefix(8);
    } else {
        return false;
    }
    // The authority ends at the path; user information would make the host ambiguous.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos || authority.empty()) return false;
    std::string_view host;
    std::string_view port;
    // In brackets only "::1" is accepted, and after the bracket only ":port" may follow, so
    // "[::1]x" is refused.
    if (authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
        }
        if (host != "::1") return false;
    } else {
        std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
        // The length check demands a label before ".localhost" (10 characters), so "a.localhost"
        // passes and ".localhost" is refused.
        if (host != "127.0.0.1" && host != "localhost" &&
            !(ends_with(host, ".localhost") && host.size() > 10))
            return false;
    }
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::string> test_endpoint_base(const char* env_name) {
    if (!allowed.load()) return std::nullopt;
    const char* v = std::getenv(env_name);
    if (!v || !*v) return std::nullopt;
    std::string base = v;
    if (!is_loopback_base(base)) {
        std::fprintf(stderr, "%s ignored: only http or https addresses on loopback are allowed\n",
                     env_name);
        return std::nullopt;
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace kestrova::platform
