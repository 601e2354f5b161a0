// The main window's caption: its composition, and the certificate load it sets off through the
// fiscal client cached in Core, over a real database and the fixture's certificate files.
#include "pos/window_title.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "../db/store_fixture.h"
#include "app/setup_hook.h"
#include "core/lookup_lists.h"
#include "db/settings_store.h"
#include "pos/fiscal_client.h"
#include "support/recording_shell.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
const fs::path certs = KESTROVA_FISCAL_CERTS;

TEST(WindowTitle, Composition) {
    struct Case {
        const char* key_name;
        const char* premise;
        const char* device;
        const char* title;
    };
    const Case cases[] = {
        {"", "PP1", "BLAG1", "Kestrova (PP1-BLAG1)"},
        {"", "", "", "Kestrova"},
        {"N", "", "", "Kestrova - N"},
        {"N", " PP1 ", "", "Kestrova - N (PP1-)"},
        {"", "", "BLAG1", "Kestrova (-BLAG1)"},
        {"", " \t", "\xc2\xa0\xe3\x80\x80", "Kestrova"},  // no-break and ideographic spaces
        {"Shop, d.o.o. key", "P P", "B", "Kestrova - Shop, d.o.o. key (P P-B)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(main_window_title(c.key_name, c.premise, c.device), c.title);
}

// The shell seam: records the titles it is asked to set.
using TitleRecorder = test::RecordingShell;

class MainWindowTitle : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("TMPDIR", tmp.path().c_str(), 1);
        auto c = db::open(dir / "kestrova.sqlite3");
        ASSERT_TRUE(c);
        cell->core.db = std::move(*c);
        fs::copy_file(certs / "shop.p12", cert);
        FiscalSettings& f = core().settings.fiscal;
        f.cert_path = cert.string();
        f.cert_password = "secret";
        app.ops = recorder;
    }
    Core& core() { return cell->core; }
    std::string last_title() {
        return recorder->titles.empty() ? "<none>" : recorder->titles.back().second;
    }

    test::TempDir tmp;
    fs::path cert = tmp / "shop.p12";
    CoreHandle cell = std::make_shared<CoreCell>();
    std::shared_ptr<TitleRecorder> recorder = std::make_shared<TitleRecorder>();
    ShellHandle app;
};

TEST_F(MainWindowTitle, ShowsTheKeyEntryAndCachesTheClient) {
    core().settings.fiscal.enabled = false;  // the certificate is loaded all the same
    set_main_window_title(core(), app);
    ASSERT_EQ(recorder->titles.size(), 1u);
    EXPECT_EQ(recorder->titles[0].first, "main");
    EXPECT_EQ(recorder->titles[0].second, "Kestrova - shop key (PP1-BLAG1)");
    ASSERT_TRUE(core().fiscal.fiscal_client);
    // The blank tax number was completed from the certificate and saved.
    EXPECT_EQ(core().settings.fiscal.tax_number, "12345678");
    auto stored = db::load_settings(conn);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fiscal.tax_number, "12345678");

    // A second call uses the cached client: the file is not read again.
    const auto cached = core().fiscal.fiscal_client;
    fs::remove(cert);
    set_main_window_title(core(), app);
    EXPECT_EQ(last_title(), "Kestrova - shop key (PP1-BLAG1)");
    EXPECT_EQ(core().fiscal.fiscal_client, cached);

    // After a save drops the cache, the missing file gives the plain head and nothing is cached;
    // once the file is back the next call loads it.
    drop_fiscal_client(core());
    set_main_window_title(core(), app);
    EXPECT_EQ(last_title(), "Kestrova (PP1-BLAG1)");
    EXPECT_FALSE(core().fiscal.fiscal_client);
    fs::copy_file(certs / "shop-ou0.p12", cert);
    auto again = get_fiscal_client(core());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)->key_entry_name, "spaced name");
    EXPECT_EQ(core().fiscal.fiscal_client, *again);
    EXPECT_EQ(core().settings.fiscal.tax_number, "12345678");  // a set number is kept
}

TEST_F(MainWindowTitle, BlankPathTouchesNoCertificate) {
    core().settings.fiscal.cert_path = " \u00a0";
    core().settings.fiscal.premise_id = "";
    set_main_window_title(core(), app);
    EXPECT_EQ(last_title(), "Kestrova (-BLAG1)");
    EXPECT_FALSE(core().fiscal.fiscal_client);
    EXPECT_FALSE(
        fs::exists(tmp / ("kestrova-" + std::to_string(geteuid())) / "kestrova-fiscal.log"));
}

TEST_F(MainWindowTitle, ThreadLeavesAPoisonedLockAlone) {
    app::title_thread(cell, app);
    EXPECT_EQ(last_title(), "Kestrova - shop key (PP1-BLAG1)");
    cell->poisoned = true;
    app::title_thread(cell, app);
    EXPECT_EQ(recorder->titles.size(), 1u);
}

}  // namespace
}  // namespace kestrova
