#include "admin/database_commands.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/lookup_lists.h"
#include "core/refresh.h"
#include "db/products.h"
#include "db/settings_store.h"
#include "db/sql_console.h"
#include "db/table_editor.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "json/record.h"
#include "models/lists.h"
#include "platform/crash_points.h"
#include "platform/files.h"
#include "platform/private_files.h"

namespace kestrova {

namespace {

using I64 = std::int64_t;
using Text = std::string;
using Fields = std::vector<FieldIn>;
constexpr bool refresh = true;
constexpr bool no_refresh = false;

template <class T>
std::string to_json(const T& value) {
    std::string out;
    json::write_value(out, value);
    return out;
}

Result<std::string> db_tables_command(Locked& c) {
    auto tables = db::table_summaries(c.core.db);
    if (!tables) return fail(tables.error());
    return to_json(*tables);
}

Result<std::string> db_browse_command(Locked& c, Text table, Text filter, I64 page) {
    auto rows = db::browse_table(c.core.db, table, filter, page);
    if (!rows) return fail(rows.error());
    return to_json(*rows);
}

// A successful edit brings Core back in line; the refresh follows either way.
Result<std::string> after_edit(Locked& c, Result<void> done) {
    if (!done) return fail(done.error());
    reload_after_db_edit(c.core);
    return std::string("null");
}

Result<std::string> db_insert_row_command(Locked& c, Text table, Fields fields) {
    return after_edit(c, db::insert_row(c.core.db, table, fields));
}

Result<std::string> db_update_row_command(Locked& c, Text table, I64 rowid, Fields fields) {
    return after_edit(c, db::update_row(c.core.db, table, rowid, fields));
}

Result<std::string> db_delete_row_command(Locked& c, Text table, I64 rowid) {
    return after_edit(c, db::delete_row(c.core.db, table, rowid));
}

Result<std::string> db_sql_command(Locked& c, Text sql) {
    // The program's own journal and sync settings, to put back whatever the text does.
    auto kept = db::read_connection_settings(c.core.db);
    auto run = db::run_console_sql(c.core.db, sql);
    const bool rolled_back =
        db::restore_connection(c.core.db, kept ? *kept : db::ConnectionSettings{"delete", 2});
    if (run.may_have_changed || rolled_back) reload_after_db_edit(c.core);
    if (rolled_back) {
        std::string msg(
            tr("The SQL left a transaction open; it was rolled back. End BEGIN with "
               "COMMIT or ROLLBACK in the same text."));
        if (!run.result) msg = run.result.error() + "\n" + msg;
        return fail(std::move(msg));
    }
    if (!run.result) return fail(run.result.error());
    return to_json(*run.result);
}

// Sales the tax authority has not confirmed yet must keep their rows for the resend.
Result<bool> fiscal_work_open(Core& core) {
    if (!core.fiscal.fiscal_in_flight.empty() || !core.fiscal.pending_outputs.empty()) return true;
    auto pending = db::query_value<I64>(
        core.db, "SELECT EXISTS(SELECT 1 FROM sales WHERE fiscal_status = 'pending')", {});
    if (!pending) return fail(pending.error());
    return *pending != 0;
}

std::atomic<std::time_t> fixed_reset_time{0};

std::time_t reset_time() {
    const std::time_t fixed = fixed_reset_time.load();
    return fixed != 0 ? fixed : std::time(nullptr);
}

// Writes the copy under a temporary name and names it only when complete, never over a file.
Result<std::filesystem::path> write_backup(Core& core) {
    const std::filesystem::path folder = core.data_dir / "backups";
    auto backup_failed = [](const std::string& why) {
        return fail(tr_fmt("Backup failed: {0}", {why}));
    };
    if (auto made = platform::create_private_directories(folder, core.data_dir); !made)
        return backup_failed(made.error());
    const std::filesystem::path target = folder / reset_backup_name(reset_time());
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) return backup_failed("output file already exists");
    std::filesystem::path part = target;
    part += ".part";
    std::filesystem::remove(part, ec);  // an earlier copy cut short
    // Private from the start: VACUUM INTO fills the empty file it is given.
    if (auto made = platform::create_private_file(part); !made) return backup_failed(made.error());
    const std::string part_text = part.string();
    if (auto copied = db::execute(core.db, "VACUUM INTO ?1", {part_text}); !copied) {
        std::filesystem::remove(part, ec);
        return backup_failed(copied.error());
    }
    platform::crash_point("backup written");
    if (auto named = platform::rename_no_replace(part, target); !named) {
        std::filesystem::remove(part, ec);
        return backup_failed(named.error());
    }
    return target;
}

// The folders of documents that customers and suppliers already hold. A fresh start moves them
// into the backup's folder: numbering starts again, and the next documents must not be written
// over these.
constexpr std::array<std::string_view, 4> document_folders{"invoices", "grn", "writeoff",
                                                           "reports"};

struct MovedDocuments {
    std::filesystem::path folder;         // the backup's path without ".sqlite3"
    std::vector<std::string_view> moved;  // the document folders now inside it
    bool created = false;                 // whether this reset made `folder`
};

// Whether anything (a file, a folder, a link) has that name.
Result<bool> name_taken(const std::filesystem::path& p) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(p, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
    return std::filesystem::exists(st);
}

// Puts the moved folders back, the last one first. A folder that cannot go back stays whole in
// the backup's folder.
void put_documents_back(const std::filesystem::path& data_dir, const MovedDocuments& m) {
    bool all_back = true;
    for (auto it = m.moved.rbegin(); it != m.moved.rend(); ++it) {
        if (auto r = platform::rename_no_replace(m.folder / *it, data_dir / *it); !r) {
            all_back = false;
            std::fprintf(stderr, "kestrova: fresh start: %s stays in %s: %s\n",
                         std::string(*it).c_str(), m.folder.string().c_str(), r.error().c_str());
        }
    }
    std::error_code ec;
    if (all_back && m.created) std::filesystem::remove(m.folder, ec);  // empty again
}

// Renames each document folder whole into the backup's folder: one step per folder on the same
// file system, so whenever the process ends every file is either in its folder or in the
// backup's, and the backup's folder is complete and on disk before the database is cleared. A
// failure puts back what was moved.
Result<MovedDocuments> move_documents(const std::filesystem::path& data_dir,
                                      const std::filesystem::path& backup) {
    MovedDocuments m;
    m.folder = backup.parent_path() / backup.stem();
    auto failed = [&](const std::string& why) -> Result<MovedDocuments> {
        put_documents_back(data_dir, m);
        return fail(tr_fmt("Backup failed: {0}", {why}));
    };
    std::vector<std::string_view> present;
    for (std::string_view name : document_folders) {
        auto there = name_taken(data_dir / name);
        if (!there) return failed(std::string(name) + ": " + there.error());
        if (*there) present.push_back(name);
    }
    if (present.empty()) return m;
    // Never into something of that name that is there already (not even a folder).
    if (auto there = name_taken(m.folder); !there || *there)
        return failed(
            m.folder.string() + ": " +
            (there ? std::make_error_code(std::errc::file_exists).message() : there.error()));
    if (auto made = platform::create_private_directories(m.folder, m.folder); !made)
        return failed(made.error());
    m.created = true;
    for (std::string_view name : present) {
        if (auto r = platform::rename_no_replace(data_dir / name, m.folder / name); !r)
            return failed(std::string(name) + ": " + r.error());
        m.moved.push_back(name);
        platform::crash_point("document folder moved");
    }
    // The new names first, then the backup's folder in `backups`, then the old names gone.
    for (const auto& folder : {m.folder, m.folder.parent_path(), data_dir})
        if (auto synced = platform::sync_folder(folder); !synced)
            return failed(folder.string() + ": " + synced.error());
    return m;
}

struct ResetCounts {
    I64 sales = 0;
    I64 notes = 0;
};

Result<ResetCounts> delete_documents(db::Connection& conn) {
    return db::with_transaction(conn, [&]() -> Result<ResetCounts> {
        ResetCounts n;
        auto sales = db::query_value<I64>(conn, "SELECT COUNT(*) FROM sales", {});
        if (!sales) return fail(sales.error());
        auto notes = db::query_value<I64>(conn, "SELECT COUNT(*) FROM grn", {});
        if (!notes) return fail(notes.error());
        n.sales = *sales;
        n.notes = *notes;
        // Children before their parents: foreign keys are enforced.
        for (const char* sql :
             {"DELETE FROM invoice_items", "DELETE FROM invoices", "DELETE FROM sale_items",
              "DELETE FROM sales", "DELETE FROM grn_items", "DELETE FROM grn",
              "DELETE FROM writeoff_items", "DELETE FROM writeoff",
              "UPDATE products SET stock = 0"})
            if (auto done = db::execute(conn, sql, {}); !done) return fail(done.error());
        return n;
    });
}

Result<std::string> data_reset_command(Locked& c, Text confirm) {
    Core& core = c.core;
    const std::string_view word = tr("DELETE");
    if (trim_white_space(confirm) != word) return fail(tr_fmt("Type {0} to confirm", {word}));
    auto busy = fiscal_work_open(core);
    if (!busy) return fail(busy.error());
    if (*busy)
        return fail(
            std::string(tr("Fresh start is not possible while sales wait for FURS "
                           "confirmation")));
    auto backup = write_backup(core);
    if (!backup) return fail(backup.error());
    auto moved = move_documents(core.data_dir, *backup);
    if (!moved) return fail(moved.error());
    auto counts = delete_documents(core.db);
    if (!counts) {
        put_documents_back(core.data_dir, *moved);
        return fail(counts.error());
    }

    core.pos.cart.clear();
    core.pos.discount_cents = 0;
    core.pos.discount_pct.reset();
    core.pos.customer_id.reset();
    core.pos.last_sale.reset();
    core.pos.last_sale_at.reset();
    core.changed = true;
    const std::string path = backup->string();
    queue_toast(core,
                tr_fmt("Fresh start: {0} sales and {1} goods received notes deleted. Backup: {2}",
                       {counts->sales, counts->notes, path}),
                true);
    return to_json(path);
}

}  // namespace

void reload_after_db_edit(Core& core) {
    if (auto settings = db::load_settings(core.db)) {
        core.settings = std::move(*settings);
        set_ui_language(core.settings.language);
    }
    reload_lookup_lists(core);
    std::erase_if(core.pos.cart, [&](const auto& line) {
        auto product = db::load_product(core.db, line.product_id);
        return !product || !product->has_value();
    });
    core.changed = true;
}

std::string reset_backup_name(std::time_t now) {
    std::tm local{};
    char stamp[32] = "";
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return std::string("kestrova-before-reset-") + stamp + ".sqlite3";
}

void set_reset_time(std::time_t fixed) {
    fixed_reset_time.store(fixed);
}

void add_database_commands(CommandTable& t) {
    t.add(locked("db_tables", no_refresh, db_tables_command));
    t.add(locked("db_browse", no_refresh, db_browse_command, key<Text>("table"),
                 key<Text>("filter"), key<I64>("page")));
    t.add(locked("db_sql", refresh, db_sql_command, key<Text>("sql")));
    t.add(locked("db_insert_row", refresh, db_insert_row_command, key<Text>("table"),
                 key<Fields>("fields")));
    t.add(locked("db_update_row", refresh, db_update_row_command, key<Text>("table"),
                 key<I64>("rowid"), key<Fields>("fields")));
    t.add(locked("db_delete_row", refresh, db_delete_row_command, key<Text>("table"),
                 key<I64>("rowid")));
    t.add(locked("data_reset", refresh, data_reset_command, key<Text>("confirm")));
}

}  // namespace kestrova
