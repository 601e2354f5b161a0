#pragma once
// The stock state's commands: report_stock (the page's stock report) and stock_recalculate
// (the products screen's recalculation). Listed by add_backoffice_commands in its fixed order.
#include "core/command_table.h"

namespace kestrova {

Entry report_stock_entry();
Entry stock_recalculate_entry();

}  // namespace kestrova
