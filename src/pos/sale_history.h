#pragma once
// The sales list and the output of a stored sale again (its PDF opened or e-mailed); a
// document made after the first output of a sale is marked as a copy.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/command_table.h"
#include "json/result.h"

namespace kestrova {

// The newest 500 sales as the history list's JSON.
Result<std::string> sales_list(Core& core);

Result<std::string> sale_pdf_command(Locked& c, std::int64_t id);
Result<std::string> sale_email_command(Locked& c, std::int64_t id, std::string to);

}  // namespace kestrova
