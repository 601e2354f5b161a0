#pragma once
// The product tiles of the work screen, read on the server's own long-lived database connection
// by one reader thread, so that a till's write never holds up the network threads.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "json/result.h"

namespace kestrova::server {

using SharedText = std::shared_ptr<const std::string>;

// Answers product requests on one connection of its own (busy timeout 5 s), opened at the first
// request and opened again after a failure. Not thread-safe: one thread calls it.
//
// The answer for a search text is the JSON array of work products: active products by name, at
// most 2,000, each {id, name, barcode, price, stock, low_stock, color}, prices as `currency`
// followed by the money text. An answer is kept while the database is unchanged (SQLite's
// data_version on this connection) and reused for the same text, currency and language.
class WorkProductSource {
public:
    explicit WorkProductSource(std::filesystem::path db_path, std::size_t max_cached = 16);

    // Fails when the database cannot be opened or the product query fails; unreadable
    // categories only blank the colours.
    Result<SharedText> answer(std::string_view q, std::string_view currency);

    // A fresh answer, bypassing the kept ones (for measurements).
    Result<std::string> build(std::string_view q, std::string_view currency);

private:
    struct Cached {
        std::string q;
        std::string currency;
        std::uint8_t language = 0;
        SharedText body;
        std::uint64_t used = 0;
    };

    Result<void> refresh();  // opens when needed; clears what is kept when the database changed
    void close();

    std::filesystem::path db_path_;
    std::size_t max_cached_;
    db::Connection conn_;
    std::optional<db::Statement> version_stmt_;  // declared after conn_: finalised before it closes
    std::optional<db::Statement> search_stmt_;
    std::optional<std::int64_t> version_;
    std::unordered_map<std::int64_t, std::string> colors_;  // category id -> "#rrggbb"
    std::vector<Cached> cached_;
    std::uint64_t clock_ = 0;
    std::size_t largest_ = 0;  // bytes of the largest answer built
};

// A thread of its own that answers product requests one after another with a WorkProductSource.
// `done` is called on the reader thread.
class ProductReader {
public:
    using Done = std::move_only_function<void(Result<SharedText>)>;

    explicit ProductReader(std::filesystem::path db_path);
    // Finishes the request in hand, drops the waiting ones and joins the thread.
    ~ProductReader();
    ProductReader(const ProductReader&) = delete;
    ProductReader& operator=(const ProductReader&) = delete;

    void submit(std::string q, std::string currency, Done done);

private:
    struct Job {
        std::string q;
        std::string currency;
        Done done;
    };
    void run();

    WorkProductSource source_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// The work products for one request on a connection opened and closed for it; what the reader
// thread's answer must equal byte for byte.
Result<std::string> work_products_json(const std::filesystem::path& db_path, std::string_view q,
                                       std::string_view currency);

}  // namespace kestrova::server
