#pragma once
// The page's files, stored in the program compressed with Brotli and decoded once on first use.
// Both shells serve them from here; "/" serves "/index.html".
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::platform {

struct PageFile {
    std::string path;  // "/index.html"
    std::string mime;  // "text/html; charset=utf-8"
    std::string bytes;
};

// The five files of the page. A file that fails to decode is left out (and reported once on
// standard error), so a request for it is answered as not found.
std::span<const PageFile> page_files();

// The file for a request path (query and fragment already removed); nullptr when unknown.
const PageFile* find_page_file(std::string_view path);

// The shells' own bridge scripts, stored the same way: "bridge-webkit.js" and "bridge-http.js".
const PageFile* find_bridge_script(std::string_view name);

// MIME type from a file name's extension.
std::string mime_for(std::string_view name);

// What the build step writes: one record per file.
struct PackedFile {
    const char* path;
    const unsigned char* data;
    std::size_t size;
    std::size_t raw_size;
};

}  // namespace kestrova::platform
