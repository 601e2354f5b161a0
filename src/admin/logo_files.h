#pragma once
// The shop logo in the data folder: logo.png for the settings screen's preview and logo.rgb,
// the raw pixels the PDF writers place ("KLOGO1", width and height as little-endian 32-bit
// numbers, then width × height × 3 bytes of red, green and blue, rows from the top).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_table.h"
#include "json/result.h"

namespace kestrova {

// The bytes of logo.rgb for these pixels.
std::string encode_logo_rgb(std::uint32_t width, std::uint32_t height, std::string_view pixels);

// Standard base64 with "=" padding, decoded strictly. The error is the decoder's own,
// untranslated: "Invalid symbol {byte}, offset {pos}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {pos}." or "Invalid padding".
Result<std::string> decode_logo_base64(std::string_view text);

// The decoded logo, checked: at most 320 × 320 pixels and exactly width × height × 3 bytes.
struct LogoUpload {
    std::string png;
    std::string rgb;  // the pixel block, without the header
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
Result<LogoUpload> decode_logo_upload(std::string_view png_b64, std::string_view rgb_b64,
                                      std::uint32_t width, std::uint32_t height);

// Writes logo.rgb, then logo.png, each replaced only by a complete new file.
Result<void> save_logo_files(const std::filesystem::path& data_dir, const LogoUpload& logo);

// "data:image/png;base64,…" of logo.png while logo.rgb is a valid logo, else nothing.
std::optional<std::string> logo_data_url(const std::filesystem::path& data_dir);

// Deletes both files. Whatever could not be deleted is the error ("" paths that were missing
// count as deleted).
Result<void> remove_logo_files(const std::filesystem::path& data_dir);

Result<std::string> logo_get_command(Locked& c);
Result<std::string> logo_save_command(Locked& c, std::string png_b64, std::string rgb_b64,
                                      std::uint32_t width, std::uint32_t height);
Result<std::string> logo_remove_command(Locked& c);

}  // namespace kestrova
