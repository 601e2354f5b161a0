#pragma once
// Receipt printing from the page and after checkout: each print runs on a thread of its own,
// so a slow or silent printer never holds the till; the thread reports with one toast.
#include "core/command_table.h"
#include "db/sales.h"
#include "models/settings.h"

namespace kestrova {

// Starts the print thread of a stored sale's receipt (is_copy already decided) with the caller's
// copy of the settings. When no thread can be started the failure is queued as the toast.
void start_receipt_print(Locked& c, db::Sale sale, Settings settings);
// The same from code that holds Core without a command's frame (a fiscal send thread).
void start_receipt_print(Core& core, const CoreHandle& handle, const ShellHandle& app,
                         db::Sale sale, Settings settings);

// sale_receipt, receipt_test and receipt_printers, in the table's order.
void add_receipt_commands(CommandTable& table);

}  // namespace kestrova
