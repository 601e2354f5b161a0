/*
 * Runs the GET client declared in online_http.h: each hop uses one libcurl easy handle driven by
 * its own multi handle, so the loop here can enforce the program's deadline. The header and body
 * callbacks write into a Hop record. on_header tracks each answer's status and Location, skips 1xx
 * heads, aborts on a redirect so the next address can be vetted, and for the final head calls
 * on_head and restarts the deadline for the body. on_body counts the bytes and hands them to
 * on_data. one_hop turns the outcome into a redirect target, a FetchError or success; http_fetch
 * loops over the hops, and http_get_small collects a capped body in memory.
 */
#include "admin/online_http.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "documents/mail/transport.h"

namespace kestrova::online {
namespace {

using Clock = std::chrono::steady_clock;
// http_fetch fails once hops reaches this after a redirect: hops 0 to 9 may each redirect, so ten
// redirects are followed and the request of hop 10 must be final.
constexpr int max_redirects = 10;

// call_once runs curl_global_init once per process, even when several jobs start at the same time.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Adds the roots of KESTROVA_EXTRA_CA_FILE to those libcurl already trusts; verification
// itself stays on.
CURLcode add_extra_roots(CURL*, void* ssl_ctx, void*) {
    // An unset or empty variable leaves the store as it is. An unreadable file fails the handshake
    // with CURLE_SSL_CACERT_BADFILE rather than being ignored. ERR_clear_error empties this
    // thread's OpenSSL error queue so a failed load leaves nothing queued for later calls.
    const char* file = std::getenv("KESTROVA_EXTRA_CA_FILE");
    if (!file || !*file) return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    const bool loaded = store && X509_STORE_load_file(store, file) == 1;
    ERR_clear_error();
    return loaded ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// Deleters for unique_ptr, so each libcurl object is freed on every return path of one_hop.
struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiFree {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistFree {
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

// What one hop of the request has seen so far.
struct Hop {
    // Points to the caller's HttpGet, which outlives the Hop; both exist only for one call of
    // one_hop.
    const HttpGet* request = nullptr;
    CURL* easy = nullptr;
    long status = 0;
    bool head_done = false;  // the final answer's headers are complete
    std::optional<std::string> location;
    std::optional<FetchError> stopped;  // why a callback stopped the transfer
    // Set for the head when the hop starts, set again once the final head is in, and with per_read
    // after each body chunk.
    Clock::time_point deadline;
    std::uint64_t received = 0;
};

// Only these codes count as redirects; any other status, 300 and 304 included, is treated as the
// final answer.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Strips line ends and blanks at the end and blanks at the start, so "Location:  /x\r\n" gives
// "/x" once the name is cut off.
std::string_view trim_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' ||
                             line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// The name must be given in lower case and be followed directly by ':'; "Location: /x" matches
// "location", but "Location : /x" does not.
bool header_is(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    // Each status line begins a new answer, so a Location seen with an earlier answer is dropped.
    // The status is read after the first space: "HTTP/1.1 302 Found" gives 302, and a line without
    // a space gives 0.
    if (line.starts_with("HTTP/")) {
        hop->location.reset();
        std::size_t sp = line.find(' ');
        hop->status =
            sp == std::string_view::npos ? 0 : std::strtol(line.data() + sp + 1, nullptr, 10);
        return n;
    }
    if (header_is(line, "location")) {
        // 9 is the length of "location:", so only the value is kept.
        hop->location = std::string(trim_line(line.substr(9)));
        return n;
    }
    // Any other non-blank header line is accepted and ignored.
    if (!trim_line(line).empty()) return n;
    // The blank line closes one answer's headers.
    if (hop->status >= 100 && hop->status < 200) return n;
    // Returning 0 makes libcurl abort the transfer. one_hop then finds head_done false with a
    // redirect status and a Location, and returns the next address before it looks at libcurl's
    // result.
    if (is_redirect(hop->status) && hop->location) return 0;  // followed by the caller
    hop->head_done = true;
    HttpHead head{hop->status, std::nullopt};
    // libcurl reports -1 when the length is unknown, and content_length then stays empty.
    curl_off_t length = -1;
    if (curl_easy_getinfo(hop->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0)
        head.content_length = static_cast<std::uint64_t>(length);
    if (hop->request->on_head) {
        if (auto r = hop->request->on_head(head); !r) {
            // Keeping the reason lets one_hop report the receiver's own text instead of libcurl's
            // abort error.
            hop->stopped = FetchError{FetchFailure::sink, r.error()};
            return 0;
        }
    }
    // The body gets its own time from here on.
    hop->deadline = Clock::now() + hop->request->timeouts.request;
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const std::size_t n = size * count;
    if (!hop->head_done) return n;  // the body of an answer that is not the final one
    hop->received += n;
    // With per_read each chunk pushes the deadline forward: with the installer's 600000 ms, a
    // download that keeps arriving never times out, but one that stalls for 600 s does. Without
    // it, the whole body must arrive within request, counted from the final head.
    if (hop->request->timeouts.per_read)
        hop->deadline = Clock::now() + hop->request->timeouts.request;
    if (hop->request->on_data) {
        if (auto r = hop->request->on_data(std::span<const char>(data, n)); !r) {
            hop->stopped = FetchError{FetchFailure::sink, r.error()};
            return 0;
        }
    }
    return n;
}

// errbuf holds libcurl's detailed message; its trailing line ends are dropped, and when it is
// empty the generic text for the code is used.
std::string client_text(CURLcode code, const char* errbuf) {
    std::string detail = errbuf;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    return detail.empty() ? std::string(curl_easy_strerror(code)) : detail;
}

// For example, 6000 ms with the head done and 1024 bytes gives "Operation timed out after 6000
// milliseconds with 1024 bytes received".
std::string timeout_text(milliseconds limit, bool head_done, std::uint64_t received) {
    return "Operation timed out after " + std::to_string(limit.count()) + " milliseconds " +
           (head_done ? "with " + std::to_string(received) + " bytes received"
                      : std::string("without an answer"));
}

// One request to one address; the redirect's address when the answer is a redirect.
std::expected<std::optional<std::string>, FetchError> one_hop(const HttpGet& request,
                                                              const std::string& address) {
    // Fresh handles for each hop, so no connection or state carries over between hops or calls.
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
    if (!easy || !multi)
        return std::unexpected(FetchError{FetchFailure::client, "cannot create an HTTP client"});
    CURL* e = easy.get();
    // libcurl writes into errbuf during the transfer, so it must stay alive until the loop below
    // has ended.
    char errbuf[CURL_ERROR_SIZE] = "";
    Hop hop;
    hop.request = &request;
    hop.easy = e;
    // The head's deadline starts before connecting, so the time spent connecting counts against
    // request.
    hop.deadline = Clock::now() + request.timeouts.request;
    std::unique_ptr<curl_slist, SlistFree> headers;
    // An empty accept adds no header of the program's own.
    if (!request.accept.empty()) {
        const std::string h = "Accept: " + request.accept;
        headers.reset(curl_slist_append(nullptr, h.c_str()));
    }
    curl_easy_setopt(e, CURLOPT_URL, address.c_str());
    // Only https and http are spoken. Automatic following is off so that redirects come back
    // through on_header and can be checked by allow.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Stops libcurl from using signals, which matters when it runs on worker threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &add_extra_roots);
    if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    // Zero sets no connect limit of the program's own.
    if (request.timeouts.connect.count() > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(request.timeouts.connect.count()));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024L);

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK)
        return std::unexpected(FetchError{FetchFailure::client, "cannot create an HTTP client"});
    CURLcode result = CURLE_OK;
    bool timed_out = false;
    // Drives the transfer: perform, stop when it is done or past the deadline, otherwise poll for
    // at most 100 ms so the deadline is checked at least that often. With 40 ms left the poll
    // waits 41 ms; the +1 keeps a wait under 1 ms from becoming 0.
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            // Only CURLMSG_DONE carries the transfer's final libcurl code.
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
                if (msg->msg == CURLMSG_DONE) result = msg->data.result;
            break;
        }
        const auto now = Clock::now();
        if (now >= hop.deadline) {
            timed_out = true;
            break;
        }
        const auto wait = std::chrono::duration_cast<milliseconds>(hop.deadline - now);
        curl_multi_poll(multi.get(), nullptr, 0,
                        static_cast<int>(std::min<long long>(wait.count() + 1, 100)), nullptr);
    }
    // Detaches the easy handle before the unique_ptrs free both handles.
    curl_multi_remove_handle(multi.get(), e);

    // The order of these checks matters. A refusal by the receiver and an abort on a redirect both
    // also show up as a libcurl error, so they must be handled before result is examined.
    if (hop.stopped) return std::unexpected(*hop.stopped);
    if (timed_out)
        return std::unexpected(
            FetchError{hop.head_done ? FetchFailure::read : FetchFailure::transport,
                       timeout_text(request.timeouts.request, hop.head_done, hop.received)});
    if (!hop.head_done && is_redirect(hop.status) && hop.location) {
        // Resolve the new address against this one.
        CURLU* u = curl_url();
        std::string next;
        if (u && curl_url_set(u, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_URL, hop.location->c_str(), CURLU_NON_SUPPORT_SCHEME) ==
                CURLUE_OK) {
            char* full = nullptr;
            if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full) {
                next = full;
                curl_free(full);
            }
        }
        if (u) curl_url_cleanup(u);
        if (next.empty())
            return std::unexpected(
                FetchError{FetchFailure::transport, "invalid redirect address " + *hop.location});
        return std::optional<std::string>(next);
    }
    if (result != CURLE_OK)
        return std::unexpected(
            FetchError{hop.head_done ? FetchFailure::read : FetchFailure::transport,
                       client_text(result, errbuf)});
    // The transfer ended without error but before the final headers were complete, for example
    // when the connection closed during the head.
    if (!hop.head_done) return std::unexpected(FetchError{FetchFailure::transport, "no answer"});
    return std::optional<std::string>();
}

}  // namespace

// Each hop wraps on_head to record the final head so it can be returned. A redirect address must
// parse as a WebUrl and pass allow before it is contacted.
std::expected<HttpHead, FetchError> http_fetch(const HttpGet& request) {
    global_init();
    std::string address = fetch_text(request.url);
    for (int hops = 0;; ++hops) {
        HttpHead head;
        HttpGet hop_request = request;
        // head is declared inside the loop, so a head recorded on an earlier hop never leaks into
        // a later one.
        hop_request.on_head = [&](const HttpHead& h) -> Result<void> {
            head = h;
            return request.on_head ? request.on_head(h) : ok();
        };
        auto r = one_hop(hop_request, address);
        if (!r) return std::unexpected(r.error());
        // An empty optional means this hop's answer was final and its body has been delivered.
        if (!*r) return head;
        if (hops >= max_redirects)
            return std::unexpected(FetchError{FetchFailure::transport, "too many redirects"});
        auto next = parse_web_url(**r);
        if (!next)
            return std::unexpected(
                FetchError{FetchFailure::transport, "redirect to " + **r + " refused"});
        if (request.allow) {
            if (auto ok_hop = request.allow(*next); !ok_hop)
                return std::unexpected(FetchError{FetchFailure::transport, ok_hop.error()});
        }
        address = fetch_text(*next);
    }
}

std::expected<HttpAnswer, FetchError> http_get_small(
    WebUrl url, std::string accept, HttpTimeouts timeouts,
    std::function<Result<void>(const WebUrl&)> allow, std::size_t cap) {
    HttpAnswer answer;
    HttpGet request{std::move(url), std::move(accept), timeouts, std::move(allow), {}, {}};
    bool too_big = false;
    request.on_data = [&](std::span<const char> data) -> Result<void> {
        // The size is checked before appending, so the body never grows past cap. A cap of 1048576
        // gives "answer larger than 1 MiB", and 1500 gives "answer larger than 1500 bytes".
        if (answer.body.size() + data.size() > cap) {
            too_big = true;
            return fail(cap % (1u << 20) == 0
                            ? "answer larger than " + std::to_string(cap >> 20) + " MiB"
                            : "answer larger than " + std::to_string(cap) + " bytes");
        }
        answer.body.append(data.data(), data.size());
        return ok();
    };
    auto head = http_fetch(request);
    if (!head) {
        FetchError e = head.error();
        // The cap's refusal arrives as a sink error and is reported as a read failure, as the
        // header promises.
        if (too_big) e.kind = FetchFailure::read;
        return std::unexpected(e);
    }
    // The status is passed on whatever its value; callers judge error statuses themselves.
    answer.status = head->status;
    return answer;
}

// For example, 404 gives "404 Not Found".
std::string status_text(long status) {
    return std::to_string(status) + " " + std::string(mail::http_reason_phrase(status));
}

}  // namespace kestrova::online
