#pragma once
// A barcode scanner types its code as keys made a few milliseconds apart and then presses Enter.
// In a question box that Enter would answer OK, so the box reads when each key was made and lets
// a scanner's keys answer nothing. Only the keys' own times count (the X server's, in ms), not
// when they reach the program: a busy main loop takes a person's keys in bursts too.
#include <cstdint>

namespace kestrova::platform {

enum class KeyKind {
    character,  // types a printable character, a space included
    modifier,   // Shift and its kind: a scanner presses Shift for capitals
    enter,      // Return, KP_Enter, ISO_Enter
    other,      // Escape, Tab, arrows, a shortcut: types nothing
};

struct ScanPace {
    // A character made less than this after the one before is a scanner's.
    static constexpr std::uint32_t scanner_gap_ms = 35;
    // A scanner's code is at least this many such characters.
    static constexpr int code_length = 4;

    // Notes a key press made at `time` and says whether it must answer nothing: a character made
    // at a scanner's pace, or an Enter at that pace after a whole code. The first character of a
    // run passes, since nothing tells it from a person's yet.
    bool swallow(std::uint32_t time, KeyKind kind);

    // When the last character of the run (or the Enter that closed its code) was made, and how
    // many characters the run holds; 0 when none is running.
    std::uint32_t last = 0;
    int run = 0;
};

}  // namespace kestrova::platform
