#pragma once
// The user's own folder for temporary files. Windows' temporary folder is per-user already; on
// Linux the system's is shared, so a private sub-folder is made in it.
#include <filesystem>
#include <optional>

namespace kestrova::platform {

// Linux: "kestrova-<uid>" in $TMPDIR (or /tmp), created with mode 0700; used only when it is a
// real folder (not a link) owned by this user and closed to others. None otherwise.
std::optional<std::filesystem::path> private_temp_dir();

}  // namespace kestrova::platform
