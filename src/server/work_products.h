#pragma once
// The product tiles of the work screen, read on the server's own database connection.
#include <filesystem>
#include <string>
#include <string_view>

#include "json/result.h"

namespace kestrova::server {

// The JSON array of work products for a search text: active products by name, at most 2,000,
// each {id, name, barcode, price, stock, low_stock, color}; prices are `currency` followed by
// the money text. Opens and closes its own connection (busy timeout 5 s). Fails when the
// database cannot be opened or the product query fails; unreadable categories only blank the
// colours.
Result<std::string> work_products_json(const std::filesystem::path& db_path, std::string_view q,
                                       std::string_view currency);

}  // namespace kestrova::server
