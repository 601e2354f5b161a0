#pragma once
// The cached fiscal client: the certificate file is read once, not per sale. The caller holds
// the lock that guards the cache and the settings for the whole call.
#include <functional>
#include <memory>

#include "fiscal/client.h"
#include "json/result.h"
#include "models/settings.h"

namespace kestrova::fiscal {

// The cached client, or a new one loaded from `settings` and cached. A new client whose
// certificate names a tax number fills a blank tax number setting, which is then saved with
// `save_settings` (a failed save is ignored; the setting stays changed). A failed load caches
// nothing and answers "Fiscal certificate: {0}" translated, with the error chain in place of {0}.
Result<std::shared_ptr<FiscalClient>> fiscal_client_from_cache(
    std::shared_ptr<FiscalClient>& cache, FiscalSettings& settings,
    const std::function<Result<void>()>& save_settings);

}  // namespace kestrova::fiscal
