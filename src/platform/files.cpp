// The portable half of the file seam: which names are refused, and making folders.
#include "platform/files.h"

#include <system_error>

namespace kestrova::platform {

// Once any rule matches, bad stays set. An empty part breaks no rule and passes. "A/7" is refused
// for its '/'.
Result<void> check_file_name_part(std::string_view part) {
    bool bad = part == "." || part == "..";
    for (char ch : part) {
        // The cast keeps UTF-8 bytes from 0x80 up from turning negative, so they pass as allowed.
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F ||
            std::string_view("/\\:*?\"<>|").find(ch) != std::string_view::npos)
            bad = true;
    }
    if (bad)
        return fail(
            "Invalid file name: a number or date used in a file name may not contain / \\ : * ? \" "
            "< > | "
            "or control characters, nor be . or ..");
    return ok();
}

Result<void> create_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    // An existing folder gives no error; only a real failure fills ec.
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    return ok();
}

}  // namespace kestrova::platform
