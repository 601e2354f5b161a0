// Laying out a sale receipt: the part of "pay → paper" that is ours (the spooler is not).
#include <benchmark/benchmark.h>

#include "documents/receipt/receipt_layout.h"

namespace {

// Every item uses 249 and 2, which give the 498 per line in the totals: with 50 lines, subtotal,
// total and paid are all 24,900.
kestrova::db::Sale sale_with(int lines) {
    kestrova::db::Sale s;
    s.invoice_no = "2026-000123";
    s.created_at = "2026-12-13 10:15:00";
    s.seller_name = "Maja";
    for (int i = 0; i < lines; ++i)
        s.items.push_back({std::nullopt,
                           "Čokoladna tablica z lešniki " + std::to_string(i) + " 100 g", i, 249, 2,
                           9.5});
    s.subtotal = s.total = s.paid = 498 * lines;
    s.payment_method = "Cash";
    kestrova::db::SaleFiscal f;
    f.status = "ok";
    f.zoi = "a7e5f55e1dbb48b799268e1a6d8618a3";
    f.eor = "eb6b7a2f-6c4c-4a2c-8a7e-2f1b0c9d8e7f";
    s.fiscal = f;
    return s;
}

void BM_SaleReceiptLayout(benchmark::State& state) {
    auto sale = sale_with(static_cast<int>(state.range(0)));
    kestrova::Settings settings;
    settings.fiscal.tax_number = "12345678";
    // A single recap row at the 9.5 % rate; it does not change with the line count.
    kestrova::receipt::SaleReceiptInputs inputs{{{9.5, 90000, 8550}}};
    for (auto _ : state)
        benchmark::DoNotOptimize(kestrova::receipt::sale_receipt_bytes(sale, settings, inputs));
}
// The argument (5, 50 or 500) reaches sale_with through state.range(0).
BENCHMARK(BM_SaleReceiptLayout)->Arg(5)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
