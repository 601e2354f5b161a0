#pragma once
// Opening one of the program's folders in the file manager and a web link in the browser.
#include <filesystem>
#include <string>
#include <string_view>

#include "json/result.h"

namespace kestrova {

// The folder the page's folder key names: a sub-folder of the data folder for the known keys
// (compared exactly), the data folder itself for anything else.
std::filesystem::path folder_for(const std::filesystem::path& data_dir, std::string_view which);

// The link to hand to the browser: `url` trimmed of white space, which must start with
// "http://" or "https://" in any case; its own case is kept. Anything else fails with the
// translated "Only web links can be opened".
Result<std::string> web_link(std::string_view url);

}  // namespace kestrova
