#pragma once
// Refilling the lookup lists held in Core, setting the current seller and forgetting the
// cached fiscal client. The caller holds the Core lock; nothing here locks, and none of them
// runs the refresh.
#include <cstdint>
#include <optional>

#include "core/core.h"

namespace kestrova {

// Sets the current seller (in memory first, whatever the save does), saves the settings and
// marks the view changed; a failed save becomes the message "Save failed: {0}". The id is not
// checked against the seller list.
void set_current_seller(Core& core, std::optional<std::int64_t> seller);

// Refills the customer list (on a failed query the old list stays) and drops the cart's
// customer when it is no longer a listed buyer. Nothing is saved.
void reload_customers(Core& core);

// Refills the seller list (on a failed query the old list stays); a current seller that is
// no longer listed is cleared and the settings saved.
void reload_sellers(Core& core);

// Refills all four lists; a failed VAT class or category query leaves that list empty.
void reload_lookup_lists(Core& core);

// Forgets the cached fiscal client; the next fiscal operation loads it again.
void drop_fiscal_client(Core& core);

}  // namespace kestrova
