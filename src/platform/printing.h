#pragma once
// Raw printing: bytes sent unchanged, as one job, to a named printer or the system's default
// one, and the list of installed printers. The system's print service sits behind this: CUPS on
// Linux, the Windows spooler on Windows. Messages are worded by the caller from the fault.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform {

// The document name every job carries in the print queue.
inline constexpr std::string_view raw_job_name = "Kestrova receipt";

enum class PrintFault {
    no_default_printer,  // no printer named and no default one set
    cannot_open,         // the printer does not exist or cannot be reached
    refused,             // the printer took no job
    write_failed,        // the job did not take all of the bytes
};

struct PrintError {
    PrintFault fault = PrintFault::cannot_open;
    std::string printer;  // the name actually used (the default printer's when none was given)
    std::string cause;    // the print service's own reason, "" when the fault says it all
};

// Sends `data` as one raw job. `printer` is used as given (the caller trims it); an empty name
// means the default printer. Blocks until the print service has the whole job or has failed.
std::expected<void, PrintError> print_raw_job(std::string_view printer,
                                              std::span<const std::uint8_t> data);

// The default printer's name; none when no default is set or the print service cannot be asked.
std::optional<std::string> default_printer_name();

// The installed printers in the print service's order; empty when it cannot be asked.
std::vector<std::string> list_printer_names();

// A printer list printed one name a line (as the Windows printer command prints it): UTF-8 with
// invalid bytes replaced by U+FFFD, split at LF with a CR before it removed, each line trimmed
// of white space, empty lines dropped, order and duplicates kept.
std::vector<std::string> printer_names_from_output(std::string_view output);

}  // namespace kestrova::platform
