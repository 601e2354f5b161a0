#pragma once
// Administration: settings, logo, online services, opening folders and links, the database
// editor and the data reset.
#include "core/command_table.h"

namespace kestrova {

void add_admin_commands(CommandTable& table);

}  // namespace kestrova
