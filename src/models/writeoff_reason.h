#pragma once
// The six reasons a write-off can give, in the order the page offers them, with their English
// labels (translated where they are shown or printed). A stored reason that is no key of the
// table reads as "other".
#include <span>
#include <string_view>

namespace kestrova {

struct WriteoffReason {
    std::string_view key;
    std::string_view label;
};

std::span<const WriteoffReason> writeoff_reasons();

// True only for one of the six keys exactly (same case, no blanks).
bool is_writeoff_reason(std::string_view key);

// The English label of the key; "Other" for any text that is no key.
std::string_view writeoff_reason_label(std::string_view key);

}  // namespace kestrova
