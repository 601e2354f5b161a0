/*
 * Checks choose_data_dir, which picks the data folder from an injected environment lookup and the
 * program's path, and prepare_data_dir, which reads the real environment and creates the folder.
 * KESTROVA_DATA_DIR comes first, then POS_DATA_DIR, each taken verbatim, even empty or padded, but
 * skipped when not valid UTF-8. Next comes a kestrova-data, then a pos-data entry beside the
 * program, file or folder. Then Kestrova/Kestrova/data under XDG_DATA_HOME, or under
 * HOME/.local/share, each only when absolute, non-empty and valid. The last fallback is the
 * relative "kestrova-data".
 */
#include "platform/data_dir.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using kestrova::platform::choose_data_dir;
using kestrova::platform::DataDirInputs;
using kestrova::platform::EnvLookup;

namespace {

using kestrova::test::TempDir;

// The map is captured by value, so the lookup stays usable after the argument is gone.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

const std::string bad_utf8 = "/data/\xC3\x28";  // a lead byte without its continuation

struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    bool with_program;
    std::vector<std::string> beside;  // names made beside the program ("name/" for a folder)
    std::string expect;               // "{prog}/..." for a path beside the program
};

}  // namespace

TEST(DataDir, RulesInOrder) {
    const std::vector<Case> cases = {
        {"first variable wins over the second",
         {{"KESTROVA_DATA_DIR", "/k"}, {"POS_DATA_DIR", "/tmp"}},
         true,
         {"kestrova-data/"},
         "/k"},
        {"second variable",
         {{"POS_DATA_DIR", "/p"}, {"HOME", "/home/u"}},
         true,
         {"kestrova-data/"},
         "/p"},
        {"empty value is used as it is",
         {{"KESTROVA_DATA_DIR", ""}, {"POS_DATA_DIR", "/p"}},
         false,
         {},
         ""},
        {"value not trimmed", {{"KESTROVA_DATA_DIR", " /k "}}, false, {}, " /k "},
        {"invalid UTF-8 counts as unset",
         {{"KESTROVA_DATA_DIR", bad_utf8}, {"POS_DATA_DIR", "/p"}},
         false,
         {},
         "/p"},
        {"both invalid fall through",
         {{"KESTROVA_DATA_DIR", bad_utf8}, {"POS_DATA_DIR", bad_utf8}, {"HOME", "/home/u"}},
         false,
         {},
         "/home/u/.local/share/Kestrova/Kestrova/data"},
        {"kestrova-data beside the program",
         {{"HOME", "/home/u"}},
         true,
         {"kestrova-data/"},
         "{prog}/kestrova-data"},
        {"kestrova-data before pos-data",
         {},
         true,
         {"pos-data/", "kestrova-data/"},
         "{prog}/kestrova-data"},
        {"pos-data beside the program", {}, true, {"pos-data/"}, "{prog}/pos-data"},
        {"a file of that name is chosen too", {}, true, {"kestrova-data"}, "{prog}/kestrova-data"},
        {"nothing beside the program: per-user folder",
         {{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}},
         true,
         {},
         "/xdg/Kestrova/Kestrova/data"},
        {"relative XDG_DATA_HOME is ignored",
         {{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}},
         false,
         {},
         "/home/u/.local/share/Kestrova/Kestrova/data"},
        {"empty XDG_DATA_HOME is ignored",
         {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
         false,
         {},
         "/home/u/.local/share/Kestrova/Kestrova/data"},
        {"invalid XDG_DATA_HOME is ignored",
         {{"XDG_DATA_HOME", bad_utf8}, {"HOME", "/home/u"}},
         false,
         {},
         "/home/u/.local/share/Kestrova/Kestrova/data"},
        {"no per-user folder: relative fallback", {}, false, {}, "kestrova-data"},
        {"relative HOME names no per-user folder", {{"HOME", "home"}}, false, {}, "kestrova-data"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh temporary folder, so entries made for one case never reach the
        // next.
        TempDir dir;
        for (const auto& name : c.beside) {
            if (name.ends_with('/'))
                fs::create_directory(dir.path() / name.substr(0, name.size() - 1));
            else
                std::ofstream(dir.path() / name) << "x";
        }
        // The program path names a file "kestrova" that is never created; only its folder is
        // searched.
        DataDirInputs in{env_of(c.env), c.with_program
                                            ? std::optional<fs::path>(dir.path() / "kestrova")
                                            : std::nullopt};
        std::string expect = c.expect;
        // substr(7) drops "{prog}/", and the rest is joined to this case's folder.
        if (expect.starts_with("{prog}")) expect = (dir.path() / expect.substr(7)).string();
        EXPECT_EQ(choose_data_dir(in).string(), expect) << c.what;
    }
}

TEST(DataDir, PrepareCreatesTheFolderWithItsParents) {
    TempDir dir;
    fs::path target = dir.path() / "a" / "b";
    ::setenv("KESTROVA_DATA_DIR", target.c_str(), 1);
    // This uses the real process environment, so the variable is removed right after, keeping
    // other tests unaffected.
    auto chosen = kestrova::platform::prepare_data_dir();
    ::unsetenv("KESTROVA_DATA_DIR");
    EXPECT_EQ(chosen, target);
    // Both missing levels, "a" and "b", were created.
    EXPECT_TRUE(fs::is_directory(target));
}
