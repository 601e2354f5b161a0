#include "db/text.h"

#include <array>
#include <cstdint>

namespace kestrova::db {
namespace {

constexpr std::array<std::string_view, 25> white_space = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

}  // namespace

std::string_view trim_ws(std::string_view s) {
    for (bool cut = true; cut && !s.empty();) {
        cut = false;
        for (std::string_view ws : white_space) {
            if (s.starts_with(ws)) {
                s.remove_prefix(ws.size());
                cut = true;
                break;
            }
        }
    }
    for (bool cut = true; cut && !s.empty();) {
        cut = false;
        for (std::string_view ws : white_space) {
            if (s.ends_with(ws)) {
                s.remove_suffix(ws.size());
                cut = true;
                break;
            }
        }
    }
    return s;
}

std::int64_t sqlite_char_count(std::string_view s) {
    // SQLite steps over a lead byte (0xC0 and up) and the continuation bytes after it; any
    // other byte, a stray continuation byte included, is one character.
    std::int64_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        const auto c = static_cast<unsigned char>(s[i++]);
        if (c >= 0xC0) {
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return n;
}

}  // namespace kestrova::db
