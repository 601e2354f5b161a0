#pragma once
// Small Unicode text helpers for labels shown to people.
#include <string>
#include <string_view>

namespace kestrova {

// The full upper-case mapping of `text` in the root locale: "ß" becomes "SS", "č" becomes "Č";
// never the process locale, so a Turkish locale cannot change "i".
std::string unicode_upper(std::string_view text);
// The full lower-case mapping of `text` in the root locale ("İ" becomes "i̇"); broken UTF-8
// becomes U+FFFD.
std::string unicode_lower(std::string_view text);

// The form in which product names and search texts are compared: Unicode compatibility
// normalisation with full case folding (NFKC_Casefold), so "ŠUMEČA" and "šumeča" agree, "ß" and
// "SS" agree, and a name typed with combining accents equals the precomposed one. Broken UTF-8
// becomes U+FFFD. ASCII text is only lowered, without a trip through ICU.
std::string search_fold(std::string_view text);

// The first code point of `text` as UTF-8 ("" for an empty text; U+FFFD for a broken sequence).
std::string first_code_point(std::string_view text);

}  // namespace kestrova
