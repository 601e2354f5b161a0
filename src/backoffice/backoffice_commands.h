#pragma once
// The back office's commands: products, categories, VAT classes, customers, sellers, stock
// documents, invoices and reports.
#include "core/command_table.h"

namespace kestrova {

void add_backoffice_commands(CommandTable& table);

}  // namespace kestrova
