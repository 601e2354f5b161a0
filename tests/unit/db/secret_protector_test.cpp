/*
 * Tests that protect_secret encrypts a value under a per-user key file, creating the file on first
 * use, and that unprotect_secret reverses it. SetUp points KESTROVA_SECRET_KEY_FILE at a path
 * whose folders do not exist yet, so the first protect must create them with private permissions;
 * TearDown removes the variable again. Stored values carry an enc1: prefix, while unmarked or
 * empty input passes through unchanged.
 */
#include "platform/secret_protector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"

namespace pf = kestrova::platform;

namespace {

class SecretProtectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        key = dir / "conf" / "kestrova" / "secret.key";
        setenv("KESTROVA_SECRET_KEY_FILE", key.c_str(), 1);
    }
    void TearDown() override { unsetenv("KESTROVA_SECRET_KEY_FILE"); }
    // Keeps only the permission bits, so results compare directly against 0600 and 0700.
    static mode_t mode_of(const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(stat(p.c_str(), &st), 0);
        return st.st_mode & 0777;
    }

    kestrova::test::TempDir dir;
    std::filesystem::path key;
};

TEST_F(SecretProtectorTest, RoundTripWithKeyCreatedPrivateOnFirstUse) {
    // Non-ASCII letters and a trailing space check that the round trip is byte-exact.
    const std::string clear = "pässwörd with spaces ";
    auto stored = pf::protect_secret(clear);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_TRUE(stored->starts_with("enc1:"));
    EXPECT_EQ(stored->find("pässw"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(key), 32u);
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(mode_of(key.parent_path()), 0700u);
    EXPECT_EQ(pf::unprotect_secret(*stored), clear);

    // A fresh nonce each time; the same key decrypts both.
    auto again = pf::protect_secret(clear);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *stored);
    EXPECT_EQ(pf::unprotect_secret(*again), clear);
}

TEST_F(SecretProtectorTest, EmptyAndUnmarkedValues) {
    EXPECT_EQ(pf::protect_secret(""), "");
    EXPECT_FALSE(std::filesystem::exists(key));  // nothing to protect, no key made
    EXPECT_EQ(pf::unprotect_secret(""), "");
    EXPECT_EQ(pf::unprotect_secret("legacy clear"), "legacy clear");
    EXPECT_FALSE(pf::is_protected_secret("legacy clear"));
}

TEST_F(SecretProtectorTest, ChangedValueOrOtherKeyFails) {
    auto stored = pf::protect_secret("secret");
    ASSERT_TRUE(stored);
    std::string flipped = *stored;
    // enc1: takes 5 characters, so index 10 changes a character of the encoded payload. Decryption
    // must then fail instead of returning altered text.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(pf::unprotect_secret(flipped));
    EXPECT_FALSE(pf::unprotect_secret("enc1:not base64!"));
    EXPECT_FALSE(pf::unprotect_secret("enc1:"));

    std::filesystem::remove(key);  // as on another machine: a new key is made
    auto other = pf::unprotect_secret(*stored);
    ASSERT_FALSE(other);
    // The error text tells apart a key mismatch from the malformed values rejected above.
    EXPECT_EQ(other.error(), "Stored secret cannot be decrypted with this user's key");
}

// A 5-byte file is not a usable key, so protect fails, and the file size shows it was left
// untouched.
TEST_F(SecretProtectorTest, DamagedKeyFileIsNeverReplaced) {
    std::filesystem::create_directories(key.parent_path());
    std::ofstream(key) << "short";
    EXPECT_FALSE(pf::protect_secret("x"));
    EXPECT_EQ(std::filesystem::file_size(key), 5u);
}

// Without the override variable, the key lives under XDG_CONFIG_HOME, or otherwise under
// HOME/.config. The HOME case is checked only when HOME is an absolute path, and the caller's
// XDG_CONFIG_HOME is restored at the end.
TEST_F(SecretProtectorTest, KeyFileLivesInTheUsersConfigFolder) {
    unsetenv("KESTROVA_SECRET_KEY_FILE");
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    std::string saved_xdg = old_xdg ? old_xdg : "";
    setenv("XDG_CONFIG_HOME", "/cfg/home", 1);
    EXPECT_EQ(pf::secret_key_file(), std::filesystem::path("/cfg/home/kestrova/secret.key"));
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (home && *home == '/') {
        EXPECT_EQ(pf::secret_key_file(),
                  std::filesystem::path(home) / ".config/kestrova/secret.key");
    }
    if (old_xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
}

}  // namespace
