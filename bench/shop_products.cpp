/*
 * Generates the shop catalogue from the product id alone. Names combine two of the 40 words and a
 * weight, codes come from barcode_of, and price, stock, active flag and purchase price are derived
 * from the same id, so benchmarks can find known products by name or code.
 */
#include "shop_products.h"

namespace kestrova::bench {

const char* const words[] = {
    "Milk",  "Bread", "Cheese", "Apple",  "Juice",  "Water",  "Coffee", "Tea",    "Sugar",  "Flour",
    "Rice",  "Pasta", "Oil",    "Butter", "Yogurt", "Honey",  "Salt",   "Pepper", "Soap",   "Paper",
    "Beer",  "Wine",  "Cola",   "Chips",  "Cookie", "Cake",   "Ham",    "Salami", "Egg",    "Fish",
    "Beans", "Corn",  "Tomato", "Onion",  "Garlic", "Potato", "Lemon",  "Orange", "Banana", "Plum"};
// Must match the 40 entries of words, since every index is taken modulo this count.
const std::size_t word_count = 40;

std::string barcode_of(std::int64_t i) {
    // Product 12345 gets "3830000012345"; every id up to product_count yields 13 digits.
    return std::to_string(3830000000000 + i);
}

Result<void> insert_products(db::Connection& c) {
    if (auto r = db::execute_batch(c, "DELETE FROM products;"); !r) return r;
    auto product =
        db::prepare(c,
                    "INSERT INTO products(id, name, barcode, price, stock, low_stock, active, "
                    "vat_class_id, unit, purchase_price) VALUES (?1, ?2, ?3, ?4, ?5, 10, ?6, 1, "
                    "'kos', ?7)");
    if (!product) return fail(product.error());
    for (std::int64_t i = 1; i <= product_count; ++i) {
        // For i = 1 this gives words[7] and words[18] plus "101g", i.e. "Tea Soap 101g".
        std::string name = words[(i * 7) % word_count];
        name.append(" ").append(words[(i * 13 + 5) % word_count]).append(" ");
        name.append(std::to_string(100 + i % 900)).append("g");
        const std::string code = barcode_of(i);
        // Product ids divisible by 50 are inactive, which is 400 of the 20,000.
        auto r = product->run(
            {i, name, code, 100 + i % 5000, i % 300, i % 50 == 0 ? 0 : 1, 60 + i % 3000});
        if (!r) return fail(r.error());
    }
    return ok();
}

}  // namespace kestrova::bench
