/*
 * Maps a folder name to its subfolder of the data directory, and checks that a link is a web link
 * before it is opened.
 */
#include "admin/open_commands.h"

#include <array>
#include <cctype>

#include "i18n/i18n.h"
#include "i18n/white_space.h"

namespace kestrova {

namespace {

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

// The match is exact and case-sensitive: "grn" gives data_dir/"grn", while "Reports", "" or any
// unknown name gives data_dir itself.
std::filesystem::path folder_for(const std::filesystem::path& data_dir, std::string_view which) {
    static constexpr std::array<std::string_view, 5> sub{"invoices", "grn", "writeoff", "reports",
                                                         "certs"};
    for (std::string_view s : sub)
        if (which == s) return data_dir / s;
    return data_dir;
}

Result<std::string> web_link(std::string_view url) {
    std::string_view link = trim_white_space(url);
    if (!starts_with_ascii_nocase(link, "https://") && !starts_with_ascii_nocase(link, "http://"))
        return fail(std::string(tr("Only web links can be opened")));
    return std::string(link);
}

}  // namespace kestrova
