/*
 * Tests the JSON output of SQL result rows and report sections, and the reading of the `fields`
 * and product arguments. Each SQL cell is written as an object holding its display text, a null
 * flag and a blob flag. The write_*_entry helpers add a named member to an object the caller has
 * already opened, in call order. The readers accept object or array form and report errors the
 * same way as the document readers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "i18n/i18n.h"
#include "models/lists.h"
#include "models/product_in.h"
#include "test_util.h"

namespace kestrova {
namespace {

using test::Case;
using test::check_cases;
using test::J;

// -7 and 2.0 become "-7" and "2", so a whole real loses its fraction. A blob shows only its byte
// count, and null has empty text. The rows writer adds its own `rows` key; an empty row becomes []
// and an empty list gives `"rows":[]`.
TEST(SqlCellRecord, CellsAndRows) {
    const SqlRow row = {sql_cell_integer(-7), sql_cell_real(2.0), sql_cell_real(0.1),
                        sql_cell_text("ab"),  sql_cell_blob(3),   sql_cell_null()};
    json::JsonOut o;
    o.begin_object();
    o.key("columns");
    o.raw("[]");
    write_sql_rows_entry(o, {row, {sql_cell_text("x")}, {}});
    o.end_object();
    EXPECT_EQ(
        o.out,
        R"({"columns":[],"rows":[[{"text":"-7","null":false,"blob":false},{"text":"2","null":false,"blob":false},)"
        R"({"text":"0.1","null":false,"blob":false},{"text":"ab","null":false,"blob":false},)"
        R"({"text":"<blob 3 bytes>","null":false,"blob":true},{"text":"","null":true,"blob":false}],)"
        R"([{"text":"x","null":false,"blob":false}],[]]})");

    // Real numbers: never exponent form, never the language's decimal comma.
    ui_language.store(1);
    // 1e20 prints every digit, infinities print as inf and -inf, 1e-7 is written in fixed form,
    // and 0.30000000000000004 keeps all the digits needed to read back the same double.
    const std::pair<double, const char*> reals[] = {
        {1e20, "100000000000000000000"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
        {2.5, "2.5"},
        {1e-7, "0.0000001"},
        {0.30000000000000004, "0.30000000000000004"},
        {-3.0, "-3"},
    };
    for (const auto& [v, want] : reals) EXPECT_EQ(sql_cell_real(v).text, want);
    ui_language.store(0);

    json::JsonOut empty;
    empty.begin_object();
    write_sql_rows_entry(empty, {});
    empty.end_object();
    EXPECT_EQ(empty.out, R"({"rows":[]})");
}

TEST(ReportRecords, MembersInOrder) {
    json::JsonOut o;
    o.begin_object();
    o.key("total");
    o.value(std::int64_t{2440});
    // VAT rates are written as floats with .0, and a negative rate passes through unchanged. A
    // label containing quotes is escaped, and an empty list still writes its key with [].
    write_report_vat_lines_entry(o, {{22.0, 1000, 220}, {9.5, 200, 19}, {-1.0, 5, 1}});
    write_report_counts_entry(o, "payments", {{"Cash", 2, 1440}});
    write_report_counts_entry(o, "sellers", {{std::string(report_no_seller_label), 1, 1000}});
    write_report_counts_entry(o, "days", {});
    write_report_products_entry(o, {{"Mleko \"3,5%\"", 4, 476}});
    o.end_object();
    EXPECT_EQ(
        o.out,
        R"({"total":2440,"vat_lines":[{"rate":22.0,"base":1000,"vat":220},{"rate":9.5,"base":200,"vat":19},)"
        R"({"rate":-1.0,"base":5,"vat":1}],"payments":[{"label":"Cash","count":2,"total":1440}],)"
        R"("sellers":[{"label":"–","count":1,"total":1000}],"days":[],)"
        R"("products":[{"name":"Mleko \"3,5%\"","qty":4,"total":476}]})");
    // The day label is the first ten characters, such as "2024-05-01". Text shorter than ten
    // characters, such as the nine-character "2024-05-0", gives "".
    EXPECT_EQ(report_day_label("2024-05-01 10:11:12"), "2024-05-01");
    EXPECT_EQ(report_day_label("2024"), "");
    EXPECT_EQ(report_day_label("2024-05-0"), "");
}

// column is a required string. value is an optional string or null; numbers and booleans are
// refused. The array form has exactly two elements. A bad element is reported without its index,
// even after valid ones.
TEST(FieldInRecord, ReadingTheFieldsArgument) {
    const Case cases[] = {
        {R"({"fields":[]})", "<ok>"},
        {R"({"fields":[{"column":"name"},{"column":"price","value":"12.5"},["note",null]]})",
         "<ok>"},
        {"{}",
         "invalid args `fields` for command `db_update_row`: command db_update_row missing "
         "required key fields"},
        {R"({"fields":{}})",
         "invalid args `fields` for command `db_update_row`: invalid type: map, expected a "
         "sequence"},
        {R"({"fields":[{"column":"a","value":5}]})",
         "invalid args `fields` for command `db_update_row`: invalid type: integer `5`, expected a "
         "string"},
        {R"({"fields":[{"column":"a","value":true}]})",
         "invalid args `fields` for command `db_update_row`: invalid type: boolean `true`, "
         "expected a string"},
        {R"({"fields":[{"value":"x"}]})",
         "invalid args `fields` for command `db_update_row`: missing field `column`"},
        {R"({"fields":[{"column":null}]})",
         "invalid args `fields` for command `db_update_row`: invalid type: null, expected a "
         "string"},
        {R"({"fields":[["a"]]})",
         "invalid args `fields` for command `db_update_row`: invalid length 1, expected struct "
         "FieldIn with 2 elements"},
        {R"({"fields":[[]]})",
         "invalid args `fields` for command `db_update_row`: invalid length 0, expected struct "
         "FieldIn with 2 elements"},
        {R"({"fields":[["a","b","c"]]})",
         "invalid args `fields` for command `db_update_row`: invalid length 3, expected fewer "
         "elements in array"},
        {R"({"fields":[{"column":"ok"},7]})",
         "invalid args `fields` for command `db_update_row`: invalid type: integer `7`, expected "
         "struct FieldIn"},
    };
    check_cases(
        [](const json::Json& a) { return deserialize_field_in("db_update_row", "fields", a); },
        cases);

    // Unknown members are skipped and member order does not matter. A null value reads the same as
    // a missing one.
    auto fields = deserialize_field_in(
        "db_insert_row", "fields",
        J(R"({"fields":[{"column":"name","x":[1]},{"value":"12.5","column":"price"},["note",null]]})"));
    ASSERT_TRUE(fields);
    EXPECT_EQ(*fields, (std::vector<FieldIn>{
                           {"name", std::nullopt}, {"price", "12.5"}, {"note", std::nullopt}}));
}

// price and low_stock are read as text, so a decimal comma such as "1,19" is kept as it is. The
// ids are optional in object form. The nine-element array order is id, name, barcode, price, then
// a fifth string that the {"stock":3} case shows is a string field, then low_stock, unit,
// vat_class_id and category_id.
TEST(ProductInRecord, Reading) {
    const Case cases[] = {
        {R"({"id":0,"name":"Mleko","barcode":"383","price":"1,19","low_stock":"5","unit":"l",)"
         R"("vat_class_id":null,"category_id":null})",
         "<ok>"},
        {"{}", "missing field `id`"},
        {R"({"id":0,"name":"n","barcode":"b","price":"1","low_stock":"5"})",
         "missing field `unit`"},
        {R"({"id":null})", "invalid type: null, expected i64"},
        {R"({"id":3.0})", "invalid type: floating point `3.0`, expected i64"},
        {R"({"price":12.5})", "invalid type: floating point `12.5`, expected a string"},
        {R"({"stock":3})", "invalid type: integer `3`, expected a string"},
        {R"({"vat_class_id":"3"})", "invalid type: string \"3\", expected i64"},
        {R"([0,"n","b","1","","5","kos",null,null])", "<ok>"},
        {R"([0,"n","b","1","","5","kos",null])",
         "invalid length 8, expected struct ProductIn with 9 elements"},
        {R"([0,"n","b","1"])", "invalid length 5, expected struct ProductIn with 9 elements"},
        {R"([0,"n","b","1","","5","kos",null,null,true])",
         "invalid length 10, expected fewer elements in array"},
        {"[]", "invalid length 0, expected struct ProductIn with 9 elements"},
        {"\"p\"", "invalid type: string \"p\", expected struct ProductIn"},
    };
    check_cases([](const json::Json& v) { return deserialize_product_in(v); }, cases);

    // The unknown `active` object is ignored, and the fifth member, which is absent, defaults to
    // "".
    auto p = deserialize_product_in(
        J(R"({"id":0,"name":"Mleko","barcode":"383","price":"12,50","low_stock":"5",)"
          R"("unit":"l","active":{"x":1},"category_id":4})"));
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (ProductIn{0, "Mleko", "383", "12,50", "", "5", "l", std::nullopt, 4}));
    // Array form: unit before the two ids.
    auto arr = deserialize_product_in(J(R"([1,"n","b","1","7","5","kos",2,null])"));
    ASSERT_TRUE(arr);
    EXPECT_EQ(*arr, (ProductIn{1, "n", "b", "1", "7", "5", "kos", 2, std::nullopt}));

    // The command-and-key overload adds the usual prefix to the product error.
    EXPECT_EQ(deserialize_product_in("product_save", "product", J(R"({"product":{}})")).error(),
              "invalid args `product` for command `product_save`: missing field `id`");
}

}  // namespace
}  // namespace kestrova
