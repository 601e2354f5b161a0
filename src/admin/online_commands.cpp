/*
 * Runs the page's online commands on top of the blocking jobs in online.h. Each command copies
 * what it needs from Core under lock_core for a moment, drops the lock and only then waits on the
 * network. The time-outs live in one process-wide store behind a mutex and are copied out for each
 * request, so set_online_timeouts never changes a request already running. update_install admits
 * one download at a time through an atomic flag and, once the installer has started, schedules the
 * program's exit on a detached thread. Failed update checks and banner fetches answer "null",
 * while VIES and installer failures come back as errors.
 */
#include "admin/online_commands.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "db/settings_store.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "platform/installer.h"
#include "platform/threads.h"

namespace kestrova {
namespace {

// Guards timeouts_store; readers take a copy, so the lock is held only while the struct is copied.
std::mutex timeouts_mutex;
// Function-local static: built on first use with the defaults of online::Timeouts.
online::Timeouts& timeouts_store() {
    static online::Timeouts t;
    return t;
}

// One installer download at a time: a second one would write the same temporary file.
std::atomic<bool> downloading{false};

// Error text for a command called without a Core handle; the command name is inserted as given.
std::string not_registered(std::string_view command) {
    return "state not registered for field `state` of command `" + std::string(command) + "`";
}

}  // namespace

online::Timeouts online_timeouts() {
    std::lock_guard lock(timeouts_mutex);
    return timeouts_store();
}

void set_online_timeouts(const online::Timeouts& timeouts) {
    std::lock_guard lock(timeouts_mutex);
    timeouts_store() = timeouts;
}

// Every failure, including a thrown exception, answers "null", the same as "no update offered", so
// the page sees no difference between them.
Result<std::string> update_check_command(const CoreHandle& core, const ShellHandle&) {
    if (!core) return fail(not_registered("update_check"));
    std::string skipped;
    {
        // A poisoned lock only means no version is skipped.
        auto g = lock_core(*core);
        if (g) skipped = (*g)->settings.skip_version;
    }
    try {
        // The endpoints are read once and passed to both the address and the fetch, so both work
        // from the same values.
        const auto where = online::endpoints();
        auto info = online::fetch_update_info_blocking(
            online::update_address(where, online::language_value()), skipped, online::app_version(),
            where, online_timeouts().update);
        return info ? json::to_json(*info) : std::string("null");
    } catch (...) {
        return std::string("null");
    }
}

// Runs with Core already locked. The trimmed text is what the update check compares byte for byte,
// so "  1.2 " skips the offer "1.2".
Result<std::string> update_skip_command(Locked& c, const std::string& version) {
    c.core.settings.skip_version = std::string(trim_white_space(version));
    // The value stays in Core even when it cannot be stored, so this run honours it.
    if (auto r = db::save_settings(c.core.db, c.core.settings); !r) return fail(r.error());
    return std::string("null");
}

Result<std::string> update_install_command(const CoreHandle& core, const ShellHandle& app,
                                           const std::string& url, const std::string& version) {
    if (!core) return fail(not_registered("update_install"));
    const auto where = online::endpoints();
    // The address is vetted before the flag is taken, so a refused URL never holds up another
    // download.
    auto checked = online::check_installer_address(url, where);
    if (!checked) return fail(checked.error());
    bool idle = false;
    // Switches the flag from false to true only while it is false; a second caller finds it true
    // and fails, leaving the flag to the running download.
    if (!downloading.compare_exchange_strong(idle, true))
        return fail(std::string(tr("A download is already running")));
    // The destructor clears the flag on every return below, including errors and caught
    // exceptions.
    struct Done {
        ~Done() { downloading.store(false); }
    } done;

    std::filesystem::path data_dir;
    {
        auto g = lock_core(*core);
        if (!g) return fail(g.error());
        data_dir = (*g)->data_dir;
    }
    const std::filesystem::path folder = data_dir / "updates";
    std::error_code ec;
    // An already existing folder is not an error for create_directories.
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    // The version text reaches the file name only after installer_file_name has filtered it.
    const std::filesystem::path installer = folder / online::installer_file_name(version);

    Result<std::filesystem::path> file;
    // A thrown exception becomes the reply text instead of leaving the command.
    try {
        file = online::download_installer_blocking(*checked, installer, app, where,
                                                   online_timeouts().installer);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (!file) return fail(file.error());
    if (auto r = platform::start_installer(*file); !r)
        return fail(tr_fmt("Cannot start the installer: {0}", {r.error()}));
    // The page gets its answer first; the program closes a moment later so the installer can
    // replace it.
    auto quit = platform::spawn_detached("quit-after-inst", platform::default_stack, [app] {
        std::this_thread::sleep_for(quit_after_installer_delay);
        app.request_exit(0);
    });
    // A failed spawn is only logged; the command still answers "null" because the installer is
    // already running.
    if (!quit)
        std::fprintf(stderr, "Kestrova: cannot schedule the exit: %s\n", quit.error().c_str());
    return std::string("null");
}

Result<std::string> banner_html_command(const CoreHandle&, const ShellHandle&) {
    try {
        // As with the update check, nothing found or an exception both answer "null".
        auto banner = online::fetch_banner_blocking(online::endpoints(), online_timeouts().banner);
        return banner ? json::to_json(*banner) : std::string("null");
    } catch (...) {
        return std::string("null");
    }
}

Result<std::string> vies_lookup_command(const CoreHandle&, const ShellHandle&,
                                        const std::string& vat,
                                        const std::optional<std::string>& country) {
    try {
        // Unlike the update check and the banner, a failed lookup goes back to the page as an
        // error.
        auto r = online::vies_lookup(vat, country, online::endpoints(), online_timeouts().vies);
        if (!r) return fail(r.error());
        return json::to_json(*r);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace kestrova
