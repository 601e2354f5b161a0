#include "server/work_products.h"

#include "db/database.h"
#include "db/lookups.h"
#include "db/products.h"
#include "i18n/i18n.h"
#include "json/hex.h"
#include "json/writer.h"

namespace kestrova::server {

Result<std::string> work_products_json(const std::filesystem::path& db_path, std::string_view q,
                                       std::string_view currency) {
    auto conn = db::open(db_path);
    if (!conn) return fail(conn.error());
    auto products = db::search_products(*conn, q);
    if (!products) return fail(products.error());
    auto categories = db::load_categories(*conn);
    if (!categories) categories = std::vector<db::Category>{};

    std::string out;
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
        json::write_string(out, std::string(currency) + format_money(p.price));
        out += ",\"stock\":";
        json::write_i64(out, p.stock);
        out += ",\"low_stock\":";
        json::write_i64(out, p.low_stock);
        out += ",\"color\":\"";
        if (p.category_id) {
            for (const db::Category& c : *categories) {
                if (c.id != *p.category_id) continue;
                out += '#';
                for (std::uint8_t b : c.color) json::append_hex(out, b);
                break;
            }
        }
        out += "\"}";
    }
    out += ']';
    return out;
}

}  // namespace kestrova::server
