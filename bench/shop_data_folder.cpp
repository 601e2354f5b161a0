// Writes the storage benchmark's shop database into a data folder, so that the page benchmarks
// can start the test host on a shop-sized history: shop_data_folder <data folder>.
#include <cstdio>
#include <filesystem>

#include "db/database.h"
#include "db/schema.h"
#include "shop_database.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: shop_data_folder <data folder>\n");
        return 2;
    }
    const fs::path dir = argv[1];
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    auto c = kestrova::db::open(dir / "kestrova.sqlite3");
    if (!c) {
        std::fprintf(stderr, "%s\n", c.error().c_str());
        return 1;
    }
    auto made = kestrova::db::setup_database(*c);
    if (made) made = kestrova::bench::insert_shop(*c);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    return 0;
}
