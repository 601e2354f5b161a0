#pragma once
// Refilling the lookup lists held in the shared state, setting the current seller and
// forgetting the cached fiscal client.
//
// These take the shared state by reference and use only these of its fields: `db`, `settings`,
// `vat_classes`, `categories`, `customers`, `sellers`, `customer_id`, `toasts` (elements with
// `msg` and `ok`), `changed` and `fiscal_client`. The caller holds the state lock; nothing here
// locks, and none of them publishes the view.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "db/lookups.h"
#include "db/settings_store.h"
#include "i18n/i18n.h"

namespace kestrova::db {

// Sets the current seller (in memory first, whatever the save does), saves the settings and
// marks the view changed; a failed save becomes the message "Save failed: {0}". The id is not
// checked against the seller list.
template <class Core>
void set_current_seller(Core& core, std::optional<std::int64_t> seller) {
    core.settings.current_seller = seller;
    if (auto saved = save_settings(core.db, core.settings); !saved) {
        typename decltype(core.toasts)::value_type toast{};
        toast.msg = tr_fmt("Save failed: {0}", {saved.error()});
        toast.ok = false;
        core.toasts.push_back(std::move(toast));
    }
    core.changed = true;
}

// Refills the customer list (on a failed query the old list stays) and drops the cart's
// customer when it is no longer a listed buyer. Nothing is saved.
template <class Core>
void reload_customers(Core& core) {
    if (auto list = load_customers(core.db)) core.customers = std::move(*list);
    if (core.customer_id && !lists_buyer(core.customers, *core.customer_id)) core.customer_id.reset();
}

// Refills the seller list (on a failed query the old list stays); a current seller that is
// no longer listed is cleared and the settings saved.
template <class Core>
void reload_sellers(Core& core) {
    if (auto list = load_sellers(core.db)) core.sellers = std::move(*list);
    if (core.settings.current_seller && !lists_seller(core.sellers, *core.settings.current_seller)) {
        set_current_seller(core, std::nullopt);
    }
}

// Refills all four lists; a failed VAT class or category query leaves that list empty.
template <class Core>
void reload_lookup_lists(Core& core) {
    auto vat = load_vat_classes(core.db);
    core.vat_classes = vat ? std::move(*vat) : std::vector<VatClass>{};
    auto categories = load_categories(core.db);
    core.categories = categories ? std::move(*categories) : std::vector<Category>{};
    reload_customers(core);
    reload_sellers(core);
}

// Forgets the cached fiscal client; the next fiscal operation loads it again.
template <class Core>
void drop_fiscal_client(Core& core) {
    core.fiscal_client.reset();
}

}  // namespace kestrova::db
