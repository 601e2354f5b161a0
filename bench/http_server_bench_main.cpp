// Runs the LAN server for the load script: a display state with a 30-line cart and a database
// of 2,000 active products, on 127.0.0.1 and a free port. Prints "port token" on one line once
// it serves, then runs until its standard input closes.
//   --writer   also holds an exclusive write transaction for 1 s of every 2 s, to show product requests
//              waiting on a busy database.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "db/database.h"
#include "db/schema.h"
#include "server/server.h"
#include "support/temp_dir.h"

using namespace kestrova;

namespace {

Result<void> fill_products(const std::filesystem::path& file) {
    auto c = db::open(file);
    if (!c) return fail(c.error());
    if (auto r = db::setup_database(*c); !r) return r;
    if (auto r = db::execute_batch(*c, "DELETE FROM products; DELETE FROM categories;"); !r) return fail(r.error());
    auto tx = db::Transaction::begin(*c);
    if (!tx) return fail(tx.error());
    for (int i = 1; i <= 12; ++i) {
        char color[8];
        std::snprintf(color, sizeof color, "#%02x%02x%02x", 20 * i, 255 - 15 * i, 100 + 10 * i);
        if (auto r = db::execute(*c, "INSERT INTO categories(id, name, color, sort) VALUES (?1, ?2, ?3, ?1)",
                                 {i, "Category " + std::to_string(i), std::string(color)});
            !r)
            return fail(r.error());
    }
    for (int i = 1; i <= 2000; ++i) {
        std::string name = "Product " + std::to_string(i) + " \u010desen & \"sol\" 250g";
        std::string code = "383" + std::to_string(1000000000 + i);
        if (auto r = db::execute(*c,
                                 "INSERT INTO products(name, barcode, price, stock, low_stock, active, category_id) "
                                 "VALUES (?1, ?2, ?3, ?4, 10, 1, ?5)",
                                 {name, code, 99 + i * 37, i % 50, i % 13 ? std::optional<int>(i % 12 + 1) : std::nullopt});
            !r)
            return fail(r.error());
    }
    return tx->commit();
}

server::DisplayState cart_of_30_lines() {
    server::DisplayState s;
    s.version = 42;
    s.lang = "en";
    s.theme = "light";
    s.shop_name = "My Store";
    s.status = "cart";
    s.customer = "Walk-in Customer";
    for (int i = 1; i <= 30; ++i)
        s.items.push_back({i, "Product " + std::to_string(i) + " \u010desen 250g", i % 4 + 1, "\u20ac12.34",
                           "\u20ac" + std::to_string(12 * (i % 4 + 1)) + ".34"});
    s.item_count = 75;
    s.subtotal = s.total = "\u20ac1,234.56";
    s.discount = "\u20ac0.00";
    s.vat_label = "incl. VAT";
    s.vat = "\u20ac222.62";
    s.currency = "\u20ac";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    bool writer = argc > 1 && std::strcmp(argv[1], "--writer") == 0;
    kestrova::test::TempDir tmp;
    const auto dir = tmp.path();
    auto file = dir / "kestrova.sqlite3";
    if (auto r = fill_products(file); !r) {
        std::cerr << "cannot make the database: " << r.error() << "\n";
        return 1;
    }
    auto shared = server::make_server_shared(file, 0);
    server::publish_display_state(*shared.display, cart_of_30_lines());
    std::string token = *shared.work_token->read();
    auto web = server::start_web_server(shared.status, shared.state, 0, {.address = "127.0.0.1"});
    shared.state.reset();
    std::uint16_t port = web.wait_bound();
    if (!port) {
        std::cerr << server::read_server_status(*shared.status) << "\n";
        return 1;
    }

    std::atomic<bool> done{false};
    std::thread busy;
    if (writer) {
        busy = std::thread([&] {
            auto c = db::open(file);
            if (!c) return;
            while (!done) {
                // An exclusive lock keeps readers out, as a long write on the till would.
                if (db::execute_batch(*c, "BEGIN EXCLUSIVE; UPDATE products SET stock = stock + 1 WHERE id = 1;")) {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    (void)db::execute_batch(*c, "COMMIT;");
                }
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
    }

    std::cout << port << " " << token << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    done = true;
    if (busy.joinable()) busy.join();
    web.stop();
    return 0;
}
