#pragma once
// The commands of the parts of the program not built yet, in the table's order: each function
// lists its block with `later` and moves into its module once that module is built (the fiscal
// and output commands), where its entries become real commands one line at a time.
#include "core/command_table.h"

namespace kestrova {

// Fiscal verification and receipts.
void add_output_commands(CommandTable& table);

}  // namespace kestrova
