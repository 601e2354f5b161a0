#pragma once
// Secrets kept at rest (the mail and certificate passwords): protected with a key that only
// the current user can read. On Linux: AES-256-GCM with a per-user key file outside the data
// folder; on Windows the system's data protection would sit behind the same two functions.
#include <filesystem>
#include <string>
#include <string_view>

#include "json/result.h"

namespace kestrova::platform {

// The mark that starts every protected value.
inline constexpr std::string_view protected_secret_mark = "enc1:";

// True when `stored` carries the mark (older files hold secrets in the clear).
bool is_protected_secret(std::string_view stored);

// The stored form of `clear`: the mark followed by the protected bytes. The empty text
// stays empty (there is nothing to hide and no key is needed).
Result<std::string> protect_secret(std::string_view clear);

// The clear text of a stored value. A value without the mark is returned as it is.
// Fails when the value was protected with another key or was changed.
Result<std::string> unprotect_secret(std::string_view stored);

// Linux: the key file. KESTROVA_SECRET_KEY_FILE when set (tests), else
// $XDG_CONFIG_HOME/kestrova/secret.key, else ~/.config/kestrova/secret.key.
// It is created on first use with mode 0600 in a folder of mode 0700.
Result<std::filesystem::path> secret_key_file();

}  // namespace kestrova::platform
