#pragma once
// The point-of-sale screen's commands: start-up and language, the view and the shelf, the
// cart, then checkout and the sale history.
#include "core/command_table.h"

namespace kestrova {

void add_pos_commands(CommandTable& table);

}  // namespace kestrova
