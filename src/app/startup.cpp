#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "app/setup_hook.h"
#include "commands/dispatcher.h"
#include "core/lookup_lists.h"
#include "db/drafts.h"
#include "db/mail_import.h"
#include "db/schema.h"
#include "db/settings_store.h"
#include "i18n/i18n.h"
#include "models/settings.h"
#include "platform/data_dir.h"
#include "platform/lan_address.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "server/server.h"

namespace kestrova::app {

namespace fs = std::filesystem;

std::vector<fs::path> env_folders(const fs::path& data_dir, const std::optional<fs::path>& program,
                                  const std::optional<fs::path>& cwd) {
    std::vector<fs::path> folders{data_dir};
    if (program && program->has_parent_path()) folders.push_back(program->parent_path());
    if (cwd && cwd->has_parent_path() && cwd->parent_path() != *cwd)
        folders.push_back(cwd->parent_path());
    if (cwd) folders.push_back(*cwd);
    return folders;
}

Result<db::Connection> open_database(const fs::path& data_dir) {
    const fs::path file = data_dir / "kestrova.sqlite3";
    if (fs::path folder = file.parent_path(); !folder.empty()) {
        if (auto made = platform::create_private_directories(folder, folder); !made)
            return fail(made.error());
    }
    auto conn = db::open(file);
    if (!conn) return fail(conn.error());
    if (auto s = db::setup_database(*conn); !s) return fail(s.error());
    // Indexes of our own that keep receipt numbering and sale loading off full scans.
    if (auto s = db::ensure_query_indexes(*conn); !s) return fail(s.error());
    return std::move(*conn);
}

Result<Backend> start_backend(const StartupOptions& options) {
    // 1. Data folder, 2. the .env folders.
    const fs::path data_dir = platform::prepare_data_dir();
    const auto folders = env_folders(data_dir, platform::program_path(), platform::current_dir());

    // 3. Database.
    auto conn = open_database(data_dir);
    if (!conn) return fail(conn.error());

    // 4. Settings; unreadable settings give the defaults without a message.
    auto loaded = db::load_settings(*conn);
    Settings settings = loaded ? std::move(*loaded) : settings_default();

    // 5. One-time mail import.
    if (db::mail_import_wanted(settings)) {
        db::import_mail_settings(folders, *conn, settings, std::cerr);
    }

    // 6. UI language.
    set_ui_language(settings.language);

    // 7. What the LAN server shares, and its thread. The server reports its own failures in
    // the status text; start-up goes on without it.
    const std::uint16_t port = options.web_port.value_or(settings.web_port);
    auto shared = server::make_server_shared(data_dir / "kestrova.sqlite3", port);
    server::start_web_server(shared.status, std::move(shared.state), port);

    // 8. The address phones and displays use.
    const std::string server_url = platform::server_base_url(platform::lan_ipv4(), port);

    // 9. Core.
    auto cell = std::make_shared<CoreCell>();
    Core& core = cell->core;
    core.settings = std::move(settings);
    core.data_dir = data_dir;
    core.db = std::move(*conn);
    core.links.display = shared.display;
    core.links.server_status = shared.status;
    core.links.work_token = shared.work_token;
    core.links.server_url = server_url;
    // The page of the window listens a moment after the loop starts; what start-up queues
    // (a current seller that could not be saved) waits that long for it.
    core.toasts_wait_until = std::chrono::steady_clock::now() + startup_toast_wait;
    reload_lookup_lists(core);

    // 10. What the shell gets.
    Backend b;
    b.core = cell;
    b.setup = make_setup_hook(cell, std::move(shared.remote_rx));
    b.invoke = make_invoke_handler(cell);
    b.web_port = port;
    return b;
}

void end_process(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::quick_exit(code);
}

}  // namespace kestrova::app
