// Texts the program shows beyond the product's own list: refusals and notes of the safety rules
// (a reset while sales wait for the tax authority, a second download, an SQL text that left a
// transaction open) and of the till (a code scanned into the open payment, into a figure, or where
// nothing takes it).
// Looked up like the main table; the page receives them too.
#include "i18n/i18n.h"

namespace kestrova {
namespace {

constexpr Translation kAddedTranslations[] = {
    {"Fresh start is not possible while sales wait for FURS confirmation",
     "Nov začetek ni mogoč, dokler prodaje čakajo na potrditev FURS"},
    {"A download is already running", "Prenos že poteka"},
    {"The SQL left a transaction open; it was rolled back. End BEGIN with COMMIT or ROLLBACK in "
     "the same text.",
     "SQL je pustil odprto transakcijo, zato je bila preklicana. BEGIN zaključite s COMMIT ali "
     "ROLLBACK v istem besedilu."},
    {"🔍 Searching for printers…", "🔍 Iskanje tiskalnikov…"},
    {"Scanned code {0}: close the payment to add the item",
     "Skenirana koda {0}: za dodajanje artikla zaprite plačilo"},
    {"Scanned code {0}: not taken as a figure", "Skenirana koda {0}: ni sprejeta kot število"},
    {"Scanned code {0}: not taken here", "Skenirana koda {0}: tukaj ni sprejeta"},
};

}  // namespace

std::span<const Translation> added_translations() {
    return kAddedTranslations;
}

}  // namespace kestrova
