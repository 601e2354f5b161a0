/*
 * Holds a fixed table of write-off reason keys and labels, searched linearly by exact key.
 */
#include "models/writeoff_reason.h"

#include <array>

namespace kestrova {

namespace {

constexpr std::array<WriteoffReason, 6> reasons = {{
    {"shrinkage", "Shrinkage"},
    {"spillage", "Spillage"},
    {"breakage", "Breakage"},
    {"defect", "Defect"},
    {"expiry", "Expiry date"},
    {"other", "Other"},
}};

}  // namespace

std::span<const WriteoffReason> writeoff_reasons() {
    return reasons;
}

bool is_writeoff_reason(std::string_view key) {
    for (const WriteoffReason& r : reasons)
        if (r.key == key) return true;
    return false;
}

std::string_view writeoff_reason_label(std::string_view key) {
    for (const WriteoffReason& r : reasons)
        if (r.key == key) return r.label;
    // Any unknown key, including "" or a key in another case, reads as "Other", the label of the
    // table's last entry.
    return "Other";
}

}  // namespace kestrova
