/*
 * Builds the fiscal work on a sale that reads Core. prepare_fiscal_data checks the IDs, takes the
 * cached client, resolves the tax number, reserves the next number and computes the ZOI over it.
 * build_invoice_request reloads a stored sale and turns its fiscal data and VAT recap into a
 * request paired with that client. Both share taxpayer_tax_number and the cached client, and
 * return the first failing step's error unchanged.
 */
#include "pos/fiscal_sale.h"

#include <ctime>

#include "core/money.h"
#include "db/drafts.h"
#include "db/sales.h"
#include "fiscal/qr_data.h"
#include "fiscal/requests.h"
#include "fiscal/zoi.h"
#include "i18n/i18n.h"
#include "pos/fiscal_client.h"

namespace kestrova {

namespace {

// The settings' tax number, else the certificate's.
Result<std::uint32_t> taxpayer_tax_number(const FiscalSettings& settings,
                                          const FiscalClient& client) {
    // The settings' value wins whenever it parses; the certificate's number is only the fallback,
    // and with neither the sale fails.
    if (auto n = fiscal::parse_tax_number(settings.tax_number)) return *n;
    if (client.cert_tax_number) return *client.cert_tax_number;
    return fail(std::string(tr("Fiscal verification: taxpayer tax number is missing")));
}

}  // namespace

Result<FiscalData> prepare_fiscal_data(Core& core, std::int64_t total) {
    // Copied before the client loads; only the tax number is read again afterwards from the live
    // settings.
    const FiscalSettings settings = core.settings.fiscal;
    if (!fiscal::valid_fiscal_id(settings.premise_id) ||
        !fiscal::valid_fiscal_id(settings.device_id))
        return fail(std::string(
            tr("Fiscal verification: premise and device ID must be 1–20 letters or digits")));
    auto client = get_fiscal_client(core);
    if (!client) return fail(client.error());
    // The settings as they are now: loading the client may have filled a blank tax number.
    auto tax = taxpayer_tax_number(core.settings.fiscal, **client);
    if (!tax) return fail(tax.error());
    auto number = db::next_fiscal_number(core.db, settings.premise_id, settings.device_id,
                                         settings.production);
    if (!number) return fail(number.error());
    // One clock reading feeds both the ZOI input and the stored issue time, so the two always
    // agree.
    const std::time_t now = std::time(nullptr);
    const std::string input =
        fiscal::zoi_input(*tax, now, *number, settings.premise_id, settings.device_id, total);
    auto zoi = fiscal::compute_zoi((*client)->private_key.get(), input);
    if (!zoi) return fail(zoi.error());
    return FiscalData{settings.premise_id,
                      settings.device_id,
                      std::move(*zoi),
                      fiscal::local_time_text(now, "%Y-%m-%d %H:%M:%S"),
                      *number,
                      settings.production};
}

Result<InvoiceRequest> build_invoice_request(Core& core, std::int64_t sale_id,
                                             bool subsequent_submit) {
    auto client = get_fiscal_client(core);
    if (!client) return fail(client.error());
    auto sale = db::load_sale(core.db, sale_id);
    if (!sale) return fail(sale.error());
    auto tax = taxpayer_tax_number(core.settings.fiscal, **client);
    if (!tax) return fail(tax.error());
    // Checked after the client and tax number, so a sale without fiscal data still reports a
    // certificate or tax number problem first.
    if (!sale->fiscal) return fail("sale has no fiscal data");
    const auto recap = vat_recap(sale->items, sale->discount, sale->prices_incl);
    auto header = fiscal::furs_request_header();
    if (!header) return fail(header.error());
    auto request =
        fiscal::invoice_request_json(*sale, *tax, recap, subsequent_submit, std::move(*header));
    if (!request) return fail(request.error());
    return InvoiceRequest{std::move(*client), std::move(*request), sale->fiscal->premise,
                          sale->fiscal->device, sale->fiscal->number};
}

}  // namespace kestrova
