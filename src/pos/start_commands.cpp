/*
 * Builds the page's start-up JSON and switches the UI language. Both functions treat any code that
 * is_slovenian rejects as English.
 */
#include "pos/start_commands.h"

#include "db/settings_store.h"
#include "i18n/i18n.h"
#include "json/writer.h"

#ifndef KESTROVA_VERSION
#define KESTROVA_VERSION "0.2.1"
#endif

namespace kestrova {

std::string_view program_version() {
    return KESTROVA_VERSION;
}

std::string boot_json(const Core& core) {
    const Settings& st = core.settings;
    const bool sl = is_slovenian(st.language);
    json::JsonOut o;
    const auto page_texts = translations_for_page();
    // This is a capacity hint only; with 100 page texts it reserves 512 + 9600 = 10112 bytes.
    o.out.reserve(512 + page_texts.size() * 96);
    o.begin_object();
    o.key("lang");
    o.value(sl ? "sl" : "en");
    o.key("languages");
    o.raw("[[\"en\",\"English\"],[\"sl\",\"Sloven\u0161\u010dina\"]]");
    o.key("translations");
    o.begin_object();
    for (const Translation& t : page_texts) {
        o.key(t.en);
        o.value(t.sl);
    }
    // With no page texts, the added texts are skipped too, which leaves translations an empty
    // object.
    if (!page_texts.empty()) {
        for (const Translation& t : added_translations()) {
            o.key(t.en);
            o.value(t.sl);
        }
    }
    o.end_object();
    o.key("thousands");
    o.value(sl ? "." : ",");
    o.key("decimal");
    o.value(sl ? "," : ".");
    o.key("currency");
    o.value(st.currency_symbol);
    o.key("shop_name");
    o.value(st.shop_name);
    o.key("version");
    o.value(program_version());
    o.key("theme");
    o.value(st.theme);
    o.end_object();
    return std::move(o.out);
}

void set_language(Core& core, std::string_view code) {
    const bool sl = is_slovenian(code);
    // The shared UI flag is 1 for Slovenian and 0 for English, and it is stored before the setting
    // itself.
    ui_language.store(sl ? 1 : 0);
    core.settings.language = sl ? "sl" : "en";
    (void)db::save_settings(core.db,
                            core.settings);  // a failed save keeps the language for this run
    // Set even when the save failed, so the page is still refreshed with the new language.
    core.changed = true;
}

}  // namespace kestrova
