/*
 * Returns the cached fiscal client, or loads one, fills a blank tax number from its certificate
 * and caches it. A failed load leaves the cache empty, so the next call tries again.
 */
#include "fiscal/client_cache.h"

#include "i18n/i18n.h"
#include "i18n/white_space.h"

namespace kestrova::fiscal {

Result<std::shared_ptr<FiscalClient>> fiscal_client_from_cache(
    std::shared_ptr<FiscalClient>& cache, FiscalSettings& settings,
    const std::function<Result<void>()>& save_settings) {
    if (cache) return cache;
    auto loaded = load_fiscal_client(settings);
    if (!loaded) return fail(tr_fmt("Fiscal certificate: {0}", {loaded.error()}));
    const auto& client = *loaded;
    // A tax number that is only white space counts as blank; a non-blank one is never overwritten.
    if (trim_white_space(settings.tax_number).empty() && client->cert_tax_number) {
        settings.tax_number = std::to_string(*client->cert_tax_number);
        if (save_settings) (void)save_settings();
    }
    cache = client;
    return client;
}

}  // namespace kestrova::fiscal
