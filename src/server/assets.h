#pragma once
// The two LAN pages and the logo, embedded in the program at build time.
#include <string_view>

namespace kestrova::server::assets {

std::string_view display_page();  // the customer display, served at "/"
std::string_view work_page();     // the phone work screen, served at "/work"
std::string_view logo_png();      // 256 x 256 RGBA, served at "/logo.png" and "/favicon.ico"

}  // namespace kestrova::server::assets
