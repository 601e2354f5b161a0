#pragma once
// A real database file in a fresh temporary folder, set up (schema, migrations, seed data)
// exactly as start-up does, with the query indexes. The set-up runs once per test program;
// each test starts from its own copy of that file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "db/database.h"
#include "db/drafts.h"
#include "db/schema.h"
#include "support/temp_dir.h"

namespace kestrova::test {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto file = dir / "kestrova.sqlite3";
        std::filesystem::copy_file(template_file(), file);
        auto c = db::open(file);
        ASSERT_TRUE(c) << c.error();
        conn = std::move(*c);
        // Durability is not under test; waiting for the disk on every statement only slows the
        // tests.
        ASSERT_TRUE(db::execute_batch(conn, "PRAGMA synchronous = OFF"));
        if (with_query_indexes) {
            auto i = db::ensure_query_indexes(conn);
            ASSERT_TRUE(i) << i.error();
        }
    }

    void exec(std::string_view sql) {
        auto r = db::execute_batch(conn, sql);
        ASSERT_TRUE(r) << r.error() << " in " << sql;
    }
    std::int64_t count(std::string_view sql) {
        auto n = db::query_value<std::int64_t>(conn, sql);
        EXPECT_TRUE(n) << n.error();
        return n.value_or(-1);
    }

    bool with_query_indexes = true;
    TempDir dir;
    db::Connection conn;

private:
    // A freshly set-up database, made once.
    static const std::filesystem::path& template_file() {
        static TempDir holder;
        static const std::filesystem::path file = [] {
            auto path = holder / "template.sqlite3";
            auto c = db::open(path);
            if (!c || !db::setup_database(*c)) std::abort();
            return path;
        }();
        return file;
    }
};

}  // namespace kestrova::test
