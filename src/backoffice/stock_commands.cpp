/*
 * Wraps the stock state in two locked commands. report_stock reads the chosen day's state and
 * answers it as JSON. stock_recalculate writes today's balances into the stored stock, queues a
 * toast with the count, marks Core changed and answers that count as text. It is the only one of
 * the two registered with true as the second argument to locked.
 */
#include "backoffice/stock_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "backoffice/stock.h"
#include "core/refresh.h"
#include "i18n/i18n.h"
#include "json/record.h"

namespace kestrova {

namespace {

Result<std::string> report_stock_command(Locked& c, std::optional<std::string> date) {
    auto report = stock_state(c.core.db, date);
    // Translated here because stock_state fails in English; the recalculation below passes its
    // error on untranslated.
    if (!report) return fail(std::string(tr(report.error())));
    return json::to_json(*report);
}

// The error is the storage layer's own text, not translated.
Result<std::string> stock_recalculate_command(Locked& c) {
    auto changed = recalculate_stock(c.core.db);
    if (!changed) return fail(changed.error());
    // {0} counts only products whose stored stock differed from the balance, because the update
    // skips rows that already match.
    queue_toast(c.core, tr_fmt("Stock recalculated: {0} products changed", {*changed}), true);
    c.core.changed = true;
    return std::to_string(*changed);
}

}  // namespace

Entry report_stock_entry() {
    return locked("report_stock", false, report_stock_command,
                  key<std::optional<std::string>>("date"));
}

Entry stock_recalculate_entry() {
    return locked("stock_recalculate", true, stock_recalculate_command);
}

}  // namespace kestrova
