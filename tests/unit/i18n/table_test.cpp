// The built-in table: its size, order and keys, and the shape of every Slovenian text.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "i18n/i18n.h"
#include "json/utf8.h"

namespace kestrova {
namespace {

// The maker's web-service host is a build setting; texts are compared with it written as
// "{web-host}".
std::string normalised(std::string_view text) {
    // Every occurrence of the build's host is replaced. That way the expected texts and the key
    // hash stay the same whatever host is configured.
    const std::string_view host = KESTROVA_WEB_HOST;
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i).starts_with(host)) {
            out += "{web-host}";
            i += host.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Each "{" followed by at least one digit and a "}" counts, so "{0" and "{}" do not. A multiset
// keeps repeats. placeholder_set later drops them, so a translation may use an index more or fewer
// times than its key, as long as the same indices appear.
std::multiset<std::string> placeholders(std::string_view text) {
    std::multiset<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{') continue;
        std::size_t j = i + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j > i + 1 && j < text.size() && text[j] == '}')
            found.emplace(text.substr(i, j - i + 1));
    }
    return found;
}

std::set<std::string> placeholder_set(std::string_view text) {
    const auto all = placeholders(text);
    return {all.begin(), all.end()};
}

// Code points of the typographic marks and emoji: everything from U+2000 up, the middle dot and
// "×".
std::multiset<char32_t> marks(std::string_view text) {
    std::multiset<char32_t> found;
    // UTF-8 is decoded by the lead byte: below 0x80 is one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four. Each following byte adds 6 bits. "×" (C3 97) gives (0x03 << 6) | 0x17 =
    // 0xD7. This expects valid UTF-8, which the table test checks separately.
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (cp >= 0x2000 || cp == 0xB7 || cp == 0xD7) found.insert(cp);
        i += static_cast<std::size_t>(len);
    }
    return found;
}

// Counts non-overlapping matches, because each search resumes after the previous match. Three
// spaces hold one "  ".
std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
}

TEST(TranslationTable, Has570UniqueKeysInOrder) {
    const auto table = translation_table();
    ASSERT_EQ(table.size(), 570u);
    std::unordered_set<std::string_view> keys;
    // The hash pins the exact keys and their order, so any added, removed, reworded or moved key
    // fails. The zero byte after each key keeps "ab","c" apart from "a","bc". Hashing normalised
    // keys keeps the result independent of the host setting.
    std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a over the keys, each ended by a zero byte
    for (const Translation& t : table) {
        EXPECT_TRUE(keys.insert(t.en).second) << "repeated key: " << t.en;
        for (const char c : normalised(t.en) + '\0') {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3u;
        }
    }
    EXPECT_EQ(hash, 0xc103a4dda34b4762u) << "the keys or their order changed";
}

// Spot checks by position, so a failure names the index whose key moved.
TEST(TranslationTable, KeysAtTheirPlaces) {
    const auto table = translation_table();
    ASSERT_EQ(table.size(), 570u);
    const std::vector<std::pair<std::size_t, std::string_view>> expected = {
        {0, "Walk-in Customer"},
        {1, "Cash"},
        {12, "No product with barcode '{0}'"},
        {17, "📱  Connect mobile devices"},
        {97, "✔  Complete sale & print PDF"},
        {131, " (truncated)"},
        {143, "Point of sale  (F2 search · F12 pay)"},
        {200, "Hello,\n\nplease find attached invoice {0} ({1}).\n\nKind regards,\n{2}"},
        {244, "Test (blagajne-test.fu.gov.si:9002)"},
        {245, "Production (blagajne.fu.gov.si:9003)"},
        {280, "Contacting FURS…"},
        {416,
         "Value = balance × last purchase price. \"Stock\" is the current stock stored on the "
         "product (includes manual corrections)."},
        {422, "Hello,\n\nplease find attached: {0}.\n\nKind regards,\n{1}"},
        {457,
         "Thermal ESC/POS printer used by \"Complete & POS receipt\". Empty = system default "
         "printer."},
        {467, "Sale price of \"{0}\" changed: {1} → {2}. Update the item price?"},
        {470, "Sale price of \"{0}\" updated to {1}"},
        {503, "✉ Built-in ({web-host})"},
        {505,
         "Invoices and reports are sent by {web-host} – nothing to set up. The sender name is your "
         "shop name; customer replies go to your e-mail address below."},
        {512, "COPY"},
        {513, "copy"},
        {561, "Updates can only be downloaded from https://{web-host}"},
        {569, "VAT no.:"},
    };
    for (const auto& [index, text] : expected)
        EXPECT_EQ(normalised(table[index].en), text) << index;
}

TEST(TranslationTable, GivenSlovenianTextsAreKept) {
    const auto table = translation_table();
    ASSERT_EQ(table.size(), 570u);
    const std::vector<std::pair<std::size_t, std::string_view>> expected = {
        {0, "Priložnostni kupec"},
        {1, "Gotovina"},
        {2, "Kartica / POS"},
        {3, "Bančno nakazilo"},
        {11, "Dodano: {0}"},
        {44, "Popust:"},
        {130, "Vrstic: {0}{1} · {2} ms"},
        {138, "DDV"},
        {139, "DDV:"},
        {141, "DDV {0} %:"},
        {142, "vklj. DDV {0} %:"},
        {161, "REKAPITULACIJA DDV"},
        {162, "STOPNJA"},
        {163, "OSNOVA"},
        {164, "Cene vključujejo DDV."},
        {168, "ID za DDV: {0}"},
        {172, "Davčna številka: {0}"},
        {173, "Kupec:"},
        {200, "Pozdravljeni,\n\nv prilogi vam pošiljamo račun {0} ({1}).\n\nLep pozdrav,\n{2}"},
        {215, "Prodajalec:"},
        {217, "Davčna št. prodajalca:"},
        {233, "Popust ({0} %):"},
        {239, "FURS"},
        {244, "Testno (blagajne-test.fu.gov.si:9002)"},
        {245, "Produkcijsko (blagajne.fu.gov.si:9003)"},
        {284, "Digitalno potrdilo: {0}"},
        {292, "Čaka na potrditev FURS"},
        {294, "(še ni potrjen)"},
        {297, "PREVZEMNI LIST št."},
        {298, "Prevzemni list {0}"},
        {309, "Osnutek"},
        {310, "Knjiženo"},
        {322, "Datum mora biti v obliki LLLL-MM-DD"},
        {365, "Artiklov: {0}"},
        {368, "IZBRIŠI"},
        {369, "Za potrditev vpišite {0}"},
        {370, "Varnostna kopija ni uspela: {0}"},
        {376, "Nov začetek: izbrisanih {0} prodaj in {1} prevzemnih listov. Varnostna kopija: {2}"},
        {386, "Zaloga preračunana: spremenjenih artiklov {0}"},
        {388, "Dnevno poročilo o prodaji"},
        {389, "Poročilo o prodaji"},
        {390, "Poročilo o zalogi"},
        {402, "Potrjeni (EOR)"},
        {403, "Zavrnjeni"},
        {407, "drugo"},
        {422, "Pozdravljeni,\n\nv prilogi vam pošiljamo: {0}.\n\nLep pozdrav,\n{1}"},
        {423, "RAČUN"},
        {424, "Št. računa:"},
        {425, "Datum:"},
        {426, "Plačilo:"},
        {427, "ARTIKEL"},
        {428, "KOL."},
        {429, "CENA/KOS"},
        {430, "ZNESEK"},
        {431, "Vmesna vsota:"},
        {432, "SKUPAJ:"},
        {433, "Plačano:"},
        {434, "Vračilo:"},
        {436, "Račun {0}"},
        {438, "CP852 (č, š, ž)"},
        {441, "Kupec:"},
        {477, "Razbitje"},
        {478, "Okvara"},
        {479, "Rok trajanja"},
        {480, "ODPIS BLAGA št."},
        {481, "Odpis blaga"},
        {486, "Drugo"},
        {492, "Kalo"},
        {493, "Razsip"},
        {503, "✉ Vgrajena ({web-host})"},
        {505,
         "Račune in poročila pošlje {web-host} – ničesar ni treba nastavljati. Ime pošiljatelja je "
         "ime trgovine; odgovori kupcev pridejo na vaš e-poštni naslov spodaj."},
        {512, "KOPIJA"},
        {513, "kopija"},
        {519, "Test"},
        {529, "Rok plačila:"},
        {534, "Izdan"},
        {538, "Plačilo nakažite na:"},
        {540, "Sklic:"},
        {544, "Datum opravljene storitve:"},
        {561, "Posodobitve se lahko prenesejo samo z https://{web-host}"},
        {566, "Zaganjam namestitev – Kestrova se bo zaprl…"},
        {568, "Slikaj in plačaj"},
        {569, "ID za DDV:"},
    };
    // Slovenian texts are normalised as well, because some of them contain the host.
    for (const auto& [index, text] : expected)
        EXPECT_EQ(normalised(table[index].sl), text) << table[index].en;
}

// The only entries whose Slovenian text is the English one.
const std::set<std::string_view> kSameInBothLanguages = {
    "FURS",
    "Test",
    "CP852 (č, š, ž)",
};

// Each entry must keep its key's shape: a non-empty translation, valid UTF-8, the same placeholder
// indices, the same marks with their counts, the same line breaks, double spaces and outer spaces.
// Only the three listed entries may equal their key. SCOPED_TRACE names the key on any failure.
TEST(TranslationTable, EverySlovenianTextHasTheShapeOfItsKey) {
    for (const Translation& t : translation_table()) {
        SCOPED_TRACE(t.en);
        EXPECT_FALSE(t.sl.empty());
        EXPECT_TRUE(json::is_valid_utf8(t.en));
        EXPECT_TRUE(json::is_valid_utf8(t.sl));
        EXPECT_EQ(placeholder_set(t.sl), placeholder_set(t.en)) << t.sl;
        EXPECT_EQ(marks(t.sl), marks(t.en)) << t.sl;
        EXPECT_EQ(count(t.sl, "\n"), count(t.en, "\n")) << t.sl;
        EXPECT_EQ(count(t.sl, "  "), count(t.en, "  ")) << t.sl;
        EXPECT_EQ(t.sl.starts_with(' '), t.en.starts_with(' ')) << t.sl;
        EXPECT_EQ(t.sl.ends_with(' '), t.en.ends_with(' ')) << t.sl;
        EXPECT_EQ(t.sl == t.en, kSameInBothLanguages.contains(t.en)) << t.sl;
    }
}

TEST(TranslationTable, TheLookupServesEveryEntry) {
    ui_language = 1;
    // Comparing pointers shows that tr returns views into the table's own storage. In Slovenian
    // the view points at the entry's sl text, and in English at the key itself.
    for (const Translation& t : translation_table())
        EXPECT_EQ(tr(t.en).data(), t.sl.data()) << t.en;
    ui_language = 0;
    for (const Translation& t : translation_table())
        EXPECT_EQ(tr(t.en).data(), t.en.data()) << t.en;
}

TEST(TranslationTable, HostNamesOfTheServices) {
    const std::string web = KESTROVA_WEB_HOST;
    ASSERT_FALSE(web.empty());
    const auto table = translation_table();
    ASSERT_EQ(table.size(), 570u);
    // The raw texts, without normalising, must contain the configured host in both languages.
    EXPECT_EQ(table[503].en, "✉ Built-in (" + web + ")");
    EXPECT_EQ(table[561].sl, "Posodobitve se lahko prenesejo samo z https://" + web);
}

// Keys of added_translations must not appear in the main table, so none can override a listed
// entry. Each must still look up to its own Slovenian text.
TEST(TranslationTable, AddedTextsAreLookedUpAndNeverShadowTheList) {
    std::unordered_set<std::string_view> keys;
    for (const Translation& t : translation_table()) keys.insert(t.en);
    ui_language.store(1);
    for (const Translation& t : added_translations()) {
        EXPECT_FALSE(keys.contains(t.en)) << t.en;
        EXPECT_EQ(tr(t.en), t.sl);
    }
    ui_language.store(0);
}

}  // namespace
}  // namespace kestrova
