// The one-time import of mail settings from a `.env` file: the input is the file. What the
// import keeps must be what the settings store gives back (the password goes in encrypted).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "db/database.h"
#include "db/mail_import.h"
#include "db/schema.h"
#include "db/settings_store.h"

using namespace kestrova;

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The folder and open connection are kept across inputs, so each input runs against the database
// the earlier ones left.
struct Shop {
    std::filesystem::path dir;
    db::Connection conn;
};

// The Shop is built on the first call only and is never freed; the folder is removed at exit.
Shop& shop() {
    static Shop* s = [] {
        auto* out = new Shop;
        out->dir = std::filesystem::temp_directory_path() /
                   ("kestrova-fuzz-env-" + std::to_string(::getpid()));
        std::filesystem::remove_all(out->dir);
        std::filesystem::create_directories(out->dir);
        ::setenv("KESTROVA_SECRET_KEY_FILE", (out->dir / "secret.key").c_str(), 1);
        auto conn = db::open(out->dir / "kestrova.sqlite3");
        if (!conn) finding("cannot open the database");
        if (auto r = db::setup_database(*conn); !r) finding("cannot set up the database");
        out->conn = std::move(*conn);
        std::atexit([] { std::filesystem::remove_all(shop().dir); });
        return out;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The line reader is checked on the raw input first, with no database involved: no key or
    // value may span a line break.
    for (const auto& [key, value] : db::parse_env_lines(text))
        if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos)
            finding("a pair holds a line break");

    Shop& s = shop();
    {
        // Each input replaces the whole file. The block closes the stream so the bytes are on disk
        // before the import reads the folder.
        std::ofstream out(s.dir / ".env", std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    auto settings = db::load_settings(s.conn);
    if (!settings) finding("cannot load the settings");
    std::ostringstream log;
    const std::filesystem::path folders[] = {s.dir};
    // A false result means nothing was imported, so there is nothing to compare.
    if (!db::import_mail_settings(folders, s.conn, *settings, log)) return 0;
    if (settings->smtp.host.empty()) finding("import without a host");
    if (log.str().empty()) return 0;  // not saved: the values live in memory only
    auto stored = db::load_settings(s.conn);
    if (!stored) finding("settings unreadable after the import");
    // The settings are reloaded from the database and compared with the SMTP values the import
    // left in memory.
    if (!(stored->smtp == settings->smtp)) finding("stored mail settings differ from the import");
    return 0;
}
