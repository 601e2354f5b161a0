/*
 * Decodes the Brotli-packed page files and bridge scripts linked into the program, building each
 * table once on first use, and looks files up by path with a linear search. unpack keeps only
 * records that decode to exactly their recorded raw size and tags each one with a MIME type from
 * its extension. A record that fails is reported on standard error and skipped. Page lookups turn
 * "/" into "/index.html"; bridge lookups match the name as given.
 */
#include "platform/page_files.h"

#include <brotli/decode.h>

#include <iostream>
#include <vector>

namespace kestrova::platform {

extern const PackedFile packed_page_files[];
extern const std::size_t packed_page_files_count;
extern const PackedFile packed_bridge_scripts[];
extern const std::size_t packed_bridge_scripts_count;

namespace {

// Output keeps the input order; a dropped record leaves no entry, so a later lookup for its path
// returns nullptr.
std::vector<PageFile> unpack(const PackedFile* files, std::size_t count) {
    std::vector<PageFile> out;
    for (std::size_t i = 0; i < count; ++i) {
        const PackedFile& f = files[i];
        // The buffer is sized to the recorded raw size and the decoder sets size to what it wrote,
        // so a stream that decodes short also counts as a failure and is never served cut off.
        std::string bytes(f.raw_size, '\0');
        std::size_t size = bytes.size();
        if (BrotliDecoderDecompress(f.size, f.data, &size,
                                    reinterpret_cast<std::uint8_t*>(bytes.data())) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            size != f.raw_size) {
            std::cerr << "embedded file " << f.path << " does not decode\n";
            continue;
        }
        out.push_back({f.path, mime_for(f.path), std::move(bytes)});
    }
    return out;
}

const std::vector<PageFile>& page_table() {
    // A function-local static is initialised once, on the first call, and never changed
    // afterwards, so pointers returned by the find functions stay valid for the rest of the
    // program.
    static const std::vector<PageFile> table = unpack(packed_page_files, packed_page_files_count);
    return table;
}

const std::vector<PageFile>& bridge_table() {
    static const std::vector<PageFile> table =
        unpack(packed_bridge_scripts, packed_bridge_scripts_count);
    return table;
}

bool ends_with(std::string_view s, std::string_view tail) {
    // The size check comes first so substr never gets a start past the end; "a.js" against ".json"
    // is false without reaching substr.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// Matching is case-sensitive and the first match wins, so "logo.PNG" falls through to
// application/octet-stream.
std::string mime_for(std::string_view name) {
    if (ends_with(name, ".html")) return "text/html; charset=utf-8";
    if (ends_with(name, ".js")) return "text/javascript; charset=utf-8";
    if (ends_with(name, ".css")) return "text/css; charset=utf-8";
    if (ends_with(name, ".png")) return "image/png";
    if (ends_with(name, ".svg")) return "image/svg+xml";
    if (ends_with(name, ".json")) return "application/json";
    return "application/octet-stream";
}

std::span<const PageFile> page_files() {
    return page_table();
}

const PageFile* find_page_file(std::string_view path) {
    // Only the exact path "/" is mapped; "/sub/" is searched as it stands and is not found.
    if (path == "/") path = "/index.html";
    for (const auto& f : page_table())
        if (f.path == path) return &f;
    return nullptr;
}

const PageFile* find_bridge_script(std::string_view name) {
    for (const auto& f : bridge_table())
        if (f.path == name) return &f;
    return nullptr;
}

}  // namespace kestrova::platform
