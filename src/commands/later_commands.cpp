/*
 * Adds the output commands to a table: the fiscal resend command, the fiscal action commands and
 * the receipt commands, in that order, through their own modules' add functions.
 */
#include "commands/later_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/lookups.h"
#include "models/documents.h"
#include "models/lists.h"
#include "models/product_in.h"
#include "models/settings.h"
#include "pos/fiscal_actions.h"
#include "pos/fiscal_send.h"
#include "pos/receipt_commands.h"

namespace kestrova {

namespace {

using I64 = std::int64_t;
using Index = std::uint64_t;
using Size = std::uint32_t;
using Text = std::string;
using OptText = std::optional<std::string>;
using OptI64 = std::optional<std::int64_t>;
using IdList = std::vector<std::int64_t>;
// Single-letter aliases for the three command modes, for writing table rows compactly.
constexpr auto L = CommandMode::locked;
constexpr auto F = CommandMode::free;
constexpr auto A = CommandMode::async;

}  // namespace

// The order of the calls fixes the order of these commands in the table.
void add_output_commands(CommandTable& t) {
    add_fiscal_resend_command(t);
    add_fiscal_action_commands(t);
    add_receipt_commands(t);
}

}  // namespace kestrova
