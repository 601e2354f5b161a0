#pragma once
// The fiscal section's actions on the settings as they are being edited: report the
// certificate, echo the service, register or close the business premise. Each loads a client
// of its own from the given settings, so nothing cached is used or changed.
#include <string>
#include <string_view>

#include "models/settings.h"

namespace kestrova::fiscal {

// The message an action ends with, shown to the shop as one toast.
struct ActionOutcome {
    std::string msg;
    bool ok = false;

    bool operator==(const ActionOutcome&) const = default;
};

// The request body of the connection test.
inline constexpr std::string_view echo_request_body = R"({"EchoRequest":"Kestrova"})";

// Runs `action` ("cert", "echo", "close"; any other text registers the premise) against the
// service of the settings' environment. Blocks on the network; never throws.
ActionOutcome run_fiscal_action(const FiscalSettings& settings, std::string_view action);

}  // namespace kestrova::fiscal
