#pragma once
// Finished receipt bytes onto the receipt printer, and the printers the settings screen offers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.h"

namespace kestrova::receipt {

// Sends the bytes unchanged as one raw job to `printer` (trimmed of white space), or to the
// default printer when it is blank. The error is one translated text naming the printer used,
// followed by the print service's reason when it has one to add.
Result<void> print_raw(std::string_view printer, std::span<const std::uint8_t> data);

// The error text of a blank printer setting without a default printer.
std::string no_default_printer_error();

struct PrinterList {
    std::vector<std::string> printers;
    std::optional<std::string> default_printer;
};

// The answer of the printer-list command: {"printers":[...],"default":name or null}.
std::string printer_list_json(const PrinterList& list);

// The blocking work of the printer-list command: the installed printers, then the default.
PrinterList list_printers_task();

}  // namespace kestrova::receipt
