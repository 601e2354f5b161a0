/*
 * Splits a printer command's output into names: invalid UTF-8 is replaced first, then each
 * LF-ended line loses a trailing CR and surrounding white space, and empty lines are dropped.
 */
#include "platform/printing.h"

#include "i18n/white_space.h"
#include "json/utf8.h"

namespace kestrova::platform {

std::vector<std::string> printer_names_from_output(std::string_view output) {
    std::string text = json::valid_utf8(output);
    std::vector<std::string> names;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        // A last line without LF gets npos, takes the rest and ends the loop.
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_white_space(line);
        if (!line.empty()) names.emplace_back(line);
    }
    return names;
}

}  // namespace kestrova::platform
