// JSON records: the first byte picks a record kind, the rest is its JSON text. A text that is
// accepted must come back unchanged through our writer (write, read, write again), and reading
// it from a parsed value must give the same record as reading it straight from the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "admin/online.h"
#include "db/loaders.h"
#include "db/lookups.h"
#include "db/sql_console.h"
#include "db/table_editor.h"
#include "json/record.h"
#include "models/documents.h"
#include "models/lists.h"
#include "models/pos_view.h"
#include "models/product_in.h"
#include "models/settings.h"
#include "pos/view.h"
#include "server/connect.h"
#include "server/display_state.h"
#include "server/remote_cmd.h"

using namespace kestrova;

namespace {

[[noreturn]] void finding(const char* what, std::string_view a, std::string_view b) {
    std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(a.size()),
                 a.data(), static_cast<int>(b.size()), b.data());
    std::abort();
}

template <class T>
void check(std::string_view text) {
    auto from_text = json::from_json_text<T>(text);
    auto parsed = json::parse(text);
    if (parsed) {
        auto from_value = json::read_value<T>(*parsed);
        // A parsed object keeps one of a repeated key, so only the text path refuses those.
        if (from_text && !from_value)
            finding("read from text but not from the parsed value", text, from_value.error());
        if (from_text && from_value && json::to_json(*from_text) != json::to_json(*from_value))
            finding("text and parsed value read differently", json::to_json(*from_text),
                    json::to_json(*from_value));
    } else if (from_text) {
        finding("record read from text that does not parse", text, parsed.error());
    }
    if (!from_text) return;
    const std::string written = json::to_json(*from_text);
    auto again = json::from_json_text<T>(written);
    if (!again) finding("written record does not read back", written, again.error());
    const std::string rewritten = json::to_json(*again);
    if (rewritten != written) finding("written record changes on the way back", written, rewritten);
}

// Any JSON value: what is written reads back as the same value.
void check_value(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return;
    std::string written;
    json::write_value(written, *parsed);
    auto again = json::parse(written);
    if (!again) finding("written value does not parse", written, again.error());
    std::string rewritten;
    json::write_value(rewritten, *again);
    if (rewritten != written) finding("written value changes on the way back", written, rewritten);
}

using Check = void (*)(std::string_view);

const Check checks[] = {
    check_value,
    check<Settings>,
    check<FiscalSettings>,
    check<SmtpSettings>,
    check<GrnDoc>,
    check<WriteoffDoc>,
    check<InvoiceDoc>,
    check<ProductIn>,
    check<db::Category>,
    check<db::VatClass>,
    check<db::Seller>,
    check<db::Customer>,
    check<std::vector<FieldIn>>,
    check<server::DisplayState>,
    check<online::UpdateInfo>,
    check<online::ViesResult>,
    check<PosView>,
    check<SaleResult>,
    check<db::SqlResult>,
    check<db::TablePage>,
    check<db::GrnListEntry>,
    check<db::InvoiceListEntry>,
    check<db::WriteoffListEntry>,
    check<server::ServerInfo>,
    check<ProductTile>,
    check<server::remote::Scan>,
    check<std::vector<std::int64_t>>,
    check<std::vector<std::uint64_t>>,
    check<std::vector<double>>,
    check<std::optional<std::uint32_t>>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t kinds = sizeof checks / sizeof checks[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    checks[data[0] % kinds](text);
    return 0;
}
