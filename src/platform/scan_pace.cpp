#include "platform/scan_pace.h"

namespace kestrova::platform {

bool ScanPace::swallow(std::uint32_t time, KeyKind kind) {
    // Unsigned: the X server's clock wraps after 49.7 days and the difference still holds across
    // the wrap; a key stamped before the one before comes out huge, as after a pause.
    const bool fast = run > 0 && time - last < scanner_gap_ms;
    switch (kind) {
        case KeyKind::modifier:
            return false;
        case KeyKind::character:
            run = fast ? run + 1 : 1;
            last = time;
            return run > 1;
        case KeyKind::enter:
            if (fast && run >= code_length) {
                // Still the scanner's burst: an Enter it sends twice (CR and LF) is swallowed too.
                last = time;
                return true;
            }
            run = 0;
            return false;
        case KeyKind::other:
            break;
    }
    run = 0;
    return false;
}

}  // namespace kestrova::platform
