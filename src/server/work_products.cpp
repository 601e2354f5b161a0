/*
 * Builds the work screen's product list as a JSON array of tiles, along two paths that must give
 * the same bytes. WorkProductSource keeps one connection with two prepared statements and checks
 * SQLite's data_version on every request through refresh(). It keeps recent answers and the
 * category colours until that version moves, and any failure closes everything so that the next
 * request reopens from scratch. ProductReader owns one WorkProductSource and feeds it queued
 * requests on its own thread, so only that thread ever touches the source. work_products_json
 * opens a fresh connection for each call and rebuilds the same array without any cache.
 */
#include "server/work_products.h"

#include <sqlite3.h>

#include <algorithm>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "db/lookups.h"
#include "db/products.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "json/hex.h"
#include "json/writer.h"

namespace kestrova::server {

namespace {

// The whole product list for a blank search: active products by name, at most 2,000 (a typed
// text goes through db::search_products).
constexpr std::string_view kSearchSql =
    "SELECT id, name, barcode, price, stock, low_stock, category_id FROM products "
    "WHERE active = 1 AND (?1 = '' OR name LIKE ?2 OR barcode = ?1) ORDER BY name COLLATE NOCASE "
    "LIMIT 2000";

// Gives the "#rrggbb" form kept in colours_: a '#' followed by one hex pair per byte, red first.
std::string color_text(const std::array<std::uint8_t, 3>& rgb) {
    std::string s = "#";
    for (std::uint8_t b : rgb) json::append_hex(s, b);
    return s;
}

// The opening of a price string: the quote and the escaped currency.
std::string price_prefix(std::string_view currency) {
    std::string s;
    json::write_string(s, currency);
    // write_string emits the currency as a complete quoted JSON string. Dropping its closing quote
    // leaves the string open, so the money text and the `\",\"stock\":` written by the callers
    // finish the price value; for EUR the prefix is a quote followed by EUR.
    s.pop_back();
    return s;
}

std::string_view column_text(sqlite3_stmt* st, int col) {
    // SQLite returns a null pointer for a NULL column, and that becomes an empty view. The length
    // is read from sqlite3_column_bytes after sqlite3_column_text, as SQLite requires, so zero
    // bytes inside the text are kept. The view is valid only until the next step or reset.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col)))
             : std::string_view();
}

// Names the column by its SQL name, for example "column price is not an integer".
std::string column_error(sqlite3_stmt* st, int col, std::string_view wanted) {
    return "column " + std::string(sqlite3_column_name(st, col)) + " is not " + std::string(wanted);
}

// Appends the array straight from the rows; the rows' types are checked as strictly as the
// product reader checks them.
Result<void> append_rows(std::string& out, db::Statement& st, std::string_view prefix,
                         const std::unordered_map<std::int64_t, std::string>& colors) {
    sqlite3_stmt* s = st.raw();
    out += '[';
    bool first = true;
    for (;;) {
        auto more = st.step();
        // A step error returns with the array unfinished; build then drops out and closes the
        // connection.
        if (!more) return fail(more.error());
        if (!*more) break;
        // Every column of the row is type-checked before anything of it is written, so a bad row
        // never adds half a tile. Without the check, SQLite would convert a text price or a NULL
        // id to a number without complaint.
        for (int col : {0, 3, 4, 5})
            if (sqlite3_column_type(s, col) != SQLITE_INTEGER)
                return fail(column_error(s, col, "an integer"));
        if (sqlite3_column_type(s, 1) != SQLITE_TEXT) return fail(column_error(s, 1, "a text"));
        const int barcode_type = sqlite3_column_type(s, 2);
        // A NULL barcode is allowed and written as "", which is what value_or gives in
        // work_products_json; a NULL category only gets no colour.
        if (barcode_type != SQLITE_TEXT && barcode_type != SQLITE_NULL)
            return fail(column_error(s, 2, "a text"));
        const int category_type = sqlite3_column_type(s, 6);
        if (category_type != SQLITE_INTEGER && category_type != SQLITE_NULL)
            return fail(column_error(s, 6, "an integer"));

        // The comma goes before every tile except the first, so no rows yield [].
        out += first ? "{\"id\":" : ",{\"id\":";
        first = false;
        json::write_i64(out, sqlite3_column_int64(s, 0));
        out += ",\"name\":";
        json::write_string(out, column_text(s, 1));
        out += ",\"barcode\":";
        json::write_string(out,
                           barcode_type == SQLITE_NULL ? std::string_view() : column_text(s, 2));
        out += ",\"price\":";
        out += prefix;
        out += format_money(sqlite3_column_int64(s, 3));
        out += "\",\"stock\":";
        json::write_i64(out, sqlite3_column_int64(s, 4));
        out += ",\"low_stock\":";
        json::write_i64(out, sqlite3_column_int64(s, 5));
        out += ",\"color\":\"";
        // A NULL category, or a category id with no colour entry, still writes "color":"" rather
        // than leaving the key out.
        if (category_type == SQLITE_INTEGER) {
            auto it = colors.find(sqlite3_column_int64(s, 6));
            if (it != colors.end()) out += it->second;
        }
        out += "\"}";
    }
    out += ']';
    return ok();
}

// The same array from products already read.
void append_products(std::string& out, const std::vector<db::Product>& products,
                     std::string_view prefix,
                     const std::unordered_map<std::int64_t, std::string>& colors) {
    // Uses the same field order, escaping and colour rule as append_rows, so the typed-text path
    // and the whole-list path produce the same tile for the same product.
    out += '[';
    bool first = true;
    for (const db::Product& p : products) {
        out += first ? "{\"id\":" : ",{\"id\":";
        first = false;
        json::write_i64(out, p.id);
        out += ",\"name\":";
        json::write_string(out, p.name);
        out += ",\"barcode\":";
        json::write_string(out, p.barcode ? std::string_view(*p.barcode) : std::string_view());
        out += ",\"price\":";
        out += prefix;
        out += format_money(p.price);
        out += "\",\"stock\":";
        json::write_i64(out, p.stock);
        out += ",\"low_stock\":";
        json::write_i64(out, p.low_stock);
        out += ",\"color\":\"";
        if (p.category_id) {
            auto it = colors.find(*p.category_id);
            if (it != colors.end()) out += it->second;
        }
        out += "\"}";
    }
    out += ']';
}

}  // namespace

// ---- WorkProductSource ----

WorkProductSource::WorkProductSource(std::filesystem::path db_path, std::size_t max_cached)
    : db_path_(std::move(db_path)), max_cached_(max_cached) {}

// The statements are reset before the connection is replaced, so they are finalised while their
// connection is still open. Clearing version_ makes the next refresh treat the database as changed
// and reload the colours.
void WorkProductSource::close() {
    search_stmt_.reset();
    version_stmt_.reset();
    conn_ = db::Connection();
    version_.reset();
    colors_.clear();
    cached_.clear();
}

Result<void> WorkProductSource::refresh() {
    // The connection opens lazily on the first call and again after any close(). Both statements
    // are prepared together, and if either fails everything is closed, so conn_ is never left open
    // without them.
    if (!conn_) {
        auto c = db::open(db_path_);
        if (!c) return fail(c.error());
        conn_ = std::move(*c);
        auto v = db::prepare(conn_, "PRAGMA data_version");
        auto s = db::prepare(conn_, kSearchSql);
        if (!v || !s) {
            std::string why = !v ? v.error() : s.error();
            close();
            return fail(why);
        }
        version_stmt_ = std::move(*v);
        search_stmt_ = std::move(*s);
    }
    // data_version changes whenever another connection has committed a change to the file.
    auto more = version_stmt_->step();
    if (!more || !*more) {
        std::string why = !more ? more.error() : "no data_version";
        version_stmt_->reset();
        close();
        return fail(why);
    }
    const std::int64_t version = sqlite3_column_int64(version_stmt_->raw(), 0);
    version_stmt_->reset();
    // When the version is unchanged, the kept answers and colours stay valid. Right after opening,
    // version_ is empty, so control falls through and loads the colours.
    if (version_ && *version_ == version) return ok();

    // A commit by another connection invalidates every kept answer and the colour map, since
    // prices, stock and categories may all have moved.
    cached_.clear();
    colors_.clear();
    // Unreadable categories only leave the colours blank.
    if (auto categories = db::load_categories(conn_)) {
        for (const db::Category& c : *categories) colors_.emplace(c.id, color_text(c.color));
    }
    version_ = version;
    return ok();
}

Result<std::string> WorkProductSource::build(std::string_view q, std::string_view currency) {
    if (auto r = refresh(); !r) return fail(r.error());
    // A q that trims to nothing takes the whole-list path below.
    const std::string_view text = trim_white_space(q);
    std::string out;
    // Room for the largest answer so far, so the text is not copied as it grows.
    out.reserve(std::max<std::size_t>(largest_ + largest_ / 16, 4096));
    if (!text.empty()) {
        // A typed text goes through the till's own search, so both match letters alike.
        auto products = db::search_products(conn_, text);
        if (!products) {
            // Closing on failure makes the next request start with a fresh connection.
            close();
            return fail(products.error());
        }
        append_products(out, *products, price_prefix(currency), colors_);
        largest_ = std::max(largest_, out.size());
        return out;
    }
    // The whole list: written straight from the rows.
    const db::Param params[] = {text, std::string_view()};
    if (auto b = search_stmt_->bind(params); !b) {
        close();
        return fail(b.error());
    }
    auto rows = append_rows(out, *search_stmt_, price_prefix(currency), colors_);
    // The statement is reset right after stepping, even on failure, so the same prepared statement
    // can be bound and run again later.
    search_stmt_->reset();
    largest_ = std::max(largest_, out.size());
    if (!rows) {
        close();
        return fail(rows.error());
    }
    return out;
}

Result<SharedText> WorkProductSource::answer(std::string_view q, std::string_view currency) {
    if (auto r = refresh(); !r) return fail(r.error());
    // The language is part of the cache key, so an answer kept under one ui_language value is not
    // served after that value changes.
    const std::uint8_t language = ui_language.load();
    // clock_ counts calls. Each hit or insertion stamps it into used, and eviction compares those
    // stamps.
    ++clock_;
    // The scan covers at most max_cached_ entries and matches q exactly as sent, untrimmed, so
    // "tea" and " tea" are kept apart.
    for (Cached& c : cached_) {
        if (c.q == q && c.currency == currency && c.language == language) {
            c.used = clock_;
            return c.body;
        }
    }
    auto fresh = build(q, currency);
    if (!fresh) return fail(fresh.error());
    // The body is shared, so an answer already handed to a caller stays valid even if it is later
    // evicted or the cache is cleared.
    auto body = std::make_shared<const std::string>(std::move(*fresh));
    // With max_cached_ at 0, every request builds afresh and nothing is kept.
    if (max_cached_ == 0) return body;
    // When the cache is full, the entry with the smallest used stamp, the least recently used,
    // makes room; with the default of 16, the 17th distinct key evicts one.
    if (cached_.size() >= max_cached_) {
        auto oldest =
            std::min_element(cached_.begin(), cached_.end(),
                             [](const Cached& a, const Cached& b) { return a.used < b.used; });
        cached_.erase(oldest);
    }
    cached_.push_back(Cached{std::string(q), std::string(currency), language, body, clock_});
    return body;
}

// ---- ProductReader ----

ProductReader::ProductReader(std::filesystem::path db_path) : source_(std::move(db_path)) {
    // The thread starts in the constructor body, after every member is built, so run() never sees
    // an unconstructed member.
    thread_ = std::thread([this] { run(); });
}

ProductReader::~ProductReader() {
    // Waiting jobs are moved out under the lock and destroyed only when dropped goes out of scope
    // after join. Their done callbacks are never called.
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    // If run() is waiting, this wakes it; a job already being answered finishes first, and join
    // waits for it.
    wake_.notify_all();
    thread_.join();
}

void ProductReader::submit(std::string q, std::string currency, Done done) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(q), std::move(currency), std::move(done)});
    }
    wake_.notify_one();
}

void ProductReader::run() {
#if defined(__linux__)
    // Linux limits thread names to 15 characters, and "web-products" fits.
    pthread_setname_np(pthread_self(), "web-products");
#endif
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // stopping_ is checked before the queue, so no queued job starts once shutdown has
            // begun.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // done runs without the lock held, so a slow answer never blocks submit from other
        // threads, or from done itself.
        job.done(source_.answer(job.q, job.currency));
    }
}

// ---- one connection per request ----

Result<std::string> work_products_json(const std::filesystem::path& db_path, std::string_view q,
                                       std::string_view currency) {
    // Uses a fresh connection for each call, with no kept answers, no prepared statement and no
    // data_version check.
    auto conn = db::open(db_path);
    if (!conn) return fail(conn.error());
    auto products = db::search_products(*conn, q);
    if (!products) return fail(products.error());
    auto categories = db::load_categories(*conn);
    // Unreadable categories give an empty list, which leaves every colour blank, as refresh does.
    if (!categories) categories = std::vector<db::Category>{};

    std::string out;
    // Assumes about 160 bytes per tile, so 100 products reserve 16,064 bytes.
    out.reserve(64 + products->size() * 160);
    out += '[';
    bool first = true;
    for (const db::Product& p : *products) {
        if (!first) out += ',';
        first = false;
        out += "{\"id\":";
        json::write_i64(out, p.id);
        out += ",\"name\":";
        json::write_string(out, p.name);
        out += ",\"barcode\":";
        json::write_string(out, p.barcode.value_or(std::string()));
        out += ",\"price\":";
        // The price is one JSON string: the currency followed by the money text.
        json::write_string(out, std::string(currency) + format_money(p.price));
        out += ",\"stock\":";
        json::write_i64(out, p.stock);
        out += ",\"low_stock\":";
        json::write_i64(out, p.low_stock);
        out += ",\"color\":\"";
        if (p.category_id) {
            // A linear search per product; the first category with a matching id supplies the
            // colour.
            for (const db::Category& c : *categories) {
                if (c.id != *p.category_id) continue;
                out += color_text(c.color);
                break;
            }
        }
        out += "\"}";
    }
    out += ']';
    return out;
}

}  // namespace kestrova::server
