#include "db/text.h"

#include <cstdint>

namespace kestrova::db {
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
