/*
 * Turns a platform print job's outcome into one translated error text, and gathers and serialises
 * the printer list for the settings screen. Success passes straight through; only failure does
 * work, choosing a message by fault kind and appending the service's cause.
 */
#include "documents/receipt/print_raw.h"

#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "json/writer.h"
#include "platform/printing.h"

namespace kestrova::receipt {

std::string no_default_printer_error() {
    return std::string(tr("No default printer is set in Windows"));
}

// Only the name is trimmed here; a blank name is passed on, and the platform call reports
// no_default_printer when no default exists.
Result<void> print_raw(std::string_view printer, std::span<const std::uint8_t> data) {
    auto sent = platform::print_raw_job(trim_white_space(printer), data);
    if (sent) return ok();
    const auto& e = sent.error();
    std::string text;
    switch (e.fault) {
        case platform::PrintFault::no_default_printer:
            text = no_default_printer_error();
            break;
        case platform::PrintFault::cannot_open:
            text = tr_fmt("Cannot open printer '{0}'", {e.printer});
            break;
        case platform::PrintFault::refused:
            text = tr_fmt("Printer '{0}' refused the print job", {e.printer});
            break;
        case platform::PrintFault::write_failed:
            text = tr_fmt("Printing to '{0}' failed", {e.printer});
            break;
    }
    // The print service's own reason (an unreachable server, a stopped queue) follows as a cause.
    if (!e.cause.empty()) text += ": " + e.cause;
    return fail(std::move(text));
}

std::string printer_list_json(const PrinterList& list) {
    json::JsonOut o;
    o.begin_object();
    o.key("printers");
    o.begin_array();
    for (const auto& name : list.printers) o.value(name);
    o.end_array();
    o.key("default");
    // A missing default becomes JSON null rather than an empty string, so a reader can tell no
    // default apart from a name.
    if (list.default_printer)
        o.value(*list.default_printer);
    else
        o.null();
    o.end_object();
    return std::move(o.out);
}

PrinterList list_printers_task() {
    PrinterList list;
    list.printers = platform::list_printer_names();
    list.default_printer = platform::default_printer_name();
    return list;
}

}  // namespace kestrova::receipt
