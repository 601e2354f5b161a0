/*
 * Parses the work routes' query string by splitting it on '&' and '=' and decoding each part with
 * form_decode. Only the t and q fields are kept, and either one given twice is refused.
 * is_json_content_type checks a Content-Type value using its own trim and ASCII-only
 * case-insensitive compare.
 */
#include "server/work_query.h"

#include "json/utf8.h"

namespace kestrova::server {

namespace {

// -1 marks a non-hex character; form_decode checks both digits before it uses either.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Folds only A to Z; every other byte must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            // For example, "a%2Bb+c" decodes to "a+b c". A "%4" at the end, or "%zz", is copied as
            // it is, because the check needs two hex digits after the '%'.
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    // The decoded bytes may form invalid UTF-8, so the text goes through valid_utf8 only after
    // every escape has been applied.
    return json::valid_utf8(out);
}

Result<WorkQuery> extract_work_query(std::string_view query) {
    WorkQuery wq;
    bool have_t = false, have_q = false;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty pairs, such as the one in "a&&b" or after a trailing '&', are skipped.
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        // The key is decoded as well, so "%74=x" counts as t.
        std::string key = form_decode(pair.substr(0, eq));
        std::string_view raw_value =
            eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        if (key == "t" || key == "q") {
            bool& seen = key == "t" ? have_t : have_q;
            if (seen)
                return fail("Failed to deserialize query string: duplicate field `" + key + "`");
            seen = true;
            (key == "t" ? wq.t : wq.q) = form_decode(raw_value);
        }
    }
    return wq;
}

bool is_json_content_type(std::string_view content_type) {
    // Parameters after ';' are dropped, and spaces and tabs are trimmed: " application/JSON ;
    // charset=utf-8" gives "application/JSON".
    std::string_view essence = trim(content_type.substr(0, content_type.find(';')));
    auto slash = essence.find('/');
    if (slash == std::string_view::npos) return false;
    std::string_view type = essence.substr(0, slash);
    std::string_view subtype = essence.substr(slash + 1);
    if (!iequals(type, "application") || subtype.empty()) return false;
    if (iequals(subtype, "json")) return true;
    // The suffix needs at least one character before it, so "vnd.api+json" passes and a bare
    // "+json" does not.
    return subtype.size() > 5 && iequals(subtype.substr(subtype.size() - 5), "+json");
}

}  // namespace kestrova::server
