// open_folder and open_url through the dispatcher, with the opener replaced by a recorder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../commands/support.h"
#include "json/reader.h"
#include "platform/opener.h"

using namespace kestrova;
using kestrova::test::Backend;

namespace {

// Installs a recording opener for as long as the object lives. Every target is appended to
// `opened`. When `error` is non-empty, the target is still recorded and the opener then fails with
// that text. Tests keep it alive across all their calls.
struct OpenerRecorder {
    std::vector<std::string> opened;
    std::string error;  // when set, the opener fails with it

    OpenerRecorder() {
        // The lambda captures `this`, so the recorder must stay where it is while it is installed;
        // a copy or move would leave the opener writing into the original object.
        platform::set_opener([this](const std::string& target) -> Result<void> {
            opened.push_back(target);
            if (!error.empty()) return fail(error);
            return ok();
        });
    }
    // Clearing the opener here keeps a later test from calling into a recorder that no longer
    // exists.
    ~OpenerRecorder() { platform::set_opener({}); }
};

std::string args(std::string_view key, std::string_view value) {
    return std::string(R"({")") + std::string(key) + R"(":")" + std::string(value) + R"("})";
}

}  // namespace

// Only the five lower-case keys select a sub-folder. A key in another case, "data", an empty key
// and "../etc" all open the data folder itself, so the argument never names a path outside it.
TEST(OpenFolder, KnownKeysOpenTheirSubFolderOthersTheDataFolder) {
    Backend b;
    OpenerRecorder rec;
    const std::filesystem::path dir = b.dir;
    struct Case {
        const char* which;
        std::filesystem::path folder;
    } cases[] = {
        {"reports", dir / "reports"},
        {"invoices", dir / "invoices"},
        {"grn", dir / "grn"},
        {"writeoff", dir / "writeoff"},
        {"certs", dir / "certs"},
        {"Invoices", dir},
        {"data", dir},
        {"", dir},
        {"../etc", dir},
    };
    for (const Case& c : cases) {
        auto a = b.call("open_folder", args("which", c.which));
        ASSERT_TRUE(a && a->ok) << c.which << ": " << (a ? a->text : "");
        EXPECT_EQ(a->text, "null");
        // Guards the back() below, which would be undefined on an empty list.
        ASSERT_FALSE(rec.opened.empty());
        EXPECT_EQ(rec.opened.back(), c.folder.string()) << c.which;
        // The folder exists afterwards, so open_folder creates a missing folder before it asks the
        // opener.
        EXPECT_TRUE(std::filesystem::is_directory(c.folder)) << c.which;
    }
    // One opener call per case: nine cases, nine recorded targets.
    EXPECT_EQ(rec.opened.size(), std::size(cases));
    EXPECT_TRUE(b.shell->take().empty());  // no toast, no refresh
}

TEST(OpenFolder, OpenerFailureAndAFolderThatCannotBeMade) {
    Backend b;
    OpenerRecorder rec;
    // A file where the folder should be: the folder cannot be made, the opener is still asked.
    { std::ofstream(b.dir / "certs") << "x"; }
    rec.error = "xdg-open exited with status 3";
    auto a = b.call("open_folder", args("which", "certs"));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "xdg-open exited with status 3");
    // The opener was still asked with the path of the blocked folder. The reply carries the
    // opener's error text, not one about creating the folder.
    EXPECT_EQ(rec.opened, std::vector<std::string>{(b.dir / "certs").string()});
}

TEST(OpenUrl, WebLinksOpenTrimmedWithTheirCase) {
    Backend b;
    OpenerRecorder rec;
    struct Case {
        std::string arg;
        std::string opened;
    } cases[] = {
        {"https://kestrova.example/Download?v=1", "https://kestrova.example/Download?v=1"},
        {"  HTTPS://Example.COM/A \\t", "HTTPS://Example.COM/A"},
        {"\\u00a0http://x\\u3000", "http://x"},
        {"http://", "http://"},
        {"HtTp://a", "HtTp://a"},
    };
    for (const Case& c : cases) {
        auto a = b.call("open_url", args("url", c.arg));
        ASSERT_TRUE(a && a->ok) << c.arg << ": " << (a ? a->text : "");
        EXPECT_EQ(a->text, "null");
        ASSERT_FALSE(rec.opened.empty());
        EXPECT_EQ(rec.opened.back(), c.opened);
    }
}

TEST(OpenUrl, OtherSchemesAreRefusedInTheUiLanguage) {
    Backend b;
    OpenerRecorder rec;
    // Each of these is refused with the same English text before the opener is called. They
    // include no scheme, one slash after https:, http: without slashes, other schemes, blanks, an
    // empty string and a scheme that only ends in "https".
    for (const char* url : {"mailto:a@b.si", "file:///etc/passwd", "kestrova.example", "https:/x",
                            "http:x", "javascript:alert(1)", " ", "", "ftp://x", "shttps://x"}) {
        auto a = b.call("open_url", args("url", url));
        ASSERT_TRUE(a) << url;
        EXPECT_FALSE(a->ok) << url;
        EXPECT_EQ(a->text, "Only web links can be opened") << url;
    }
    EXPECT_TRUE(rec.opened.empty());

    // After the language switch, the refusal is the translation of the English key, and the second
    // check shows that the translation differs from it.
    b.ok("set_language", R"({"code":"sl"})");
    auto a = b.call("open_url", args("url", "file:///tmp"));
    ASSERT_TRUE(a && !a->ok);
    EXPECT_EQ(a->text, std::string(tr("Only web links can be opened")));
    EXPECT_NE(a->text, "Only web links can be opened");

    // An opener failure is passed on as its own text, untranslated even though the language is now
    // sl.
    rec.error = "cannot start xdg-open: No such file or directory";
    auto failed = b.call("open_url", args("url", "https://x"));
    ASSERT_TRUE(failed && !failed->ok);
    EXPECT_EQ(failed->text, "cannot start xdg-open: No such file or directory");
}

TEST(OpenCommands, MissingOrNonTextArgumentIsTheDispatchersError) {
    Backend b;
    OpenerRecorder rec;
    // A missing member, a number and null are refused by the dispatcher's argument check, whose
    // text contains "invalid args", so neither handler reaches the opener.
    for (auto [cmd, json] : {std::pair{"open_url", "{}"}, std::pair{"open_url", R"({"url":5})"},
                             std::pair{"open_folder", R"({"which":null})"}}) {
        auto a = b.call(cmd, json);
        ASSERT_TRUE(a) << cmd;
        EXPECT_FALSE(a->ok) << cmd << json;
        EXPECT_NE(a->text.find("invalid args"), std::string::npos) << a->text;
    }
    EXPECT_TRUE(rec.opened.empty());
}

// The desktop's real opener stands in: a program named xdg-open that records what it was given
// and, as xdg-open does on a machine with no viewer, says so on its standard error and fails.
struct FakeXdgOpen {
    test::TempDir tmp;
    // Captured before the constructor body prepends the temp folder, so the destructor can put
    // PATH back. An unset PATH is saved as empty.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    // Writes a shell script named xdg-open that appends its first argument and a newline to the
    // "opened" file. It then either exits 0 or prints a line on standard error and exits 3. With
    // the temp folder first on PATH, run_opener_program finds this script first.
    explicit FakeXdgOpen(bool fails) {
        const auto script = tmp.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '"
                              << (tmp.path() / "opened").string() << "'\n"
                              << (fails ? "echo \"xdg-open: no method available for opening '$1'\" "
                                          ">&2\nexit 3\n"
                                        : "exit 0\n");
        // owner_all includes the execute bit; without it the script could not be started.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ::setenv("PATH", (tmp.path().string() + ":" + old_path).c_str(), 1);
        // The handler gets a generous wait here: a busy machine must not turn its failure into
        // a success.
        platform::set_opener([](const std::string& target) {
            return platform::run_opener_program("xdg-open", target, std::chrono::seconds(30));
        });
    }
    ~FakeXdgOpen() {
        // The opener is cleared before PATH is restored.
        platform::set_opener({});
        ::setenv("PATH", old_path.c_str(), 1);
    }
    // Every target the script received, one per line, in call order; empty if it never ran.
    std::string opened() {
        std::ifstream in(tmp.path() / "opened");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The toasts the refresh has sent, once `n` of them are there (the PDF opens on a job thread).
std::vector<std::pair<std::string, bool>> toasts(Backend& b, std::size_t n) {
    // Gathers toast events as (message, ok) pairs, skipping other events, until `n` are seen or 30
    // s pass. On timeout it returns what it has, so a missing toast fails the comparison instead
    // of hanging the test.
    std::vector<std::pair<std::string, bool>> seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen.size() < n && std::chrono::steady_clock::now() < until) {
        // Waits at most 200 ms per round, then drains whatever arrived.
        b.shell->wait_for(1, std::chrono::milliseconds(200));
        for (auto& e : b.shell->take()) {
            if (e.name != "toast") continue;
            auto v = json::parse(e.payload);
            seen.emplace_back((*v)["msg"].get<std::string>(), (*v)["ok"].get<bool>());
        }
    }
    return seen;
}

// One coffee sold by card with the PDF output, which the opener is asked to show.
static void sell_one_as_pdf(Backend& b) {
    b.exec(
        "INSERT INTO products(id, name, barcode, price, stock, low_stock, active) "
        "VALUES (901, 'Coffee', '901', 250, 10, 5, 1)");
    b.ok("cart_add", R"({"product_id":901})");
    // Drains the cart_add events so that the toasts read later come only from the sale.
    b.shell->take();
    b.ok("complete_sale", R"({"method":"Card / POS","tendered":"","output":"pdf","email":null})");
}

TEST(OpenerHandler, ItsFailureReachesTheSaleToastAndTheFolderError) {
    Backend b;
    FakeXdgOpen xdg(true);
    const std::string folder = (b.dir / "reports").string();
    auto a = b.call("open_folder", args("which", "reports"));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    // The error is the script's standard-error line followed by the exit status in parentheses.
    EXPECT_EQ(a->text, "xdg-open: no method available for opening '" + folder +
                           "' (xdg-open exited with status 3)");

    sell_one_as_pdf(b);
    const std::string pdf = (b.dir / "invoices" / "PP1-BLAG1-1.pdf").string();
    // Two toasts, in this order. First comes the failed open, with ok false, naming the saved PDF
    // and carrying the same combined error. Then comes the completed sale with ok true: the sale
    // itself still succeeds.
    EXPECT_EQ(toasts(b, 2), (std::vector<std::pair<std::string, bool>>{
                                {"Saved to " + pdf +
                                     " but could not open: xdg-open: no method available for "
                                     "opening '" +
                                     pdf + "' (xdg-open exited with status 3)",
                                 false},
                                {"Sale PP1-BLAG1-1 completed · invoice saved", true}}));
    // The log shows the program on PATH was run for both targets, the folder first and then the
    // PDF.
    EXPECT_EQ(xdg.opened(), folder + "\n" + pdf + "\n");
}

TEST(OpenerHandler, AHandlerThatSucceedsReportsNothing) {
    Backend b;
    FakeXdgOpen xdg(false);
    auto a = b.call("open_folder", args("which", "grn"));
    ASSERT_TRUE(a && a->ok) << (a ? a->text : "");
    sell_one_as_pdf(b);
    // With a script that exits 0, only the sale toast arrives; nothing reports the open.
    EXPECT_EQ(toasts(b, 1), (std::vector<std::pair<std::string, bool>>{
                                {"Sale PP1-BLAG1-1 completed · invoice saved", true}}));
}
