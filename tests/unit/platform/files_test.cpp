/*
 * Tests the check that refuses file name parts able to leave or break their folder. Also tests the
 * whole-or-nothing file write and nested folder creation inside a temporary directory, with two
 * local helpers that read a file back and list a folder for the assertions.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace kestrova::platform {
namespace {

TEST(FileNames, DataThatCouldLeaveItsFolderIsRefused) {
    // Path separators of both kinds, the two dot names, characters reserved on some file systems
    // and control characters are each refused.
    for (const char* bad : {"../x", "a/b", "a\\b", ".", "..", "a:b", "a*b", "a?b", "a\"b", "a<b",
                            "a>b", "a|b", "a\nb", "a\x7f"}) {
        const auto r = check_file_name_part(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().starts_with("Invalid file name")) << r.error();
    }
    // A leading double dot followed by more text, spaces, dots and non-ASCII letters all pass.
    for (const char* good : {"INV-20240105-00007", "R 1.2", "..x", "Račun-1", ""})
        EXPECT_TRUE(check_file_name_part(good)) << good;
}

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    // Sorted so the comparison with a fixed list does not depend on directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, ReplacesWholeOrNotAtAll) {
    test::TempDir dir;
    const auto target = dir / "doc.pdf";
    std::ofstream(target) << "old";
    const std::string big(100'000, 'x');  // several buffers' worth
    ASSERT_TRUE(write_file_atomic(target, big));
    EXPECT_EQ(read_all(target), big);
    // Empty content must also replace the file, leaving it zero-length.
    ASSERT_TRUE(write_file_atomic(target, ""));
    EXPECT_EQ(read_all(target), "");

    // The rename cannot replace a folder: the error is the system's, and no temporary file stays.
    std::filesystem::create_directory(dir / "taken.pdf");
    const auto r = write_file_atomic(dir / "taken.pdf", "new");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"doc.pdf", "taken.pdf"}));

    // A missing parent folder is not created, so the write fails.
    EXPECT_FALSE(write_file_atomic(dir / "missing" / "doc.pdf", "new"));
    ASSERT_TRUE(create_folder(dir / "a" / "b"));
    // Creating a folder that already exists still succeeds.
    ASSERT_TRUE(create_folder(dir / "a" / "b"));
    // Fails because one component of the path is a regular file.
    EXPECT_FALSE(create_folder(dir / "doc.pdf" / "c"));
}

}  // namespace
}  // namespace kestrova::platform
