#pragma once
// The program's own file and the current folder, as the system names them.
#include <filesystem>
#include <optional>

namespace kestrova::platform {

std::optional<std::filesystem::path> program_path();
std::optional<std::filesystem::path> current_dir();

}  // namespace kestrova::platform
