#pragma once
// The report commands: `report_sales` (the sales report as JSON), `report_pdf` (a report written
// as PDF and opened) and `report_email` (a report written as PDF and e-mailed).
#include "core/command_table.h"

namespace kestrova {

void add_report_sales_command(CommandTable& table);    // report_sales
void add_report_output_commands(CommandTable& table);  // report_pdf, report_email

}  // namespace kestrova
