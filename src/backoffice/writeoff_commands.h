#pragma once
// The write-off screen's ten commands (wo_reasons … wo_email), added in the table's order by
// add_backoffice_commands.
#include "core/command_table.h"

namespace kestrova {

void add_writeoff_commands(CommandTable& table);

}  // namespace kestrova
