// The string writer appends unescaped runs at once; its bytes must stay those of the plain
// character-by-character rules, for every mix of ASCII, escapes, valid and broken UTF-8.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json/utf8.h"
#include "json/writer.h"

namespace {

// The rules written out one character at a time, as the reference.
std::string reference(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // One code point: its length from the lead byte, then the whole of it must be valid.
            std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
            // A sequence counts as valid when valid_utf8 returns it unchanged. "\xe2\x82" at the
            // end runs past the string, so its lead byte becomes U+FFFD and 0x82 is then replaced
            // on its own.
            if (n &&
                (i + n > s.size() || kestrova::json::valid_utf8(s.substr(i, n)) != s.substr(i, n)))
                n = 0;
            if (n) {
                out.append(s.substr(i, n));
                i += n;
            } else {
                out += "\xEF\xBF\xBD";
                ++i;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

}  // namespace

TEST(JsonStringRuns, SameBytesAsOneCharacterAtATime) {
    const std::string pieces[] = {"a",
                                  "Z",
                                  " ",
                                  "/",
                                  "\"",
                                  "\\",
                                  "\n",
                                  "\x01",
                                  "\x7f",
                                  "\xc4\x8d",
                                  "\xe2\x82\xac",
                                  "\xf0\x9f\x98\x80",
                                  "\xff",
                                  "\xc3",
                                  "\xed\xa0\x80",
                                  "\xe2\x82",
                                  "\x80",
                                  "\t"};
    // The fixed seed makes every run produce the same 5000 strings, so a reported round number can
    // be reproduced.
    std::mt19937 rng(15);
    for (int round = 0; round < 5000; ++round) {
        std::string s;
        // 0 to 23 pieces, so the empty string is tested too.
        int n = static_cast<int>(rng() % 24);
        for (int k = 0; k < n; ++k) s += pieces[rng() % std::size(pieces)];
        // The prefix checks that the writer appends and leaves existing content untouched.
        std::string out = "prefix";
        kestrova::json::write_string(out, s);
        ASSERT_EQ(out, "prefix" + reference(s))
            << "input of " << s.size() << " bytes, round " << round;
    }
}
