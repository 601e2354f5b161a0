#pragma once
// The invoice commands of the back office.
#include "core/command_table.h"

namespace kestrova {

// invoice_list, invoice_new, invoice_get, invoice_line_for, invoice_save, invoice_issue and
// invoice_delete, in the command table's order.
void add_invoice_commands(CommandTable& table);

}  // namespace kestrova
