#pragma once
// Start-up: everything that must exist before the window opens, in this order: data folder,
// database (schema, migrations, seed), settings, one-time mail import, UI language, the objects
// shared with the LAN server and its thread, the LAN address, Core with its lookup lists, and
// the set-up hook and command handler handed to the shell.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/core.h"
#include "db/database.h"
#include "json/result.h"
#include "platform/shell.h"

namespace kestrova::app {

// How long toasts queued at start-up wait for a page that listens (see emit_pos_changed).
inline constexpr std::chrono::seconds startup_toast_wait{4};

struct StartupOptions {
    // The test host's --web-port: the LAN server listens here for this run only; the stored
    // web_port setting is neither used for the port nor changed.
    std::optional<std::uint16_t> web_port;
};

struct Backend {
    CoreHandle core;
    SetupHook setup;
    InvokeHandler invoke;
    std::uint16_t web_port = 0;
};

// The folders searched for a `.env` file: the data folder, the program's folder, the parent of
// the current folder and the current folder (the mail import reads them backwards).
std::vector<std::filesystem::path> env_folders(const std::filesystem::path& data_dir,
                                               const std::optional<std::filesystem::path>& program,
                                               const std::optional<std::filesystem::path>& cwd);

// Creates the database's folder, opens "kestrova.sqlite3" in it and brings it to the current
// schema; the error text is what follows "Failed to open database: ".
Result<db::Connection> open_database(const std::filesystem::path& data_dir);

// Runs start-up up to handing over to the shell. Fails only when the database cannot be opened.
Result<Backend> start_backend(const StartupOptions& options);

// Flushes standard streams and ends the process with `code` without running destructors:
// background threads keep using shared state until the very end.
[[noreturn]] void end_process(int code);

}  // namespace kestrova::app
