/*
 * Drives the key pacing filter through a table of timed key sequences, checking which keys it
 * swallows as part of a scanned code and which it lets through as typing. Each sequence runs on a
 * fresh filter with times in 32-bit milliseconds, so the table also covers a wrapping clock and a
 * stamp earlier than the key before it.
 */
#include "platform/scan_pace.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace kestrova::platform;

namespace {

// Keys as "c0 s1 e10 o12": a character, Shift, Enter or another key, each with the ms it was
// made, counted from `base`; what each key did as '.' (passed) or 'x' (swallowed).
std::string run_keys(std::uint32_t base, const std::string& keys) {
    ScanPace pace;
    std::istringstream in(keys);
    std::string out, key;
    while (in >> key) {
        const KeyKind kind = key[0] == 'c'   ? KeyKind::character
                             : key[0] == 's' ? KeyKind::modifier
                             : key[0] == 'e' ? KeyKind::enter
                                             : KeyKind::other;
        // The sum is taken as long long and cut to 32 bits, so base 0xfffffff8 plus 8 wraps to 0,
        // and offset -10 from base 5000 gives 4990, earlier than the 5006 before it.
        const auto time = static_cast<std::uint32_t>(base + std::stoll(key.substr(1)));
        out += pace.swallow(time, kind) ? 'x' : '.';
    }
    return out;
}

}  // namespace

TEST(ScanPace, ScannersKeysAnswerNothing) {
    struct Case {
        const char* what;
        std::uint32_t base;
        const char* keys;
        const char* swallowed;
    };
    // In every case the first character passes and characters within 34 ms of the previous key are
    // swallowed. An Enter after three such characters passes while one after four is swallowed, so
    // in the pause case c50, 46 ms after c4, starts a new count of three and the Enter at 56
    // passes.
    const Case cases[] = {
        {"13 digits 2 ms apart, Enter 2 ms after the last", 5000,
         "c0 c2 c4 c6 c8 c10 c12 c14 c16 c18 c20 c22 c24 e26", ".xxxxxxxxxxxxx"},
        {"a person's Enter after a pause past a scanned code", 5000, "c0 c2 c4 c6 e300", ".xxx."},
        {"34 ms apart is a scanner's pace", 5000, "c0 c34 c68 c102 e136", ".xxxx"},
        {"35 ms apart is a person's", 5000, "c0 c34 c68 c102 e137 c172", ".xxx.."},
        {"three characters are no code", 5000, "c0 c2 c4 e6", ".xx."},
        {"four are", 5000, "c0 c2 c4 c6 e8", ".xxxx"},
        {"Shift for capitals inside a code", 5000, "c0 s1 c3 c5 s30 c33 e35", "..xx.xx"},
        {"a pause inside starts the count again", 5000, "c0 c2 c4 c50 c52 c54 e56", ".xx.xx."},
        {"a key that types nothing ends the code", 5000, "c0 c2 c4 c6 o8 e10", ".xxx.."},
        {"an Enter the scanner sends twice, then a person's", 5000, "c0 c2 c4 c6 e8 e10 e200",
         ".xxxxx."},
        {"a second code right after the first's Enter", 5000, "c0 c2 c4 c6 e8 c20 c22 e24",
         ".xxxxxxx"},
        {"a person typing", 5000, "c0 c120 c240 c300 e400", "....."},
        {"an Enter alone", 5000, "e0 e5", ".."},
        {"a code across the clock's wrap", 0xfffffff8u, "c0 c4 c8 c12 e16", ".xxxx"},
        {"a key stamped before the one before is as after a pause", 5000, "c0 c2 c4 c6 e-10",
         ".xxx."},
    };
    for (const Case& c : cases) EXPECT_EQ(run_keys(c.base, c.keys), c.swallowed) << c.what;
}
