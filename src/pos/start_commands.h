#pragma once
// boot and set_language: the page's start-up object and the switch of the UI language.
#include <string>
#include <string_view>

#include "core/core.h"

namespace kestrova {

// The start-up object: lang, languages, translations, thousands, decimal, currency,
// shop_name, version, theme. `translations` is the whole table while the UI is Slovenian.
std::string boot_json(const Core& core);

// The program's version, as boot reports it.
std::string_view program_version();

// Switches the UI language and the stored setting to "sl" or "en"; a failed save is ignored.
// Sets `changed`.
void set_language(Core& core, std::string_view code);

}  // namespace kestrova
