/*
 * Registers the administration commands in the command table. Each entry gives a command name, how
 * it runs (locked on Core with a refresh flag, asynchronous, or free of Core) and its argument
 * keys with their types, in the order the handler takes them. Two handlers defined here hand a
 * folder or a web link to the system opener. The database commands are added last, by their own
 * function.
 */
#include "admin/admin_commands.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "admin/database_commands.h"
#include "admin/logo_files.h"
#include "admin/online_commands.h"
#include "admin/open_commands.h"
#include "admin/settings_commands.h"
#include "db/lookups.h"
#include "models/command_args.h"
#include "models/settings.h"
#include "platform/opener.h"

namespace kestrova {

namespace {

using Index = std::uint64_t;
using Size = std::uint32_t;
using Text = std::string;
using OptText = std::optional<std::string>;
using IdList = std::vector<std::int64_t>;

// The opener's outcome is returned only by the deferred work, so the command itself always answers
// "null", even when opening later fails.
Result<std::string> open_folder_command(Locked& c, const std::string& which) {
    std::filesystem::path folder = folder_for(c.core.data_dir, which);
    // A folder that cannot be made is still handed over; the opener then says what is wrong.
    std::error_code ec;
    // The error_code overload keeps a failure from throwing; ec is then ignored on purpose.
    std::filesystem::create_directories(folder, ec);
    // The opener may take a while to start; Core is not held meanwhile.
    c.then_unlocked([target = folder.string()]() -> Result<std::string> {
        if (auto r = platform::open_with_system(target); !r) return fail(r.error());
        return std::string("null");
    });
    return std::string("null");
}

// Runs without Core. Only an address that web_link accepts reaches the opener; a refusal returns
// web_link's error text unchanged.
Result<std::string> open_url_command(const ShellHandle&, const std::string& url) {
    auto link = web_link(url);
    if (!link) return fail(link.error());
    if (auto r = platform::open_with_system(*link); !r) return fail(r.error());
    return std::string("null");
}

}  // namespace

void add_admin_commands(CommandTable& t) {
    t.add(locked("settings_get", false, settings_get_command));
    // settings_save reads four keys: the settings record, the VAT rows, the ids of VAT rows to
    // delete and an index.
    t.add(locked("settings_save", true, settings_save_command, key<Settings>("settings"),
                 key<std::vector<db::VatClass>>("vat_rows"), key<IdList>("deleted_vat"),
                 key<Index>("default_index")));
    t.add(locked("logo_get", false, logo_get_command));
    t.add(locked("logo_save", true, logo_save_command, key<Text>("png_b64"), key<Text>("rgb_b64"),
                 key<Size>("width"), key<Size>("height")));
    t.add(locked("logo_remove", true, logo_remove_command));
    // The online services run as asynchronous commands, while update_skip only records a version
    // under the lock.
    t.add(async_cmd("update_check", update_check_command));
    t.add(async_cmd("update_install", update_install_command, key<Text>("url"),
                    key<Text>("version")));
    t.add(locked("update_skip", false, update_skip_command, key<Text>("version")));
    t.add(async_cmd("banner_html", banner_html_command));
    t.add(async_cmd("vies_lookup", vies_lookup_command, key<Text>("vat"), key<OptText>("country")));
    t.add(locked("open_folder", false, open_folder_command, key<Text>("which")));
    t.add(free_cmd("open_url", open_url_command, key<Text>("url")));
    // The database editor, SQL console and data reset join the same table through their own
    // registration.
    add_database_commands(t);
}

}  // namespace kestrova
