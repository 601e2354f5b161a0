// The EU VIES lookup of a VAT number: what is sent, and what of the answer is used.
#include <nlohmann/json.hpp>

#include "admin/online.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"

namespace kestrova::online {
namespace {

// These helpers are ASCII-only, so bytes outside ASCII never count as letters and are never
// upper-cased.
bool ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A text member that counts as given: a string that is neither empty nor "---" once trimmed.
std::optional<std::string> present(const nlohmann::json& answer, const char* name) {
    auto it = answer.find(name);
    // A member that is missing or not a string, such as a number or null, counts as not given.
    if (it == answer.end() || !it->is_string()) return std::nullopt;
    std::string_view text = trim_white_space(it->get_ref<const std::string&>());
    if (text.empty() || text == "---") return std::nullopt;
    return std::string(text);
}

}  // namespace

// Keeps only ASCII letters and digits, upper-cased: "si 12-345-678" becomes "SI12345678", which
// splits into country SI and number 12345678. A two-letter prefix wins over `country`. Without
// one, for example "12345678", the whole text is the number and the country is `country` when it
// is two letters ("de " gives DE), else SI.
ViesQuery vies_query(std::string_view vat, const std::optional<std::string>& country) {
    std::string cleaned;
    for (char c : vat)
        if (ascii_letter(c) || (c >= '0' && c <= '9')) cleaned += upper(c);
    ViesQuery q;
    if (cleaned.size() >= 3 && ascii_letter(cleaned[0]) && ascii_letter(cleaned[1])) {
        q.country = cleaned.substr(0, 2);
        q.number = cleaned.substr(2);
    } else {
        q.number = cleaned;
        std::string given(trim_white_space(country.value_or("")));
        for (char& c : given) c = upper(c);
        const bool two_letters =
            given.size() == 2 && ascii_letter(given[0]) && ascii_letter(given[1]);
        q.country = two_letters ? given : "SI";
    }
    if (q.country == "GR") q.country = "EL";  // the code VIES uses for Greece
    return q;
}

std::string vies_address(const Endpoints& where, const ViesQuery& q) {
    // Country and number hold only A–Z and 0–9 here, so they are put into the path without
    // encoding.
    return where.vies_base + "/taxation_customs/vies/rest-api/ms/" + q.country + "/vat/" + q.number;
}

Result<ViesResult> vies_request_blocking(const std::string& address, const ViesQuery& q,
                                         const HttpTimeouts& timeouts) {
    auto url = parse_web_url(address);
    if (!url) return fail(tr_fmt("VIES not reachable: {0}", {"invalid address " + address}));
    const std::string base_scheme = url->scheme;
    auto answer = http_get_small(
        *url, "application/json", timeouts, [base_scheme](const WebUrl& next) -> Result<void> {
            if (next.scheme == "https" || next.scheme == base_scheme) return ok();
            return fail("redirect to " + fetch_text(next) + " refused: not https");
        });
    if (!answer) {
        // Client-side failures are passed on as they are; every other failure is wrapped in the
        // "VIES not reachable" text.
        if (answer.error().kind == FetchFailure::client) return fail(answer.error().text);
        return fail(tr_fmt("VIES not reachable: {0}", {answer.error().text}));
    }
    // The status is not looked at: an error status with a JSON body reads like any answer.
    return read_vies_answer(answer->body, q);
}

Result<ViesResult> read_vies_answer(std::string_view body, const ViesQuery& q) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        return fail(tr_fmt("VIES not reachable: {0}",
                           {"error decoding response body: " + std::string(e.what())}));
    }
    ViesResult r;
    r.country = q.country;
    r.vat_number = q.country + q.number;
    // A JSON answer that is not an object leaves valid false, with the number built from the
    // query. valid is true only for a boolean isValid that is true. An answered vatNumber replaces
    // the number but keeps the query's country in front.
    if (value.is_object()) {
        auto valid = value.find("isValid");
        r.valid = valid != value.end() && valid->is_boolean() && valid->get<bool>();
        if (auto n = present(value, "vatNumber")) r.vat_number = q.country + *n;
        r.name = present(value, "name").value_or("");
        r.address = present(value, "address").value_or("");
        r.status = present(value, "userError").value_or("");
    }
    return r;
}

Result<ViesResult> vies_lookup(std::string_view vat, const std::optional<std::string>& country,
                               const Endpoints& where, const HttpTimeouts& timeouts) {
    const ViesQuery q = vies_query(vat, country);
    // The number is empty only when the input has no letters or digits at all, as with "--".
    if (q.number.empty()) return fail(std::string(tr("Enter a tax number")));
    return vies_request_blocking(vies_address(where, q), q, timeouts);
}

}  // namespace kestrova::online
