/*
 * Tests how goods received notes, write-offs and invoices are read from command arguments, written
 * back as JSON text, and summed. Each kind has a header reader, a line reader and a document
 * reader. The document reader takes the command name and the key, looks the key up in the
 * arguments object, and puts "invalid args `key` for command `cmd`: " in front of any error.
 * Records may be given in object form or in array form. The first failing member is reported, and
 * the header is reported before any line. The respond_* writers must produce text that reads back
 * to an equal document, and they pass a failed result's error through unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "models/documents.h"
#include "test_util.h"

namespace kestrova {
namespace {

using test::Case;
using test::check_cases;
using test::J;

// A complete header in object form, whose member order is also the order of the ten-element array
// form. The supplier id is null and the delivery date is empty; both are still accepted.
constexpr const char* kGrnHeader =
    R"({"id":4,"number":"P-0004","date":"2024-05-01","supplier_id":null,"supplier_name":"Dobavitelj",)"
    R"("delivery_note":"DN 1","delivery_date":"","sales_unit":"Shop","status":"draft","update_prices":true})";
// A complete line in object form. The non-ASCII name checks that UTF-8 text survives reading and
// writing unchanged.
constexpr const char* kGrnLine =
    R"({"product_id":7,"code":"383","name":"Čaj","unit":"kos","qty":3,"value":1250,"margin_pct":25.0,"vat_rate":9.5})";

// The argument object of a command carrying `doc`.
std::string args_with_doc(std::string_view doc) {
    // `doc` is spliced in as raw text, not escaped as a string, so it must already be JSON. For
    // example, args_with_doc("5") gives {"doc":5}.
    return std::string(R"({"doc":)") + std::string(doc) + "}";
}

// Document-level errors always carry the command prefix, whichever part of the document failed.
TEST(GrnRecord, DocumentReadingErrors) {
    const std::string h = kGrnHeader;
    // The first case has no `doc` key at all, so its message comes from the argument lookup rather
    // than from the GrnDoc reader. The array form of GrnDoc must have exactly two elements: the
    // header, then the lines.
    const Case cases[] = {
        {"{}",
         "invalid args `doc` for command `grn_save`: command grn_save missing required key doc"},
        {R"({"doc":{}})", "invalid args `doc` for command `grn_save`: missing field `header`"},
        {R"({"doc":{"lines":[]}})",
         "invalid args `doc` for command `grn_save`: missing field `header`"},
        {R"({"doc":5})",
         "invalid args `doc` for command `grn_save`: invalid type: integer `5`, expected struct "
         "GrnDoc"},
        {R"({"doc":[]})",
         "invalid args `doc` for command `grn_save`: invalid length 0, expected struct GrnDoc with "
         "2 elements"},
        // A header error is reported before any line error.
        {R"({"doc":{"lines":[{"qty":1.5}],"header":{"id":"x"}}})",
         "invalid args `doc` for command `grn_save`: invalid type: string \"x\", expected i64"},
    };
    check_cases([](const json::Json& a) { return deserialize_grn_doc("grn_save", "doc", a); },
                cases);

    // This helper uses a second command name to show that the prefix is built from the name passed
    // in, not fixed per document kind.
    auto read = [](const std::string& doc) {
        auto r = deserialize_grn_doc("grn_post", "doc", J(args_with_doc(doc)));
        return r ? std::string("<ok>") : r.error();
    };
    const std::string p = "invalid args `doc` for command `grn_post`: ";
    EXPECT_EQ(read(R"({"header":)" + h + "}"), p + "missing field `lines`");
    EXPECT_EQ(read(R"({"header":)" + h + R"(,"lines":null})"),
              p + "invalid type: null, expected a sequence");
    EXPECT_EQ(read(R"({"header":)" + h + R"(,"lines":{}})"),
              p + "invalid type: map, expected a sequence");
    // The array form is checked for length both ways: one element is too short, three is too many,
    // and exactly two elements with an empty line list succeeds.
    EXPECT_EQ(read("[" + h + "]"), p + "invalid length 1, expected struct GrnDoc with 2 elements");
    EXPECT_EQ(read("[" + h + ",[],1]"), p + "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(read("[" + h + ",[]]"), "<ok>");
    // The failing line is not named; lines before it are dropped.
    EXPECT_EQ(read(R"({"header":)" + h + ",\"lines\":[" + kGrnLine + R"(,{"code":"c"}]})"),
              p + "missing field `name`");
}

// The header and line readers add no command prefix, so these expected messages are bare.
TEST(GrnRecord, HeaderAndLineReadingErrors) {
    // The array order is id, number, date, supplier_id, supplier_name, delivery_note,
    // delivery_date, sales_unit, status, update_prices. In object form, missing members are
    // reported in that order: the second case also lacks status, yet date is named. A whole float
    // such as 7.0 is still rejected for an i64, and 2^63 is out of range, so it gives "invalid
    // value" rather than "invalid type".
    const Case headers[] = {
        {"{}", "missing field `id`"},
        {R"({"id":1,"number":"n","supplier_name":"s","delivery_note":"","delivery_date":"","sales_unit":"",)"
         R"("update_prices":false})",
         "missing field `date`"},
        {R"([1,"n","d",null,"s","","","u","draft"])",
         "invalid length 9, expected struct GrnHeader with 10 elements"},
        {R"([1,"n","d",null,"s","","","u","draft",true,1])",
         "invalid length 11, expected fewer elements in array"},
        {R"([1,"n","d",null,"s","","","u","draft",true])", "<ok>"},
        {R"([1,"n","d"])", "invalid length 3, expected struct GrnHeader with 10 elements"},
        {R"({"supplier_id":7.0})", "invalid type: floating point `7.0`, expected i64"},
        {R"({"supplier_id":"7"})", "invalid type: string \"7\", expected i64"},
        {R"({"update_prices":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"update_prices":null})", "invalid type: null, expected a boolean"},
        {R"({"id":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"null", "invalid type: null, expected struct GrnHeader"},
    };
    check_cases(deserialize_grn_header, headers);

    // The line array order is product_id, code, name, unit, qty, value, margin_pct, vat_rate. In
    // object form product_id may be left out entirely, as the third case shows. In array form it
    // must be present, even if null. qty and value must be integers, and 1e2 counts as a float.
    // The rates accept integers as f64.
    const Case lines[] = {
        {R"({"product_id":1})", "missing field `code`"},
        {"{}", "missing field `code`"},
        {R"({"code":"c","name":"n","unit":"u","qty":1,"value":2,"margin_pct":3,"vat_rate":4})",
         "<ok>"},
        {R"([1,"c","n"])", "invalid length 3, expected struct GrnLine with 8 elements"},
        {R"([null,"c","n","u",1,2,3,4])", "<ok>"},
        {R"([null,"c","n","u",1,2,3,4,5])", "invalid length 9, expected fewer elements in array"},
        {R"({"qty":2.5})", "invalid type: floating point `2.5`, expected i64"},
        {R"({"qty":2.0})", "invalid type: floating point `2.0`, expected i64"},
        {R"({"qty":1e2})", "invalid type: floating point `100.0`, expected i64"},
        {R"({"value":1250.5})", "invalid type: floating point `1250.5`, expected i64"},
        {R"({"vat_rate":null})", "invalid type: null, expected f64"},
        {R"({"margin_pct":"25"})", "invalid type: string \"25\", expected f64"},
        // A wrong member is reported before a missing one.
        {R"({"vat_rate":"x"})", "invalid type: string \"x\", expected f64"},
        {"[]", "invalid length 0, expected struct GrnLine with 8 elements"},
        {"\"line\"", "invalid type: string \"line\", expected struct GrnLine"},
    };
    check_cases(deserialize_grn_line, lines);
}

TEST(GrnRecord, ValuesAndRoundTrip) {
    // The unknown `_cost` key is ignored, a negative quantity is accepted, and the missing
    // product_id becomes an empty optional.
    auto line = deserialize_grn_line(J(
        R"({"_cost":99,"code":"c","name":"n","unit":"u","qty":-1,"value":0,"margin_pct":25,"vat_rate":22})"));
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->product_id);
    EXPECT_EQ(line->qty, -1);
    EXPECT_EQ(line->margin_pct, 25.0);
    std::string out;
    serialize_grn_line(*line, out);
    // `_cost` is dropped; whole rates are written as floats; a none id as null.
    EXPECT_EQ(
        out,
        R"({"product_id":null,"code":"c","name":"n","unit":"u","qty":-1,"value":0,"margin_pct":25.0,"vat_rate":22.0})");

    // id is set to the largest i64 so the writer must print it as exact digits; a detour through
    // double would lose precision.
    GrnDoc doc;
    doc.header = *deserialize_grn_header(J(kGrnHeader));
    doc.header.id = std::numeric_limits<std::int64_t>::max();
    doc.lines.push_back(*deserialize_grn_line(J(kGrnLine)));
    doc.lines.push_back(*line);
    // The name mixes a quote, a backslash, a newline, a control byte, a slash and a non-ASCII
    // letter to exercise string escaping in both directions.
    doc.lines[1].name = "q\"\\\n\x01/é";
    auto text = respond_grn_doc(doc);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with(R"({"header":{"id":9223372036854775807,)")) << *text;
    auto back = deserialize_grn_doc("grn_save", "doc", J(args_with_doc(*text)));
    ASSERT_TRUE(back) << back.error();
    // Reading back gives an equal document, and writing that again gives identical text, so
    // escaping and number formatting are stable over a round trip.
    EXPECT_EQ(*back, doc);
    EXPECT_EQ(respond_grn_doc(*back), text);

    // With no lines the writer still emits an empty `lines` array as the last member. The
    // 12-character suffix is exactly `,"lines":[]}`. The same text reads back to an equal
    // document.
    GrnDoc empty;
    empty.header = doc.header;
    EXPECT_EQ(respond_grn_doc(empty)->substr(respond_grn_doc(empty)->size() - 12),
              R"(,"lines":[]})");
    EXPECT_EQ(deserialize_grn_doc("grn_save", "doc", J(args_with_doc(*respond_grn_doc(empty)))),
              empty);

    // A failed handler's error passes unchanged.
    EXPECT_EQ(respond_grn_doc(fail("Note not found")).error(), "Note not found");
}

// NaN and infinity have no JSON number form, so they are written as null. The line reader rejects
// null for f64, so such a line does not read back.
TEST(GrnRecord, NonFiniteRatesAreWrittenAsNull) {
    GrnLine l;
    l.margin_pct = std::nan("");
    l.vat_rate = HUGE_VAL;
    std::string out;
    serialize_grn_line(l, out);
    EXPECT_NE(out.find(R"("margin_pct":null,"vat_rate":null)"), std::string::npos);
}

// Reads `doc` of a command from the text of the document; "<ok>" or the error.
template <class Reader>
std::string read_doc(Reader read, const std::string& doc) {
    return test::outcome(read(J(args_with_doc(doc))));
}

// The arguments `{}` and a `doc` of `{}` fail differently. The first has no doc key at all; the
// second has a document that lacks its header.
TEST(WriteoffRecord, DocumentReadingErrors) {
    // In array form the write-off header is id, number, date, reason, note, status.
    const std::string h =
        R"({"id":1,"number":"O-1","date":"2024-01-02","reason":"breakage","note":"","status":"draft"})";
    auto read = [](const json::Json& a) { return deserialize_writeoff_doc("wo_save", "doc", a); };
    const std::string p = "invalid args `doc` for command `wo_save`: ";
    EXPECT_EQ(test::outcome(read(J("{}"))), p + "command wo_save missing required key doc");
    EXPECT_EQ(read_doc(read, R"({"header":)" + h + "}"), p + "missing field `lines`");
    EXPECT_EQ(read_doc(read, "{}"), p + "missing field `header`");
    EXPECT_EQ(read_doc(read, R"({"header":)" + h + R"(,"lines":null})"),
              p + "invalid type: null, expected a sequence");
    EXPECT_EQ(read_doc(read, R"({"header":)" + h + R"(,"lines":{}})"),
              p + "invalid type: map, expected a sequence");
    EXPECT_EQ(read_doc(read, "[]"),
              p + "invalid length 0, expected struct WriteoffDoc with 2 elements");
    EXPECT_EQ(read_doc(read, "[" + h + "]"),
              p + "invalid length 1, expected struct WriteoffDoc with 2 elements");
    EXPECT_EQ(read_doc(read, "[" + h + ",[],[]]"),
              p + "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(read_doc(read, "true"),
              p + "invalid type: boolean `true`, expected struct WriteoffDoc");
    // A failing line is not identified by position; only the member error follows the prefix.
    EXPECT_EQ(read_doc(read, R"({"header":)" + h + R"(,"lines":[{"product_id":1}]})"),
              p + "missing field `qty`");
}

// Missing header members are reported in field order. In the third case note is missing as well,
// yet number is named. Six elements are required in array form and a seventh is refused.
TEST(WriteoffRecord, HeaderAndLineReadingErrors) {
    const Case headers[] = {
        {"{}", "missing field `id`"},
        {R"({"id":1,"number":"n","date":"d","reason":"other","status":"draft"})",
         "missing field `note`"},
        {R"({"id":1,"date":"d","reason":"other","note":""})", "missing field `number`"},
        {R"([1,"n","d","r","x"])",
         "invalid length 5, expected struct WriteoffHeader with 6 elements"},
        {R"([1,"n","d","r","x","draft",7])", "invalid length 7, expected fewer elements in array"},
        {R"([1,"n","d","r","","draft"])", "<ok>"},
        {"[]", "invalid length 0, expected struct WriteoffHeader with 6 elements"},
        {"1.5", "invalid type: floating point `1.5`, expected struct WriteoffHeader"},
    };
    check_cases(deserialize_writeoff_header, headers);

    // In object form only product_id and qty are required; code, name, unit and unit_cost default
    // to empty strings and 0. The array order is product_id, code, name, unit, qty, unit_cost, and
    // the trailing unit_cost may be left off. An explicit null is not treated as absent: it fails
    // for code and for product_id. unit_cost must be an integer. The i64 range is checked exactly:
    // 2^63-1 passes and 2^63 fails.
    const Case lines[] = {
        {R"({"product_id":1,"qty":2})", "<ok>"},
        {"{}", "missing field `product_id`"},
        {R"({"code":"c"})", "missing field `product_id`"},
        {R"({"product_id":1})", "missing field `qty`"},
        {"[]", "invalid length 0, expected struct WriteoffLine with 6 elements"},
        {"[1]", "invalid length 4, expected struct WriteoffLine with 6 elements"},
        {R"([1,"c"])", "invalid length 4, expected struct WriteoffLine with 6 elements"},
        {R"([1,"c","n","u"])", "invalid length 4, expected struct WriteoffLine with 6 elements"},
        {R"([1,"c","n","u",2])", "<ok>"},
        {R"([1,"c","n","u",2,3])", "<ok>"},
        {R"([1,"c","n","u",2,3,4])", "invalid length 7, expected fewer elements in array"},
        {R"({"product_id":1,"qty":2,"code":null})", "invalid type: null, expected a string"},
        {R"({"product_id":null,"qty":2})", "invalid type: null, expected i64"},
        {R"({"product_id":1,"qty":2.5})", "invalid type: floating point `2.5`, expected i64"},
        {R"({"product_id":1,"qty":2.0})", "invalid type: floating point `2.0`, expected i64"},
        {R"({"product_id":1,"qty":1,"unit_cost":12.5})",
         "invalid type: floating point `12.5`, expected i64"},
        // "code" is visited before "qty", whatever the text order; wrong beats missing.
        {R"({"qty":1.5,"product_id":1,"code":null})", "invalid type: null, expected a string"},
        {R"({"product_id":1,"code":null})", "invalid type: null, expected a string"},
        {R"({"product_id":9223372036854775807,"qty":1})", "<ok>"},
        {R"({"product_id":9223372036854775808,"qty":1})",
         "invalid value: integer `9223372036854775808`, expected i64"},
    };
    check_cases(deserialize_writeoff_line, lines);
}

TEST(WriteoffRecord, ValuesAndRoundTrip) {
    // The unknown `extra` member is skipped whatever its type. The optional members take their
    // defaults, which the next comparison spells out.
    auto defaults = deserialize_writeoff_line(J(R"({"product_id":5,"qty":-1,"extra":[1]})"));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(*defaults, (WriteoffLine{5, "", "", "", -1, 0}));
    auto five = deserialize_writeoff_line(J(R"([5,"c","n","u",3])"));
    ASSERT_TRUE(five);
    EXPECT_EQ(five->unit_cost, 0);

    std::string out;
    serialize_writeoff_line(*defaults, out);
    // The writer always emits all six members, including those that were defaulted on reading.
    EXPECT_EQ(out, R"({"product_id":5,"code":"","name":"","unit":"","qty":-1,"unit_cost":0})");

    // The aggregate order follows the field order. The note holds quotes and a newline to check
    // escaping. The negative unit_cost is accepted and written as is.
    WriteoffDoc doc{{0, "O-2024-0001", "2024-03-04", "expiry", "Rok \"potekel\"\n", "draft"},
                    {{1, "383", "Mleko", "l", 2, 119}, {2, "", "Kruh", "kos", 1, -5}}};
    auto text = respond_writeoff_doc(doc);
    ASSERT_TRUE(text);
    EXPECT_EQ(
        *text,
        R"({"header":{"id":0,"number":"O-2024-0001","date":"2024-03-04","reason":"expiry",)"
        R"("note":"Rok \"potekel\"\n","status":"draft"},"lines":[{"product_id":1,"code":"383",)"
        R"("name":"Mleko","unit":"l","qty":2,"unit_cost":119},{"product_id":2,"code":"","name":"Kruh",)"
        R"("unit":"kos","qty":1,"unit_cost":-5}]})");
    EXPECT_EQ(deserialize_writeoff_doc("wo_save", "doc", J(args_with_doc(*text))), doc);

    WriteoffDoc empty{doc.header, {}};
    EXPECT_EQ(
        deserialize_writeoff_doc("wo_save", "doc", J(args_with_doc(*respond_writeoff_doc(empty)))),
        empty);
    EXPECT_EQ(respond_writeoff_doc(fail("Only a draft can be saved")).error(),
              "Only a draft can be saved");
}

// Keys are matched exactly, so `Doc` does not count as `doc`.
TEST(InvoiceRecord, DocumentReadingErrors) {
    // This header omits customer_id and sale_id, which shows that both are optional in object
    // form.
    const std::string h =
        R"({"id":0,"number":"","status":"draft","issue_date":"2024-01-02","service_date":"2024-01-02",)"
        R"("due_date":"2024-01-10","payment_method":"Bank Transfer","reference":"SI00 1","note":""})";
    auto read = [](const json::Json& a) {
        return deserialize_invoice_doc("invoice_save", "doc", a);
    };
    const std::string p = "invalid args `doc` for command `invoice_save`: ";
    EXPECT_EQ(test::outcome(read(J(R"({"Doc":{}})"))),
              p + "command invoice_save missing required key doc");
    EXPECT_EQ(read_doc(read, R"({"header":)" + h + "}"), p + "missing field `lines`");
    // Unknown top-level keys are ignored, so the error is about the missing header.
    EXPECT_EQ(read_doc(read, R"({"x":1})"), p + "missing field `header`");
    EXPECT_EQ(read_doc(read, R"({"header":)" + h + R"(,"lines":null})"),
              p + "invalid type: null, expected a sequence");
    EXPECT_EQ(read_doc(read, R"({"header":)" + h + R"(,"lines":{"a":1}})"),
              p + "invalid type: map, expected a sequence");
    EXPECT_EQ(read_doc(read, "[]"),
              p + "invalid length 0, expected struct InvoiceDoc with 2 elements");
    EXPECT_EQ(read_doc(read, "[" + h + "]"),
              p + "invalid length 1, expected struct InvoiceDoc with 2 elements");
    EXPECT_EQ(read_doc(read, "[" + h + ",[],0]"),
              p + "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(read_doc(read, "\"doc\""),
              p + "invalid type: string \"doc\", expected struct InvoiceDoc");
    // The header error comes first even though the line is wrong too.
    EXPECT_EQ(read_doc(read, R"({"lines":[{"qty":0.5}],"header":{}})"), p + "missing field `id`");
    EXPECT_EQ(read_doc(read, R"({"header":)" + h + R"(,"lines":[]})"), "<ok>");
}

// The invoice header array is id, number, status, customer_id, issue_date, service_date, due_date,
// payment_method, reference, note, sale_id. The trailing sale_id must be present in array form,
// though it may be null. In the third case both number and note are missing, and number is
// reported first.
TEST(InvoiceRecord, HeaderAndLineReadingErrors) {
    const Case headers[] = {
        {"{}", "missing field `id`"},
        {R"({"id":0,"number":"","status":"draft","issue_date":"a","service_date":"b","due_date":"c",)"
         R"("payment_method":"Cash","reference":""})",
         "missing field `note`"},
        {R"({"id":0,"status":"draft","issue_date":"a","service_date":"b","due_date":"c",)"
         R"("payment_method":"Cash","reference":""})",
         "missing field `number`"},
        {R"([0,"","draft",null,"a","b","c","Cash","",""])",
         "invalid length 10, expected struct InvoiceHeader with 11 elements"},
        {R"([0,"","draft",null,"a","b","c","Cash","","",null,1])",
         "invalid length 12, expected fewer elements in array"},
        {R"([0,"","draft",null,"a","b","c","Cash","","",null])", "<ok>"},
        {R"({"customer_id":1.0})", "invalid type: floating point `1.0`, expected i64"},
        {R"({"sale_id":"3"})", "invalid type: string \"3\", expected i64"},
        {"{\"id\":9223372036854775808}",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"false", "invalid type: boolean `false`, expected struct InvoiceHeader"},
    };
    check_cases(deserialize_invoice_header, headers);

    // In object form product_id, name, qty, price and vat_rate are required, while code and unit
    // default to empty. The seven-element array order is product_id, code, name, unit, qty, price,
    // vat_rate. qty and price must be integers, even when the float is whole.
    const Case lines[] = {
        {R"({"product_id":1,"name":"n","qty":1,"price":100,"vat_rate":22})", "<ok>"},
        {"{}", "missing field `product_id`"},
        {R"({"product_id":1,"qty":1,"price":100,"vat_rate":22})", "missing field `name`"},
        {R"({"product_id":1,"name":"n","price":100})", "missing field `qty`"},
        {R"({"product_id":1,"name":"n","qty":1,"vat_rate":22})", "missing field `price`"},
        {R"({"product_id":1,"name":"n","qty":1,"price":1})", "missing field `vat_rate`"},
        {"[]", "invalid length 0, expected struct InvoiceLine with 7 elements"},
        {"[1]", "invalid length 2, expected struct InvoiceLine with 7 elements"},
        {R"([1,"c"])", "invalid length 2, expected struct InvoiceLine with 7 elements"},
        {R"([1,"c","n"])", "invalid length 4, expected struct InvoiceLine with 7 elements"},
        {R"([1,"c","n","u"])", "invalid length 4, expected struct InvoiceLine with 7 elements"},
        {R"([1,"c","n","u",1])", "invalid length 5, expected struct InvoiceLine with 7 elements"},
        {R"([1,"c","n","u",1,2])", "invalid length 6, expected struct InvoiceLine with 7 elements"},
        {R"([1,"c","n","u",1,2,22])", "<ok>"},
        {R"([1,"c","n","u",1,2,22,0])", "invalid length 8, expected fewer elements in array"},
        {R"({"product_id":null})", "invalid type: null, expected i64"},
        {R"({"product_id":1,"code":null})", "invalid type: null, expected a string"},
        {R"({"qty":2.5})", "invalid type: floating point `2.5`, expected i64"},
        {R"({"qty":2.0})", "invalid type: floating point `2.0`, expected i64"},
        {R"({"price":12.5})", "invalid type: floating point `12.5`, expected i64"},
        {R"({"vat_rate":null})", "invalid type: null, expected f64"},
    };
    check_cases(deserialize_invoice_line, lines);
}

TEST(InvoiceRecord, ValuesAndRoundTrip) {
    // The unknown `x` is ignored, and the integer VAT rate 22 is stored as 22.0.
    auto line = deserialize_invoice_line(
        J(R"({"product_id":1,"name":"n","qty":-1,"price":100,"vat_rate":22,"x":{}})"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->code, "");
    EXPECT_EQ(line->unit, "");
    EXPECT_EQ(line->vat_rate, 22.0);
    std::string out;
    serialize_invoice_line(*line, out);
    EXPECT_EQ(
        out,
        R"({"product_id":1,"code":"","name":"n","unit":"","qty":-1,"price":100,"vat_rate":22.0})");

    // customer_id is absent, so it reads as none, while sale_id is taken from the object.
    auto header = deserialize_invoice_header(J(
        R"({"id":3,"number":"2024-0001","status":"issued","issue_date":"a","service_date":"b","due_date":"c",)"
        R"("payment_method":"Card / POS","reference":"","note":"","sale_id":12})"));
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->customer_id);
    EXPECT_EQ(header->sale_id, 12);

    InvoiceDoc doc{*header, {*line, InvoiceLine{2, "c", "Storitev", "h", 3, 1999, 9.5}}};
    auto text = respond_invoice_doc(doc);
    ASSERT_TRUE(text);
    // An empty customer_id is written as null, in its fixed place after status. A whole VAT rate
    // is written with a trailing .0.
    EXPECT_EQ(
        *text,
        R"({"header":{"id":3,"number":"2024-0001","status":"issued","customer_id":null,"issue_date":"a",)"
        R"("service_date":"b","due_date":"c","payment_method":"Card / POS","reference":"","note":"",)"
        R"("sale_id":12},"lines":[{"product_id":1,"code":"","name":"n","unit":"","qty":-1,"price":100,)"
        R"("vat_rate":22.0},{"product_id":2,"code":"c","name":"Storitev","unit":"h","qty":3,"price":1999,)"
        R"("vat_rate":9.5}]})");
    // Reading under another command name gives the same document; the name only affects error
    // text.
    EXPECT_EQ(deserialize_invoice_doc("invoice_issue", "doc", J(args_with_doc(*text))), doc);
    EXPECT_EQ(respond_invoice_doc(fail("x")).error(), "x");
}

// Line and total helpers clamp to the i64 range instead of wrapping.
TEST(DocumentTotals, SaturateInsteadOfOverflowing) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    WriteoffDoc wo;
    wo.lines = {{1, "", "", "", 3, 250}, {2, "", "", "", 2, -100}};
    // The line value is qty × unit_cost: 3 × 250 = 750 and 2 × -100 = -200, so the total is 550
    // and the quantity total is 3 + 2 = 5.
    EXPECT_EQ(writeoff_line_value(wo.lines[0]), 750);
    EXPECT_EQ(writeoff_total_value(wo), 550);
    EXPECT_EQ(writeoff_total_qty(wo), 5);
    // max × 2 clamps the line to max, and 550 + max clamps the total to max as well.
    wo.lines.push_back({3, "", "", "", max, 2});
    EXPECT_EQ(writeoff_line_value(wo.lines[2]), max);
    EXPECT_EQ(writeoff_total_value(wo), max);
    // min × 2 clamps the line to min. The exact sum min + 750 - 200 = min + 550 fits, so it is
    // returned unclamped.
    wo.lines[2].qty = min;
    EXPECT_EQ(writeoff_line_value(wo.lines[2]), min);
    EXPECT_EQ(writeoff_total_value(wo), min + 550);

    InvoiceDoc inv;
    // The amount is qty × price and does not include VAT: 2 × 1999 - 1 × 500 = 3498. The quantity
    // total is 2 - 1 = 1.
    inv.lines = {{1, "", "n", "", 2, 1999, 22}, {2, "", "n", "", -1, 500, 22}};
    EXPECT_EQ(invoice_total_amount(inv), 3498);
    EXPECT_EQ(invoice_total_qty(inv), 1);
    inv.lines.push_back({3, "", "n", "", 4611686018427387904, 2, 22});  // 2^62 × 2 = 2^63
    EXPECT_EQ(invoice_line_amount(inv.lines[2]), max);
    EXPECT_EQ(invoice_total_amount(inv), max);

    // Limited once at the end: a huge line and a negative one do not depend on their order.
    GrnDoc grn;
    // Clamping after each step would give max, then max (clamped), then 0 for this order. The
    // exact sum max + max - max = max shows that the sum is limited only at the end.
    grn.lines.resize(3);
    grn.lines[0].value = max;
    grn.lines[1].value = max;
    grn.lines[2].value = -max;
    EXPECT_EQ(grn_total_value(grn), max);
    std::swap(grn.lines[0], grn.lines[2]);
    EXPECT_EQ(grn_total_value(grn), max);
    // The total of 4 shows that the two untouched lines keep a default quantity of 0.
    grn.lines[1].qty = 4;
    EXPECT_EQ(grn_total_qty(grn), 4);
}

}  // namespace
}  // namespace kestrova
