// Amount input: typed amounts, prices, low-stock numbers and the quick-discount list, then the
// money texts made of what was read.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "backoffice/catalogue.h"
#include "i18n/i18n.h"
#include "models/checked.h"
#include "pos/amount.h"

using namespace kestrova;

namespace {

[[noreturn]] void finding(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto v = parse_amount(text)) {
        if (!std::isfinite(*v)) finding("amount not finite", text);
        // As the till takes tendered cash and discounts.
        (void)format_money(round_cents(*v * 100.0));
    }
    if (auto v = parse_plain_decimal(text); v && !std::isfinite(*v))
        finding("plain decimal not finite", text);
    if (auto cents = price_from_text(text)) {
        if (*cents < 0) finding("negative price", text);
        (void)format_money(*cents);
    }
    if (auto n = low_stock_from_text(text)) (void)format_qty(static_cast<double>(*n));
    for (double pct : parse_quick_discounts(text))
        if (!(pct > 0.0 && pct <= 100.0)) finding("quick discount out of range", text);
    return 0;
}
