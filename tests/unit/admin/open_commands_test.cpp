// open_folder and open_url through the dispatcher, with the opener replaced by a recorder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../commands/support.h"
#include "platform/opener.h"

using namespace kestrova;
using kestrova::test::Backend;

namespace {

struct OpenerRecorder {
    std::vector<std::string> opened;
    std::string error;  // when set, the opener fails with it

    OpenerRecorder() {
        platform::set_opener([this](const std::string& target) -> Result<void> {
            opened.push_back(target);
            if (!error.empty()) return fail(error);
            return ok();
        });
    }
    ~OpenerRecorder() { platform::set_opener({}); }
};

std::string args(std::string_view key, std::string_view value) {
    return std::string(R"({")") + std::string(key) + R"(":")" + std::string(value) + R"("})";
}

}  // namespace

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
        ASSERT_FALSE(rec.opened.empty());
        EXPECT_EQ(rec.opened.back(), c.folder.string()) << c.which;
        EXPECT_TRUE(std::filesystem::is_directory(c.folder)) << c.which;
    }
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
    for (const char* url : {"mailto:a@b.si", "file:///etc/passwd", "kestrova.example", "https:/x",
                            "http:x", "javascript:alert(1)", " ", "", "ftp://x", "shttps://x"}) {
        auto a = b.call("open_url", args("url", url));
        ASSERT_TRUE(a) << url;
        EXPECT_FALSE(a->ok) << url;
        EXPECT_EQ(a->text, "Only web links can be opened") << url;
    }
    EXPECT_TRUE(rec.opened.empty());

    b.ok("set_language", R"({"code":"sl"})");
    auto a = b.call("open_url", args("url", "file:///tmp"));
    ASSERT_TRUE(a && !a->ok);
    EXPECT_EQ(a->text, std::string(tr("Only web links can be opened")));
    EXPECT_NE(a->text, "Only web links can be opened");

    rec.error = "cannot start xdg-open: No such file or directory";
    auto failed = b.call("open_url", args("url", "https://x"));
    ASSERT_TRUE(failed && !failed->ok);
    EXPECT_EQ(failed->text, "cannot start xdg-open: No such file or directory");
}

TEST(OpenCommands, MissingOrNonTextArgumentIsTheDispatchersError) {
    Backend b;
    OpenerRecorder rec;
    for (auto [cmd, json] : {std::pair{"open_url", "{}"}, std::pair{"open_url", R"({"url":5})"},
                             std::pair{"open_folder", R"({"which":null})"}}) {
        auto a = b.call(cmd, json);
        ASSERT_TRUE(a) << cmd;
        EXPECT_FALSE(a->ok) << cmd << json;
        EXPECT_NE(a->text.find("invalid args"), std::string::npos) << a->text;
    }
    EXPECT_TRUE(rec.opened.empty());
}
