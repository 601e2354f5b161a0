#include "db/products.h"

#include <sqlite3.h>

#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "db/row_reader.h"
#include "db/text.h"
#include "i18n/white_space.h"
#include "models/text.h"

namespace kestrova::db {

// The active products in the search's order, their names folded once, with the statements that
// keep them current. It belongs to one connection and is used under whatever serialises that
// connection's use.
struct ProductNameCache {
    // A row that cannot be read as a Product: its read error, and its name as LIKE would see it.
    struct Unreadable {
        std::string error;
        std::optional<std::string> name;  // none for a NULL name, which matches nothing
    };
    Statement versions;    // what moves when anyone else commits, or the schema changes
    Statement rows;        // every active product by name
    Statement by_barcode;  // exact code through the barcode index
    bool valid = false;
    std::int64_t data_version = -1, schema_version = -1, total_changes = -1;
    std::vector<Product> products;  // an unreadable row keeps only its id here
    std::unordered_map<std::size_t, Unreadable> unreadable;
    std::unordered_map<std::int64_t, std::size_t> position;  // id -> index in `products`
    std::string folded;               // the folded names one after another, each ended by a NUL
    std::vector<std::size_t> starts;  // where each folded name begins, and one past the last

    const std::string* name_text(std::size_t i) const {
        auto bad = unreadable.find(i);
        if (bad == unreadable.end()) return &products[i].name;
        return bad->second.name ? &*bad->second.name : nullptr;
    }
};

ProductNameCache& product_name_cache(Connection& c) {
    if (!c.product_names_) c.product_names_ = std::make_shared<ProductNameCache>();
    return *c.product_names_;
}

namespace {

std::string product_query(std::string_view tail) {
    std::string sql = "SELECT ";
    sql += product_columns;
    sql += tail;
    return sql;
}

}  // namespace

Result<Product> read_product_row(const Row& row) {
    Product p;
    RowReader r(row);
    r(0, p.id)(1, p.name)(2, p.barcode)(3, p.price)(4, p.stock)(5, p.low_stock)(6, p.vat_class_id)(
        7, p.category_id)(8, p.unit)(9, p.purchase_price);
    if (!r) return fail(r.error());
    return p;
}

Result<std::optional<Product>> load_product(Connection& c, std::int64_t id) {
    return query_optional(c, product_query(" FROM products WHERE id = ?1"), {id}, read_product_row);
}

Result<std::optional<Product>> find_product_by_barcode(Connection& c, std::string_view code) {
    const std::string_view q = trim_white_space(code);
    return query_optional(c, product_query(" FROM products WHERE active = 1 AND barcode = ?1"), {q},
                          read_product_row);
}

namespace {

constexpr std::size_t search_limit = 2000;

Result<void> prepare_once(Connection& c, Statement& st, std::string_view sql) {
    if (st.raw()) return ok();
    auto p = prepare(c, sql);
    if (!p) return fail(p.error());
    st = std::move(*p);
    return ok();
}

Result<void> prepare_cache(Connection& c, ProductNameCache& k) {
    if (auto r = prepare_once(c, k.versions,
                              "SELECT (SELECT data_version FROM pragma_data_version), "
                              "(SELECT schema_version FROM pragma_schema_version)");
        !r)
        return r;
    if (auto r = prepare_once(
            c, k.rows,
            product_query(" FROM products WHERE active = 1 ORDER BY name COLLATE NOCASE"));
        !r)
        return r;
    return prepare_once(c, k.by_barcode,
                        "SELECT id FROM products WHERE active = 1 AND barcode = ?1");
}

// Reads the products again when anything may have changed them: another connection's commit
// moves data_version, this connection's own writes move its change count. A list read inside an
// open transaction may yet be rolled back, so it serves that one search only.
Result<void> refresh_products(Connection& c, ProductNameCache& k, bool in_outer_transaction) {
    if (auto b = k.versions.bind({}); !b) return b;
    auto more = k.versions.step();
    if (!more) return fail(more.error());
    const std::int64_t data_version = sqlite3_column_int64(k.versions.raw(), 0);
    const std::int64_t schema_version = sqlite3_column_int64(k.versions.raw(), 1);
    k.versions.reset();
    const std::int64_t total_changes = sqlite3_total_changes64(c.raw());
    if (k.valid && k.data_version == data_version && k.schema_version == schema_version &&
        k.total_changes == total_changes)
        return ok();

    ProductNameCache next;
    next.products.reserve(k.products.size());
    next.position.reserve(k.products.size());
    next.starts.reserve(k.products.size() + 1);
    next.folded.reserve(k.folded.size());
    if (auto b = k.rows.bind({}); !b) return b;
    for (;;) {
        auto row = k.rows.step();
        if (!row) return fail(row.error());
        if (!*row) break;
        sqlite3_stmt* s = k.rows.raw();
        const std::size_t at = next.products.size();
        const std::int64_t id = sqlite3_column_int64(s, 0);
        const bool named = sqlite3_column_type(s, 1) != SQLITE_NULL;
        if (auto p = read_product_row(k.rows.row())) {
            next.products.push_back(std::move(*p));
        } else {
            // Kept, so that a search that finds it fails as reading it would.
            ProductNameCache::Unreadable bad{p.error(), std::nullopt};
            if (named) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
                bad.name =
                    std::string(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
            }
            next.unreadable.emplace(at, std::move(bad));
            Product placeholder;
            placeholder.id = id;
            next.products.push_back(std::move(placeholder));
        }
        next.position.emplace(id, at);
        next.starts.push_back(next.folded.size());
        // A name that did not change keeps its fold: after a sale only stock moved.
        const std::string* name = next.name_text(at);
        auto old = k.position.find(id);
        const std::string* old_name = old == k.position.end() ? nullptr : k.name_text(old->second);
        if (name && old_name && *old_name == *name) {
            const std::size_t from = k.starts[old->second];
            next.folded.append(k.folded, from, k.starts[old->second + 1] - from - 1);
        } else if (name) {
            next.folded += search_fold(*name);
        }
        next.folded += '\0';
    }
    k.rows.reset();
    next.starts.push_back(next.folded.size());

    k.products = std::move(next.products);
    k.unreadable = std::move(next.unreadable);
    k.position = std::move(next.position);
    k.folded = std::move(next.folded);
    k.starts = std::move(next.starts);
    k.data_version = data_version;
    k.schema_version = schema_version;
    k.total_changes = total_changes;
    k.valid = !in_outer_transaction;
    return ok();
}

// The first place at or after `from` where `needle` occurs. glibc's memmem skips ahead where a
// first-character scan would stop at every digit of "500g" for a scanned code.
std::size_t find_text(std::string_view hay, std::string_view needle, std::size_t from) {
#ifdef __GLIBC__
    if (from > hay.size()) return std::string_view::npos;
    const void* at = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - hay.data())
              : std::string_view::npos;
#else
    return hay.find(needle, from);
#endif
}

// Positions (in name order) of the products whose name holds the text, at most `limit`.
std::vector<std::size_t> name_hits(const ProductNameCache& k, std::string_view text,
                                   std::size_t limit) {
    std::vector<std::size_t> hits;
    const std::string needle = search_fold(text);
    if (needle.empty()) {
        // Only characters that fold away (a soft hyphen): compare as typed.
        for (std::size_t i = 0; i < k.products.size() && hits.size() < limit; ++i) {
            const std::string* name = k.name_text(i);
            if (name && name->find(text) != std::string::npos) hits.push_back(i);
        }
        return hits;
    }
    const std::string_view all = k.folded;
    std::size_t from = 0;
    while (hits.size() < limit) {
        const std::size_t at = find_text(all, needle, from);
        if (at == std::string_view::npos) break;
        const auto next = std::upper_bound(k.starts.begin(), k.starts.end(), at);
        const std::size_t entry = static_cast<std::size_t>(next - k.starts.begin()) - 1;
        const std::size_t end = k.starts[entry + 1] - 1;  // the entry's closing NUL
        if (at + needle.size() <= end) {
            if (k.name_text(entry)) hits.push_back(entry);
            from = k.starts[entry + 1];
        } else {
            from = at + 1;
        }
    }
    return hits;
}

Result<std::vector<Product>> search_by_text(Connection& c, std::string_view q,
                                            bool in_outer_transaction) {
    ProductNameCache& k = product_name_cache(c);
    if (auto r = prepare_cache(c, k); !r) return fail(r.error());
    if (auto r = refresh_products(c, k, in_outer_transaction); !r) return fail(r.error());

    std::vector<std::size_t> hits = name_hits(k, q, search_limit);
    const Param code[] = {q};
    if (auto b = k.by_barcode.bind(code); !b) return fail(b.error());
    for (;;) {
        auto row = k.by_barcode.step();
        if (!row) return fail(row.error());
        if (!*row) break;
        auto at = k.position.find(sqlite3_column_int64(k.by_barcode.raw(), 0));
        if (at != k.position.end()) hits.push_back(at->second);
    }
    k.by_barcode.reset();
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    if (hits.size() > search_limit) hits.resize(search_limit);

    std::vector<Product> out;
    out.reserve(hits.size());
    for (std::size_t at : hits) {
        if (auto bad = k.unreadable.find(at); bad != k.unreadable.end())
            return fail(bad->second.error);
        out.push_back(k.products[at]);
    }
    return out;
}

}  // namespace

Result<std::vector<Product>> search_products(Connection& c, std::string_view text) {
    const std::string_view q = trim_white_space(text);
    if (q.empty()) {
        return query_rows(
            c,
            product_query(
                " FROM products WHERE active = 1 ORDER BY name COLLATE NOCASE LIMIT 2000"),
            {}, read_product_row);
    }
    // One read transaction, so the names, the code look-up and the rows agree.
    const bool outer = in_transaction(c);
    return with_transaction(c, [&] { return search_by_text(c, q, outer); });
}

Result<std::optional<BarcodeOwner>> find_barcode_owner(Connection& c, std::string_view code,
                                                       std::int64_t ignore_id) {
    const std::string_view q = trim_white_space(code);
    return query_optional(
        c, "SELECT id, name FROM products WHERE active = 1 AND barcode = ?1 AND id <> ?2",
        {q, ignore_id}, [](const Row& row) -> Result<BarcodeOwner> {
            BarcodeOwner o;
            RowReader r(row);
            r(0, o.id)(1, o.name);
            if (!r) return fail(r.error());
            return o;
        });
}

std::string unit_or_default(std::string_view unit) {
    const std::string_view t = trim_white_space(unit);
    return t.empty() ? std::string("kos") : std::string(t);
}

}  // namespace kestrova::db
