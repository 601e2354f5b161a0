/*
 * Runs one fiscal action on settings that are still being edited. run_fiscal_action loads a fresh
 * client from those settings and settles the tax number. It then hands the client to one of three
 * helpers, which turn the service's answer, or the first failing step, into an ActionOutcome.
 * Errors from loading, building, signing, posting or the service's own error check are passed on
 * as the message text, so the toast shows that step's wording.
 */
#include "fiscal/actions.h"

#include <cstdint>
#include <optional>

#include "fiscal/client.h"
#include "fiscal/premise_request.h"
#include "fiscal/qr_data.h"
#include "fiscal/requests.h"
#include "fiscal/transport.h"
#include "i18n/i18n.h"

namespace kestrova::fiscal {

namespace {

// Every failing step returns through here, so ok is false and the message is that step's error
// text.
ActionOutcome failed(std::string msg) {
    return {std::move(msg), false};
}

// The report has three lines: the certificate subject, the tax number, and the validity end. The
// tax number is "?" when neither the settings nor the certificate give one.
ActionOutcome certificate_report(const FiscalClient& client, std::optional<std::uint32_t> tax) {
    std::string report = client.subject;
    report += '\n';
    report += tr("Tax number");
    report += ": ";
    report += tax ? std::to_string(*tax) : std::string("?");
    report += '\n';
    report += tr("Valid until");
    report += ": ";
    report += client.valid_until;
    return {std::move(report), true};
}

ActionOutcome echo(const FiscalClient& client) {
    auto answer = furs_post(client, "/echo", echo_request_body);
    if (!answer) return failed(std::move(answer.error().text));
    // Success needs an object with a string EchoResponse. Any other JSON, including an error
    // object, is reported as it came, marked unexpected.
    if (answer->is_object()) {
        const auto r = answer->find("EchoResponse");
        if (r != answer->end() && r->is_string())
            return {tr_fmt("FURS answered: {0}", {r->get_ref<const std::string&>()}), true};
    }
    return failed("unexpected answer: " + request_text(*answer));
}

ActionOutcome register_premise(const FiscalClient& client, const FiscalSettings& settings,
                               std::optional<std::uint32_t> tax, bool closing) {
    if (!tax) return failed(std::string(tr("Fiscal verification: taxpayer tax number is missing")));
    auto request = build_business_premise_request(settings, *tax, closing);
    if (!request) return failed(std::move(request.error()));
    // The request JSON is signed with the client's key and prepared header. The service receives
    // only the token, never the plain request.
    auto token = sign_jws(client, request_text(*request));
    if (!token) return failed(std::move(token.error()));
    auto answer = furs_post(client, "/invoices/register", token_body(*token));
    if (!answer) return failed(std::move(answer.error().text));
    // The service's own error object is turned into the failure message before the shape of a
    // successful answer is checked.
    if (auto checked = check_furs_error(*answer, "BusinessPremiseResponse"); !checked)
        return failed(std::move(checked.error()));
    // An answer without the response (a 400 with a JSON body) is not a registration.
    const auto response =
        answer->is_object() ? answer->find("BusinessPremiseResponse") : answer->end();
    if (response == answer->end() || !response->is_object())
        return failed("unexpected answer: " + request_text(*answer));
    return {tr_fmt("Business premise {0} registered with FURS", {settings.premise_id}), true};
}

}  // namespace

ActionOutcome run_fiscal_action(const FiscalSettings& settings, std::string_view action) {
    auto client = load_fiscal_client(settings);
    if (!client) return failed(std::move(client.error()));
    // The settings' tax number wins. When it is blank or does not parse, the number read from the
    // certificate subject is used, and that may be empty too.
    std::optional<std::uint32_t> tax = parse_tax_number(settings.tax_number);
    if (!tax) tax = (*client)->cert_tax_number;

    if (action == "cert") return certificate_report(**client, tax);
    if (action == "echo") return echo(**client);
    // Only "close" sets closing. Any text other than "cert", "echo" and "close" registers the
    // premise.
    return register_premise(**client, settings, tax, action == "close");
}

}  // namespace kestrova::fiscal
