#pragma once
// The fiscal client cached in Core: loaded at the first use after start-up or after a settings
// save, then shared by every sale and request until the next save drops it.
#include <memory>

#include "core/core.h"
#include "fiscal/client.h"
#include "json/result.h"

namespace kestrova {

// The cached client, or a new one loaded from the live fiscal settings and cached. A blank tax
// number setting is completed from the certificate and the settings saved (a failed save is
// ignored). A failed load caches nothing; its error reads "Fiscal certificate: {0}" translated.
// The caller holds the Core lock.
Result<std::shared_ptr<FiscalClient>> get_fiscal_client(Core& core);

}  // namespace kestrova
