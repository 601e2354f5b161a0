// The update check, the installer download and the welcome banner against the HTTPS stand-in
// of the maker's web service, and the addresses judged as a browser's URL parser judges them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../commands/support.h"
#include "admin/online.h"
#include "admin/online_commands.h"
#include "admin/web_url.h"
#include "db/settings_store.h"
#include "platform/installer.h"
#include "platform/test_endpoints.h"
#include "web_peer.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using online::HttpTimeouts;
namespace fs = std::filesystem;

// Limits for answers that come (the stalled cases set short ones of their own): a sanitizer build
// beside a parallel suite needs seconds for a TLS exchange.
const HttpTimeouts quick{10s, 10s, false};

// Judged as Node's WHATWG URL (v20) judges them.
TEST(WebUrl, ParsedAsABrowserDoes) {
    struct Case {
        const char* text;
        const char* href;  // nullptr: refused
    };
    const Case cases[] = {
        {"https://kestrova.example/a", "https://kestrova.example/a"},
        {" HTTPS://DL.Kestrova.Example/x.exe ", "https://dl.kestrova.example/x.exe"},
        {"https://evil.com\\@kestrova.example/x", "https://evil.com/@kestrova.example/x"},
        {"https://kestrova.example\\@evil.com/x", "https://kestrova.example/@evil.com/x"},
        {"https:kestrova.example/x", "https://kestrova.example/x"},
        {"https:\\\\kestrova.example\\x\\..\\y?q=a b#f", "https://kestrova.example/y?q=a%20b"},
        {"https://kestrova.example:443/", "https://kestrova.example/"},
        {"https://0x7f.1/", "https://127.0.0.1/"},
        {"https://\xEF\xBD\x8B\xEF\xBD\x85\xEF\xBD\x93\xEF\xBD\x94\xEF\xBD\x92\xEF\xBD\x8F\xEF\xBD"
         "\x96\xEF\xBD\x81.example/",
         "https://kestrova.example/"},
        {"https://a@b@kestrova.example/", "https://a%40b@kestrova.example/"},
        {"https://kestrova%2eexample/", "https://kestrova.example/"},
        {"https://%6bestrova.example/", "https://kestrova.example/"},
        {"https://[::1]:8443/", "https://[::1]:8443/"},
        {"https://kest\trova.example/", "https://kestrova.example/"},
        {"https://kestrova.example:99999/", nullptr},
        {"https://ke strova.example/", nullptr},
        {"https://@kestrova.example", "https://kestrova.example/"},
        {"https://", nullptr},
        {"kestrova.example/x", nullptr},
        {"ftp://kestrova.example/x", nullptr},
        {"not a url", nullptr},
    };
    for (const auto& c : cases) {
        auto u = online::parse_web_url(c.text);
        if (!c.href) {
            EXPECT_FALSE(u) << c.text;
            continue;
        }
        ASSERT_TRUE(u) << c.text;
        // fetch_text gives the serialised address, compared here with the expected href.
        EXPECT_EQ(online::fetch_text(*u), c.href) << c.text;
    }
}

// Blanks, slashes, backslashes, colons and "č" are dropped while letters, digits and dots stay. So
// "1.2.3 beta/2" gives "1.2.3beta2" and "../..\\x:č" gives "....x"; an empty version leaves two
// underscores side by side.
TEST(Installer, FileNames) {
    EXPECT_EQ(online::installer_file_name("0.3.0"), "Kestrova_0.3.0_setup.exe");
    EXPECT_EQ(online::installer_file_name("1.2.3 beta/2"), "Kestrova_1.2.3beta2_setup.exe");
    EXPECT_EQ(online::installer_file_name(""), "Kestrova__setup.exe");
    EXPECT_EQ(online::installer_file_name("../..\\x:č"), "Kestrova_....x_setup.exe");
}

// One certificate set and one HTTPS peer serve the whole suite. They are made once in
// SetUpTestSuite and deleted in TearDownTestSuite, and each test resets the peer instead of
// starting a new one.
class WebService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs = new test::WebCerts();
        ::setenv("KESTROVA_EXTRA_CA_FILE", certs->ca.c_str(), 1);
        shared_peer = new test::WebPeer(*certs);
    }
    static void TearDownTestSuite() {
        ::unsetenv("KESTROVA_EXTRA_CA_FILE");
        // The peer is deleted before the certificates it was built from.
        delete shared_peer;
        delete certs;
    }
    void SetUp() override {
        // Stops a test early if the certificates could not be made or the peer got no port.
        ASSERT_TRUE(certs->ok);
        ASSERT_NE(peer.port, 0);
        // Clears the routes and request log of the previous test. ui_language 0 gives lang=en in
        // the requests below.
        peer.reset();
        ui_language.store(0);
    }
    void TearDown() override { ui_language.store(0); }

    // Both endpoints are the peer's base address, so every request made by the code under test
    // goes to the peer.
    online::Endpoints where() const { return {peer.base(), peer.base()}; }
    std::optional<online::UpdateInfo> check(const std::string& skipped = "") const {
        return online::fetch_update_info_blocking(online::update_address(where(), "en"), skipped,
                                                  online::app_version(), where(), quick);
    }
    // Answers /version.php with `reply`, runs a check and returns the offer as JSON, or nothing
    // when there is no offer.
    std::optional<std::string> offer_json(const nlohmann::json& reply,
                                          const std::string& skipped = "") const {
        peer.routes({{"/version.php", reply}});
        auto info = check(skipped);
        if (!info) return std::nullopt;
        return json::to_json(*info);
    }

    static inline test::WebCerts* certs = nullptr;
    static inline test::WebPeer* shared_peer = nullptr;
    const test::WebPeer& peer = *shared_peer;
};

// ---- Update check

TEST_F(WebService, UpdateCheckAsksWithVersionAndLanguage) {
    peer.routes({{"/version.php", {{"body", R"({"update":false})"}}}});
    EXPECT_FALSE(check());
    // ui_language 1 makes language_value give "sl", as the second request path shows; both
    // requests carry the app version as v.
    ui_language.store(1);
    auto where = this->where();
    online::fetch_update_info_blocking(online::update_address(where, online::language_value()), "",
                                       online::app_version(), where, quick);
    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0]["path"], "/version.php?v=0.2.1&lang=en");
    EXPECT_EQ(reqs[1]["path"], "/version.php?v=0.2.1&lang=sl");
    EXPECT_EQ(reqs[0]["accept"], "application/json");
}

TEST_F(WebService, UpdateCheckAnswers) {
    // `home` becomes the offer's download address whenever the answer's address is missing, not
    // https, or has no scheme.
    const std::string home = peer.base() + "/";
    struct Case {
        const char* name;
        std::string body;
        std::string skipped;
        std::optional<std::string> reply;  // the JSON of the offer, nothing for null
    };
    // Traced from the cases: a missing released_at, download_url or releases takes a default, and
    // the server's "current" is replaced by the app's version. The skipped version must match
    // exactly, so a trailing blank or another letter case still offers. An accepted download
    // address is kept as received. An array is read by position. A wrong type, null releases, a
    // repeated member, trailing text, an empty body or over 1 MiB give no offer.
    const Case cases[] = {
        {"only update and version", R"({"update":true,"version":"0.3.0"})", "",
         R"({"update":true,"version":"0.3.0","released_at":"","download_url":")" + home +
             R"(","releases":[],"current":"0.2.1"})"},
        {"no update", R"({"update":false,"version":"0.3.0"})", "", std::nullopt},
        {"empty version", R"({"update":true,"version":""})", "", std::nullopt},
        {"skipped exactly", R"({"update":true,"version":"0.3.0"})", "0.3.0", std::nullopt},
        {"skip compare keeps blanks", R"({"update":true,"version":"0.3.0 "})", "0.3.0",
         R"({"update":true,"version":"0.3.0 ","released_at":"","download_url":")" + home +
             R"(","releases":[],"current":"0.2.1"})"},
        {"skip compare keeps case", R"({"update":true,"version":"V0.3.0"})", "v0.3.0",
         R"({"update":true,"version":"V0.3.0","released_at":"","download_url":")" + home +
             R"(","releases":[],"current":"0.2.1"})"},
        {"download address kept as received",
         R"({"update":true,"version":"0.3.0","download_url":" HTTPS://DL.Example/K.exe"})", "",
         R"({"update":true,"version":"0.3.0","released_at":"","download_url":" HTTPS://DL.Example/K.exe","releases":[],"current":"0.2.1"})"},
        {"ftp address", R"({"update":true,"version":"0.3.0","download_url":"ftp://x/k.exe"})", "",
         R"({"update":true,"version":"0.3.0","released_at":"","download_url":")" + home +
             R"(","releases":[],"current":"0.2.1"})"},
        {"no scheme", R"({"update":true,"version":"0.3.0","download_url":"x.example/k.exe"})", "",
         R"({"update":true,"version":"0.3.0","released_at":"","download_url":")" + home +
             R"(","releases":[],"current":"0.2.1"})"},
        {"own current overwritten",
         R"({"current":"9.9","update":true,"version":"0.3.0","download_url":"https://x/",)"
         R"("releases":[{"version":"0.3.0","released_at":"2026-01-02","notes":"- a\n- b"},{}]})",
         "",
         R"({"update":true,"version":"0.3.0","released_at":"","download_url":"https://x/","releases":[{"version":"0.3.0","released_at":"2026-01-02","notes":"- a\n- b"},{"version":"","released_at":"","notes":""}],"current":"0.2.1"})"},
        {"array by position", R"([true, "0.3.0"])", "",
         R"({"update":true,"version":"0.3.0","released_at":"","download_url":")" + home +
             R"(","releases":[],"current":"0.2.1"})"},
        {"releases null", R"({"update":true,"version":"0.3.0","releases":null})", "", std::nullopt},
        {"notes a number", R"({"update":true,"version":"0.3.0","releases":[{"notes":5}]})", "",
         std::nullopt},
        {"update as a string", R"({"update":"true","version":"0.3.0"})", "", std::nullopt},
        {"repeated member", R"({"update":true,"version":"0.3.0","version":"0.4.0"})", "",
         std::nullopt},
        {"text after the value", R"({"update":true,"version":"0.3.0"} x)", "", std::nullopt},
        {"empty body", "", "", std::nullopt},
        {"over 1 MiB", R"({"update":true,"version":"0.3.0"})" + std::string((1u << 20) + 10, ' '),
         "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offer_json({{"body", c.body}}, c.skipped), c.reply) << c.name;
    // Any of these statuses gives no offer, even with a valid body.
    for (int status : {404, 500, 302})
        EXPECT_FALSE(
            offer_json({{"status", status}, {"body", R"({"update":true,"version":"0.3.0"})"}}))
            << status;
}

TEST_F(WebService, UpdateCheckFailuresGiveNothing) {
    // Nothing listens on this port, so the connection fails and no offer comes back.
    const std::string closed = "https://127.0.0.1:" + std::to_string(test::closed_port());
    EXPECT_FALSE(online::fetch_update_info_blocking(closed + "/version.php", "", "0.2.1",
                                                    {closed, closed}, quick));
    // A stalled answer ends at the limit, long before the stall does.
    peer.routes({{"/version.php", {{"stall", 10}, {"body", R"({"update":true,"version":"1"})"}}}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(online::fetch_update_info_blocking(online::update_address(where(), "en"), "",
                                                    "0.2.1", where(), {2s, 2s, false}));
    // The 8 s bound leaves a busy machine room above the 2 s limits.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    // Not trusted without the test CA: verification is on.
    peer.routes({{"/version.php", {{"body", R"({"update":true,"version":"0.3.0"})"}}}});
    ::unsetenv("KESTROVA_EXTRA_CA_FILE");
    // Without the test CA the peer's certificate is not trusted, so there is no offer. Restoring
    // the variable makes the very next check succeed.
    EXPECT_FALSE(check());
    ::setenv("KESTROVA_EXTRA_CA_FILE", certs->ca.c_str(), 1);
    EXPECT_TRUE(check());
}

TEST_F(WebService, RedirectsOnlyOverHttps) {
    const std::string body = R"({"update":true,"version":"0.3.0"})";
    peer.routes(
        {{"/version.php", {{"status", 302}, {"location", peer.base("dl.localhost") + "/v2"}}},
         {"/v2", {{"body", body}}}});
    // A 302 to https on dl.localhost is followed.
    EXPECT_TRUE(check());
    peer.reset();
    peer.routes(
        {{"/version.php",
          {{"status", 301}, {"location", "http://localhost:" + std::to_string(peer.port) + "/v2"}}},
         {"/v2", {{"body", body}}}});
    // A 301 to an http address is refused without requesting it.
    EXPECT_FALSE(check());
    EXPECT_EQ(peer.requests().size(), 1u);  // the http address was never asked
}

// ---- Banner

TEST_F(WebService, BannerAnswers) {
    // `exact` is 200,000 bytes, the largest banner the cases accept.
    const std::string exact(200000, 'b');
    struct Case {
        const char* name;
        nlohmann::json reply;
        std::optional<std::string> banner;
    };
    // Blanks, Unicode ones included, are trimmed before the size counts: blanks around `exact`
    // pass, while `exact` plus one byte is refused. Bytes that are not UTF-8 each become U+FFFD.
    // Statuses 204, 404 and 500 give no banner.
    const Case cases[] = {
        {"blanks around", {{"body", " \n\t<a href=\"x\">Hi</a>\r\n "}}, "<a href=\"x\">Hi</a>"},
        {"only blanks", {{"body", "  \n\n \t "}}, std::nullopt},
        {"exactly 200,000 bytes", {{"body", "  " + exact + "\n"}}, exact},
        {"200,001 bytes", {{"body", exact + "b"}}, std::nullopt},
        {"Unicode blanks", {{"body", "\xC2\xA0<p>x</p>\xE3\x80\x80"}}, "<p>x</p>"},
        {"Latin-1 bytes",
         {{"body_b64", "Y2Fm6SDgIGxhIGNy6G1l"}},  // "café à la crème" in Latin-1
         "caf\xEF\xBF\xBD \xEF\xBF\xBD la cr\xEF\xBF\xBDme"},
        {"204", {{"status", 204}, {"body", ""}}, std::nullopt},
        {"404", {{"status", 404}, {"body", "<p>banner</p>"}}, std::nullopt},
        {"500", {{"status", 500}, {"body", "<p>banner</p>"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        peer.routes({{"/banners/index.php", c.reply}});
        EXPECT_EQ(online::fetch_banner_blocking(where(), quick), c.banner) << c.name;
    }
    auto reqs = peer.requests();
    ASSERT_FALSE(reqs.empty());
    // The banner request puts lang before v and asks for text/html.
    EXPECT_EQ(reqs[0]["path"], "/banners/index.php?lang=en&v=0.2.1");
    EXPECT_EQ(reqs[0]["accept"], "text/html");
    ui_language.store(1);
    online::fetch_banner_blocking(where(), quick);
    // ui_language 1 switches the request to lang=sl.
    EXPECT_EQ(peer.requests().back()["path"], "/banners/index.php?lang=sl&v=0.2.1");
}

// Each maximal ill-formed subpart becomes one U+FFFD. C0 can never start a valid sequence, so C0
// AF is two subparts. The surrogate ED A0 80 gives three. Valid text, including a four-byte
// character, passes unchanged.
TEST(LossyUtf8, MaximalSubpartsBecomeOneReplacement) {
    EXPECT_EQ(online::lossy_utf8("a\xE9z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(online::lossy_utf8("a\xE2\x82z"), "a\xEF\xBF\xBDz");          // cut sequence: one
    EXPECT_EQ(online::lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong: two
    EXPECT_EQ(online::lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(online::lossy_utf8("č€😀"), "č€😀");
}

// ---- Installer download

class Download : public WebService {
protected:
    void SetUp() override {
        WebService::SetUp();
        // Download events go to this fixture's recording shell, which progress() drains.
        app.ops = shell;
    }
    fs::path installer() const { return dir / "updates" / "Kestrova_0.3.0_setup.exe"; }
    fs::path part() const { return dir / "updates" / "Kestrova_0.3.0_setup.part"; }
    // Checks the dl.localhost address before downloading and returns the check's error unchanged
    // if it refuses.
    Result<fs::path> download(const std::string& path, nlohmann::json reply,
                              HttpTimeouts timeouts = quick) {
        peer.routes({{path, std::move(reply)}});
        fs::create_directories(dir / "updates");
        auto url = online::check_installer_address(peer.base("dl.localhost") + path, where());
        if (!url) return fail(url.error());
        return online::download_installer_blocking(*url, installer(), app, where(), timeouts);
    }
    // Reads every drained event as progress, so any other event fails the test. Each payload must
    // be exactly {"done":N,"total":M}, with no spaces and in that order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress() {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (const auto& e : shell->take()) {
            EXPECT_EQ(e.name, "update-progress");
            auto v = nlohmann::json::parse(e.payload);
            EXPECT_EQ(e.payload,
                      "{\"done\":" + std::to_string(v["done"].get<std::uint64_t>()) +
                          ",\"total\":" + std::to_string(v["total"].get<std::uint64_t>()) + "}");
            out.emplace_back(v["done"], v["total"]);
        }
        return out;
    }

    test::TempDir dir;
    std::shared_ptr<test::RecordingShell> shell = std::make_shared<test::RecordingShell>();
    ShellHandle app;
};

TEST_F(Download, AddressRule) {
    const std::string p = ":" + std::to_string(peer.port);
    struct Case {
        std::string url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://localhost" + p + "/k.exe", true},
        {"https://dl.localhost" + p + "/k.exe", true},
        {"HTTPS://DL.LOCALHOST" + p + "/K.EXE", true},
        {"  https://dl.localhost/k.exe \n", true},
        {"https://localhost:1/k.exe", true},  // the port plays no part
        {"https://localhost\\@evil.test/k.exe", true},
        {"http://localhost" + p + "/k.exe", false},
        {"https://notlocalhost" + p + "/k.exe", false},
        {"https://evil.test\\@localhost/k.exe", false},
        {"https://evil.test/localhost/k.exe", false},
        {"https://127.0.0.1" + p + "/k.exe", false},
        {"localhost/k.exe", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto r = online::check_installer_address(c.url, where());
        EXPECT_EQ(r.has_value(), c.accepted) << c.url;
        if (!r) {
            // Every refusal has the same text naming the allowed base.
            EXPECT_EQ(r.error(), "Updates can only be downloaded from " + peer.base()) << c.url;
        }
    }
    ui_language.store(1);
    // In Slovenian the refusal is translated and still names the base.
    EXPECT_EQ(online::check_installer_address("http://x", where()).error(),
              "Posodobitve se lahko prenesejo samo z " + peer.base());
}

TEST_F(Download, FetchesTheAddressThatWasChecked) {
    // A client reading "localhost:PORT\" as user information would go to evil.test; the
    // browser's reading, which was checked, is what is fetched.
    peer.routes({{"/@evil.test/k.exe", {{"body_size", 70000}}}});
    fs::create_directories(dir / "updates");
    auto url = online::check_installer_address(
        "https://localhost:" + std::to_string(peer.port) + "\\@evil.test/k.exe", where());
    ASSERT_TRUE(url);
    auto r = online::download_installer_blocking(*url, installer(), app, where(), quick);
    ASSERT_TRUE(r) << r.error();
    // The request path starts with "/@evil.test", so the backslash went out as a path slash on
    // localhost.
    EXPECT_EQ(peer.requests().at(0)["path"], "/@evil.test/k.exe");
}

TEST_F(Download, ProgressInWholeReads) {
    // A 1 MiB body gives an event every 262,144 bytes: 1,048,576 / 262,144 = 4 events, the last
    // equal to the length-header total.
    auto r = download("/k.exe", {{"body_size", 1048576}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, installer());
    EXPECT_EQ(progress(),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                  {262144, 1048576}, {524288, 1048576}, {786432, 1048576}, {1048576, 1048576}}));
    EXPECT_EQ(fs::file_size(installer()), 1048576u);
    // The file must start with "MZ" to pass as a Windows installer, as the Failures cases show.
    EXPECT_EQ(test::slurp(installer()).substr(0, 2), "MZ");
    // No .part file is left behind after a successful download.
    EXPECT_FALSE(fs::exists(part()));
    // The Host header is dl.localhost with the port: the address that was checked is the one
    // fetched.
    EXPECT_EQ(peer.requests().at(0)["host"], "dl.localhost:" + std::to_string(peer.port));
}

TEST_F(Download, WithoutLengthNoFinalEvent) {
    // Without a length the total is 0. 614,400 bytes give events at 262,144 and 524,288, and the
    // last 90,112 bytes finish with no further event.
    auto r = download("/k.exe", {{"body_size", 614400}, {"length", "none"}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(progress(),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{262144, 0}, {524288, 0}}));
    EXPECT_EQ(fs::file_size(installer()), 614400u);
}

TEST_F(Download, Failures) {
    struct Case {
        const char* name;
        nlohmann::json reply;
        std::string error_start;
        bool part_left;
    };
    // Status failures name the code and its reason phrase, or "<unknown status code>" for 599. A
    // body cut short or stalled leaves the .part file. A body not starting with "MZ", a one-byte
    // "M" included, is refused with no .part left. No case leaves an installer.
    const Case cases[] = {
        {"404", {{"status", 404}, {"body", "gone"}}, "Download failed: 404 Not Found", false},
        {"unknown status",
         {{"status", 599}, {"body", "x"}},
         "Download failed: 599 <unknown status code>",
         false},
        {"cut short", {{"body_size", 1048576}, {"cut_after", 300000}}, "Download failed: ", true},
        {"HTML page",
         {{"body", "<!doctype html><p>Not here</p>"}},
         "The downloaded file is not a Windows installer",
         false},
        {"one byte", {{"body", "M"}}, "The downloaded file is not a Windows installer", false},
        {"stalled body",
         {{"body_size", 200000}, {"hold_at", 100000}, {"hold_max", 15}},
         "Download failed: Operation timed out",
         true},
    };
    for (const auto& c : cases) {
        // Each case starts without an updates folder, so the .part check sees only this case's
        // file; download() creates the folder again.
        fs::remove_all(dir / "updates");
        // Only the stalled body is about time; the others keep limits a busy machine's test
        // server stays within. The stall's limit (per read, and until the headers) still leaves
        // a busy machine 5 s for the handshake and the headers, so that the time runs out in the
        // body, after the first bytes are kept.
        auto r = c.reply.contains("hold_at") ? download("/k.exe", c.reply, {5s, 10s, true})
                                             : download("/k.exe", c.reply);
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().starts_with(c.error_start)) << c.name << ": " << r.error();
        EXPECT_EQ(fs::exists(part()), c.part_left) << c.name;
        EXPECT_FALSE(fs::exists(installer())) << c.name;
        // Drains this case's progress events.
        shell->take();
    }
}

TEST_F(Download, ReplacesAnEarlierInstaller) {
    fs::create_directories(dir / "updates");
    // An older file at the installer's path is overwritten by the new download.
    std::ofstream(installer()) << "MZ old";
    auto r = download("/k.exe", {{"body_size", 1000}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fs::file_size(installer()), 1000u);
}

TEST_F(Download, RedirectsOnlyToTheMakersHostsOverHttps) {
    const std::string p = std::to_string(peer.port);
    struct Case {
        std::string location;
        bool followed;
    };
    fs::create_directories(dir / "updates");
    // Redirects to https localhost and to a relative path are followed, making two requests. An
    // http address, a bare IP address and another host are refused before a second request.
    const Case cases[] = {
        {"https://localhost:" + p + "/real.exe", true},
        {"/real.exe", true},
        {"http://dl.localhost:" + p + "/real.exe", false},
        {"https://127.0.0.1:" + p + "/real.exe", false},
        {"https://evil.test/real.exe", false},
    };
    for (const auto& c : cases) {
        peer.reset();
        peer.routes({{"/k.exe", {{"status", 302}, {"location", c.location}}},
                     {"/real.exe", {{"body_size", 5000}}}});
        auto url = online::check_installer_address(peer.base("dl.localhost") + "/k.exe", where());
        ASSERT_TRUE(url);
        auto r = online::download_installer_blocking(*url, installer(), app, where(), quick);
        EXPECT_EQ(r.has_value(), c.followed) << c.location << ": " << (r ? "" : r.error());
        EXPECT_EQ(peer.requests().size(), c.followed ? 2u : 1u) << c.location;
        if (!c.followed) {
            EXPECT_TRUE(r.error().starts_with("Download failed: redirect")) << r.error();
        }
        shell->take();
    }
}

// ---- Through the dispatcher

class UpdateCommands : public WebService {
protected:
    void SetUp() override {
        WebService::SetUp();
        // allow_test_endpoints and KESTROVA_WEB_BASE send the command handlers' requests to the
        // peer.
        platform::allow_test_endpoints();
        ::setenv("KESTROVA_WEB_BASE", peer.base().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KESTROVA_WEB_BASE");
        // Restores the default installer launcher and online timeouts so later tests do not
        // inherit a test's replacements.
        platform::set_installer_launcher({});
        set_online_timeouts({});
        WebService::TearDown();
    }
    test::Backend b;
};

TEST_F(UpdateCommands, SkipIsTrimmedStoredAndHonoured) {
    peer.routes({{"/version.php", {{"body", R"({"update":true,"version":"0.3.0"})"}}}});
    auto a = b.call("update_check");
    ASSERT_TRUE(a && a->ok);
    EXPECT_NE(a->text, "null");
    // Blanks, U+00A0 and a newline included, are trimmed before the skipped version is stored, in
    // memory and in the database; the next check then returns null.
    EXPECT_EQ(b.call("update_skip", R"({"version":"\u00a0 0.3.0 \n"})")->text, "null");
    EXPECT_EQ(b.core().settings.skip_version, "0.3.0");
    auto stored = db::load_settings(b.core().db);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->skip_version, "0.3.0");
    EXPECT_EQ(b.call("update_check")->text, "null");
    EXPECT_TRUE(b.shell->take().empty());  // no toast, no refresh
}

// A task that throws inside with_core poisons the core lock. update_check still answers, and its
// offer shows the skipped 0.3.0 was not honoured. update_skip fails with the poisoned-lock text.
TEST_F(UpdateCommands, PoisonedLockMeansNothingSkipped) {
    peer.routes({{"/version.php", {{"body", R"({"update":true,"version":"0.3.0"})"}}}});
    b.core().settings.skip_version = "0.3.0";
    (void)with_core(*b.cell, [](Core&) -> Result<int> { throw std::runtime_error("boom"); });
    auto a = b.call("update_check");
    ASSERT_TRUE(a && a->ok);
    EXPECT_NE(a->text.find("\"version\":\"0.3.0\""), std::string::npos) << a->text;
    EXPECT_EQ(b.call("update_skip", R"({"version":"1"})")->text,
              "poisoned lock: another task failed inside");
}

TEST_F(UpdateCommands, BannerThroughTheDispatcher) {
    peer.routes({{"/banners/index.php", {{"body", " <p>Hello</p> "}}}});
    // The trimmed banner comes back as a JSON string.
    EXPECT_EQ(b.call("banner_html")->text, "\"<p>Hello</p>\"");
    peer.routes({});
    // With no route there is no banner, and the reply is null.
    EXPECT_EQ(b.call("banner_html")->text, "null");
}

TEST_F(UpdateCommands, InstallOnThisSystemCannotStartTheInstaller) {
    peer.routes({{"/k.exe", {{"body_size", 300000}}}});
    // The download itself succeeds and the file is kept, named from "0.3.0 b" with the blank
    // dropped. Only starting it fails, with the launcher that is in place by default.
    auto a = b.call("update_install",
                    R"({"url":")" + peer.base("dl.localhost") + R"(/k.exe","version":"0.3.0 b"})");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text,
              "Cannot start the installer: starting a Windows installer is not supported on this "
              "system");
    EXPECT_TRUE(fs::exists(b.dir / "updates" / "Kestrova_0.3.0b_setup.exe"));
    // An http address is refused by the address rule before any download.
    auto a2 = b.call("update_install", R"({"url":"http://localhost/k.exe","version":"1"})");
    EXPECT_EQ(a2->text, "Updates can only be downloaded from " + peer.base());
}

// Records the requested exit code and when it was asked for, in steady-clock milliseconds. Both
// are atomic because the exit may be requested off the test thread while the test polls them.
struct ExitClock : test::RecordingShell {
    std::atomic<int> code{-1};
    std::atomic<std::int64_t> at_ms{0};
    void request_exit(int c) override {
        at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
        code = c;
    }
};

TEST_F(UpdateCommands, StartedInstallerClosesTheProgramAfter800ms) {
    auto exits = std::make_shared<ExitClock>();
    b.shell = exits;
    std::vector<fs::path> started;
    // Replaces the launcher with one that records the path and reports success, so nothing is
    // really started.
    platform::set_installer_launcher([&](const fs::path& p) -> Result<void> {
        started.push_back(p);
        return ok();
    });
    peer.routes({{"/k.exe", {{"body_size", 70000}}}});
    auto a =
        b.call("update_install", R"({"url":")" + peer.base() + R"(/k.exe","version":"0.3.0"})");
    const auto replied = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->ok) << a->text;
    EXPECT_EQ(a->text, "null");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], b.dir / "updates" / "Kestrova_0.3.0_setup.exe");
    // The reply arrives before the exit is requested.
    EXPECT_EQ(exits->code.load(), -1);  // not yet
    // Polls for up to 300 × 10 ms = 3 s.
    for (int i = 0; i < 300 && exits->code.load() == -1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(exits->code.load(), 0);
    EXPECT_GE(exits->at_ms.load() - replied, 780);  // measured from just after the reply
}

TEST_F(UpdateCommands, ASecondDownloadIsRefusedWhileOneRuns) {
    // The peer holds the body at 300,000 of 600,000 bytes, keeping the first download running
    // until release().
    peer.routes({{"/k.exe", {{"body_size", 600000}, {"hold_at", 300000}, {"hold_max", 20}}}});
    auto first = std::make_shared<test::RecordingReply>();
    CommandCall c;
    c.name = "update_install";
    c.args = nlohmann::json{{"url", peer.base() + "/k.exe"}, {"version", "0.3.0"}};
    c.reply = Reply{first};
    c.app = b.app();
    // Dispatched directly with a recording reply, so the test can go on while the download runs
    // and collect the reply later.
    ASSERT_TRUE(dispatch_command(b.cell, std::move(c)));
    // The first event means the download has begun.
    ASSERT_TRUE(b.shell->wait_for(1));  // the first progress event: it is downloading
    auto second =
        b.call("update_install", R"({"url":")" + peer.base() + R"(/k.exe","version":"0.3.0"})");
    EXPECT_EQ(second->text, "A download is already running");
    peer.release();
    auto done = first->wait(20s);
    ASSERT_TRUE(done);
    // Once released, the download completes and then fails only at starting the installer, with
    // the default launcher.
    EXPECT_TRUE(done->text.starts_with("Cannot start the installer: ")) << done->text;
    // The refused second call never reached the peer.
    EXPECT_EQ(peer.requests().size(), 1u);
}

}  // namespace
}  // namespace kestrova
