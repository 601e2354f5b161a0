/*
 * Passes Core's cached client slot, the live fiscal settings and a settings-save callback to the
 * shared cache loader.
 */
#include "pos/fiscal_client.h"

#include "db/settings_store.h"
#include "fiscal/client_cache.h"

namespace kestrova {

Result<std::shared_ptr<FiscalClient>> get_fiscal_client(Core& core) {
    return fiscal::fiscal_client_from_cache(
        core.fiscal.fiscal_client, core.settings.fiscal,
        [&core] { return db::save_settings(core.db, core.settings); });
}

}  // namespace kestrova
