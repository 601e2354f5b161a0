#pragma once
// The commands of the parts of the program not built yet, in the table's order: each function
// lists its block with `later` and moves into its module once that module is built (the fiscal
// and output commands, administration), where its entries become real
// commands one line at a time.
#include "core/command_table.h"

namespace kestrova {

// Fiscal verification, receipts and the test e-mail.
void add_output_commands(CommandTable& table);

// Settings, logo, online services, opening folders and links, the database editor and reset.
void add_admin_commands(CommandTable& table);

}  // namespace kestrova
