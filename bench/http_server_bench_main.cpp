// Runs the LAN server for the load script: a display state with a 30-line cart and a database
// of 2,000 active products with the program's own indexes, on 127.0.0.1 and a free port. Prints
// "port token" on one line once it serves, then runs until its standard input closes.
//   --writer   also holds an exclusive write transaction for 1 s of every 2 s, to show
//              product requests waiting on a busy database.
//   --fresh    serves nothing: times a fresh product answer (no kept answer) against a bare
//              program's query and string append over the same rows, and prints both; exits 1
//              when the two answers are not the same bytes.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "db/drafts.h"
#include "db/schema.h"
#include "server/server.h"
#include "server/work_products.h"
#include "support/temp_dir.h"

using namespace kestrova;

namespace {

Result<void> fill_products(const std::filesystem::path& file) {
    auto c = db::open(file);
    if (!c) return fail(c.error());
    if (auto r = db::setup_database(*c); !r) return r;
    // The indexes start-up creates, so the product query runs as in the program.
    if (auto r = db::ensure_query_indexes(*c); !r) return r;
    if (auto r = db::execute_batch(*c, "DELETE FROM products; DELETE FROM categories;"); !r)
        return fail(r.error());
    auto tx = db::Transaction::begin(*c);
    if (!tx) return fail(tx.error());
    for (int i = 1; i <= 12; ++i) {
        char color[8];
        std::snprintf(color, sizeof color, "#%02x%02x%02x", 20 * i, 255 - 15 * i, 100 + 10 * i);
        if (auto r = db::execute(
                *c, "INSERT INTO categories(id, name, color, sort) VALUES (?1, ?2, ?3, ?1)",
                {i, "Category " + std::to_string(i), std::string(color)});
            !r)
            return fail(r.error());
    }
    for (int i = 1; i <= 2000; ++i) {
        std::string name = "Product " + std::to_string(i) + " \u010desen & \"sol\" 250g";
        std::string code = "383" + std::to_string(1000000000 + i);
        if (auto r = db::execute(
                *c,
                "INSERT INTO products(name, barcode, price, stock, low_stock, active, category_id) "
                "VALUES (?1, ?2, ?3, ?4, 10, 1, ?5)",
                {name, code, 99 + i * 37, i % 50,
                 i % 13 ? std::optional<int>(i % 12 + 1) : std::nullopt});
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
        s.items.push_back({i, "Product " + std::to_string(i) + " \u010desen 250g", i % 4 + 1,
                           "\u20ac12.34", "\u20ac" + std::to_string(12 * (i % 4 + 1)) + ".34"});
    s.item_count = 75;
    s.subtotal = s.total = "\u20ac1,234.56";
    s.discount = "\u20ac0.00";
    s.vat_label = "incl. VAT";
    s.vat = "\u20ac222.62";
    s.currency = "\u20ac";
    return s;
}

// What a bare program would write for the same answer, by hand: prepare, step, append. It
// escapes and formats as the program's answer does (English money forms, stored colours), so
// the two answers are the same bytes and the times compare like for like.
void bare_json_string(std::string& out, const unsigned char* text, int size) {
    out += '"';
    for (int i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void bare_integer(std::string& out, std::int64_t value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// "1,234.56": thousands grouped by commas, two decimals.
void bare_money(std::string& out, std::int64_t cents) {
    const std::uint64_t magnitude = cents < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(cents)
                                              : static_cast<std::uint64_t>(cents);
    char digits[24];
    const int n = static_cast<int>(
        std::to_chars(digits, digits + sizeof digits, magnitude / 100).ptr - digits);
    if (cents < 0) out += '-';
    for (int i = 0; i < n; ++i) {
        if (i != 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    out += '.';
    out += static_cast<char>('0' + magnitude % 100 / 10);
    out += static_cast<char>('0' + magnitude % 10);
}

std::string bare_answer(sqlite3* db, const std::string& currency) {
    std::unordered_map<std::int64_t, std::string> colors;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, color FROM categories", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        colors.emplace(sqlite3_column_int64(st, 0),
                       reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);

    sqlite3_prepare_v2(
        db,
        "SELECT id, name, barcode, price, stock, low_stock, category_id FROM products "
        "WHERE active = 1 ORDER BY name COLLATE NOCASE LIMIT 2000",
        -1, &st, nullptr);
    // Room for the 2,000 rows at about 160 bytes each, so the text is not copied as it grows.
    std::string out;
    out.reserve(2000 * 160);
    out += '[';
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (out.size() > 1) out += ',';
        out += "{\"id\":";
        bare_integer(out, sqlite3_column_int64(st, 0));
        out += ",\"name\":";
        bare_json_string(out, sqlite3_column_text(st, 1), sqlite3_column_bytes(st, 1));
        out += ",\"barcode\":";
        bare_json_string(out, sqlite3_column_text(st, 2), sqlite3_column_bytes(st, 2));
        out += ",\"price\":\"";
        out += currency;
        bare_money(out, sqlite3_column_int64(st, 3));
        out += "\",\"stock\":";
        bare_integer(out, sqlite3_column_int64(st, 4));
        out += ",\"low_stock\":";
        bare_integer(out, sqlite3_column_int64(st, 5));
        out += ",\"color\":\"";
        if (sqlite3_column_type(st, 6) != SQLITE_NULL) {
            auto it = colors.find(sqlite3_column_int64(st, 6));
            if (it != colors.end()) out += it->second;
        }
        out += "\"}";
    }
    sqlite3_finalize(st);
    out += ']';
    return out;
}

// Prints where two answers first part, with a little of each around it.
void report_difference(const std::string& ours, const std::string& bare) {
    const auto at = static_cast<std::size_t>(
        std::mismatch(ours.begin(), ours.end(), bare.begin(), bare.end()).first - ours.begin());
    const std::size_t from = at < 60 ? 0 : at - 60;
    std::fprintf(stderr,
                 "the bare answer is not the program's: %zu bytes against %zu, first apart at "
                 "byte %zu\n  program: %s\n  bare:    %s\n",
                 ours.size(), bare.size(), at, ours.substr(from, 120).c_str(),
                 bare.substr(from, 120).c_str());
}

int compare_fresh(const std::filesystem::path& file) {
    using Clock = std::chrono::steady_clock;
    const std::string currency = "\u20ac";
    server::WorkProductSource source(file, 0);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
    std::vector<double> ours, bare;
    std::size_t bytes = 0, bare_bytes = 0;
    for (int i = 0; i < 300; ++i) {
        // Each goes first in every other round, so neither always finds the other's warm caches.
        Result<std::string> a = fail(std::string("not built"));
        std::string b;
        double a_us = 0, b_us = 0;
        for (int k = 0; k < 2; ++k) {
            auto t0 = Clock::now();
            if ((k + i) % 2 == 0) {
                a = source.build("", currency);
                a_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            } else {
                b = bare_answer(db, currency);
                b_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            }
        }
        if (!a) {
            std::cerr << a.error() << "\n";
            sqlite3_close(db);
            return 1;
        }
        if (*a != b) {
            report_difference(*a, b);
            sqlite3_close(db);
            return 1;
        }
        bytes = a->size();
        bare_bytes = b.size();
        ours.push_back(a_us);
        bare.push_back(b_us);
    }
    sqlite3_close(db);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf(
        "fresh answer %.0f us (%zu bytes), bare query and append %.0f us (%zu bytes, the same), "
        "ratio %.2f\n",
        median(ours), bytes, median(bare), bare_bytes, median(ours) / median(bare));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool writer = argc > 1 && std::strcmp(argv[1], "--writer") == 0;
    bool fresh = argc > 1 && std::strcmp(argv[1], "--fresh") == 0;
    kestrova::test::TempDir tmp;
    const auto dir = tmp.path();
    auto file = dir / "kestrova.sqlite3";
    if (auto r = fill_products(file); !r) {
        std::cerr << "cannot make the database: " << r.error() << "\n";
        return 1;
    }
    if (fresh) return compare_fresh(file);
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
                if (db::execute_batch(
                        *c,
                        "BEGIN EXCLUSIVE; UPDATE products SET stock = stock + 1 WHERE id = 1;")) {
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
