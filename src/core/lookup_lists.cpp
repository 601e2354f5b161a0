/*
 * Refreshes Core's lookup lists from the database and keeps the cart's customer and the current
 * seller pointing only at listed entries; clearing a seller goes through set_current_seller, which
 * also saves the settings and marks the view changed.
 */
#include "core/lookup_lists.h"

#include <utility>
#include <vector>

#include "core/refresh.h"
#include "db/lookups.h"
#include "db/settings_store.h"
#include "i18n/i18n.h"

namespace kestrova {

void set_current_seller(Core& core, std::optional<std::int64_t> seller) {
    core.settings.current_seller = seller;
    if (auto saved = db::save_settings(core.db, core.settings); !saved) {
        queue_toast(core, tr_fmt("Save failed: {0}", {saved.error()}), false);
    }
    // Set even after a failed save: the seller in memory changed anyway.
    core.changed = true;
}

void reload_customers(Core& core) {
    Lookups& lists = core.lookups;
    if (auto list = db::load_customers(core.db)) lists.customers = std::move(*list);
    auto& chosen = core.pos.customer_id;
    // Checked against whichever list is now held, which is the old one when the load failed.
    if (chosen && !db::lists_buyer(lists.customers, *chosen)) chosen.reset();
}

void reload_sellers(Core& core) {
    Lookups& lists = core.lookups;
    if (auto list = db::load_sellers(core.db)) lists.sellers = std::move(*list);
    const auto& current = core.settings.current_seller;
    if (current && !db::lists_seller(lists.sellers, *current))
        set_current_seller(core, std::nullopt);
}

void reload_lookup_lists(Core& core) {
    auto vat = db::load_vat_classes(core.db);
    core.lookups.vat_classes = vat ? std::move(*vat) : std::vector<VatClass>{};
    auto categories = db::load_categories(core.db);
    core.lookups.categories = categories ? std::move(*categories) : std::vector<Category>{};
    reload_customers(core);
    reload_sellers(core);
}

void drop_fiscal_client(Core& core) {
    // Only this reference is released; any copy of the shared pointer held elsewhere keeps the
    // client alive.
    core.fiscal.fiscal_client.reset();
}

}  // namespace kestrova
