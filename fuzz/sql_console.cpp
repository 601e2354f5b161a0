// The SQL console, as the db_sql command runs it, on the shop's seeded database held in memory
// and restored before every input. Afterwards no transaction may be open and the connection
// must be as the program keeps it (foreign keys on, nothing deferred, writable, busy timeout).
//
// Only what keeps the fuzzer itself sound is limited here, not the console: no other database
// files (ATTACH, VACUUM INTO), values up to 1 MB, and a statement is interrupted after a few
// million steps (an endless recursive query is the manager's to cancel, not a finding).
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "db/database.h"
#include "db/schema.h"
#include "db/sql_console.h"
#include "json/record.h"

using namespace kestrova;

namespace {

struct Seeded {
    db::Connection conn;
    std::vector<unsigned char> image;
};

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

int deny_files(void*, int action, const char*, const char*, const char*, const char*) {
    return action == SQLITE_ATTACH ? SQLITE_DENY : SQLITE_OK;
}

int step_budget(void* counter) {
    return ++*static_cast<int*>(counter) > 200;  // 200 calls of 10,000 steps each
}
int steps = 0;

Seeded& seeded() {
    static Seeded* s = [] {
        auto* out = new Seeded;
        const auto dir = std::filesystem::temp_directory_path() /
                         ("kestrova-fuzz-sql-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        auto conn = db::open(dir / "kestrova.sqlite3");
        if (!conn) finding("cannot open the seed database");
        if (auto r = db::setup_database(*conn); !r) finding("cannot seed the database");
        sqlite3_int64 n = 0;
        unsigned char* bytes = sqlite3_serialize(conn->raw(), "main", &n, 0);
        if (!bytes) finding("cannot serialise the seed database");
        out->image.assign(bytes, bytes + n);
        sqlite3_free(bytes);
        out->conn = std::move(*conn);
        std::filesystem::remove_all(dir);
        sqlite3* raw = out->conn.raw();
        sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, 1'000'000);
        sqlite3_progress_handler(raw, 10'000, step_budget, &steps);
        return out;
    }();
    return *s;
}

void restore(Seeded& s) {
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(s.image.size()));
    std::memcpy(copy, s.image.data(), s.image.size());
    const auto n = static_cast<sqlite3_int64>(s.image.size());
    // Restoring attaches the image itself, which the console's inputs may not.
    sqlite3_set_authorizer(s.conn.raw(), nullptr, nullptr);
    const int rc =
        sqlite3_deserialize(s.conn.raw(), "main", copy, n, n,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(s.conn.raw()));
        finding("cannot restore the seed database");
    }
    sqlite3_set_authorizer(s.conn.raw(), deny_files, nullptr);
}

std::int64_t pragma(db::Connection& c, const char* name) {
    auto v = db::query_value<std::int64_t>(c, std::string("PRAGMA ") + name, {});
    if (!v) finding(name);
    return *v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Seeded& s = seeded();
    restore(s);
    steps = 0;
    const std::string_view sql(reinterpret_cast<const char*>(data), size);

    // As db_sql runs it.
    auto kept = db::read_connection_settings(s.conn);
    auto run = db::run_console_sql(s.conn, sql);
    (void)db::restore_connection(s.conn, kept ? *kept : db::ConnectionSettings{"delete", 2});
    if (run.result) (void)json::to_json(*run.result);

    steps = 0;
    if (db::in_transaction(s.conn)) finding("a transaction is left open");
    if (pragma(s.conn, "foreign_keys") != 1) finding("foreign keys are off");
    if (pragma(s.conn, "defer_foreign_keys") != 0) finding("foreign keys are deferred");
    if (pragma(s.conn, "query_only") != 0) finding("the connection is read-only");
    if (pragma(s.conn, "busy_timeout") != db::busy_timeout_ms) finding("busy timeout changed");
    return 0;
}
