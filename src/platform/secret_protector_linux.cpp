/*
 * Keeps secrets at rest with AES-256-GCM under a 32-byte per-user key file, stored as the mark
 * followed by base64 of nonce, ciphertext and tag. load_key opens that file. On the first open
 * that finds no file, it builds one through create_key and tries once more. read_key checks that
 * the file is a regular file of exactly the key size. protect_secret and unprotect_secret each
 * load the key afresh into a KeyHolder, so the key is wiped when the call returns, and both feed
 * the same associated data into the cipher.
 */
#include "platform/secret_protector.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "platform/random.h"

namespace kestrova::platform {

namespace {

constexpr std::size_t key_size = 32;    // AES-256
constexpr std::size_t nonce_size = 12;  // GCM's standard nonce
// The tag is stored after the ciphertext, so a stored value is nonce_size + clear length +
// tag_size bytes before base64.
constexpr std::size_t tag_size = 16;
// Ties every ciphertext to its purpose, so bytes made for something else never decrypt here.
constexpr std::string_view associated_data = "kestrova secret v1";

using Key = std::array<unsigned char, key_size>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { OPENSSL_cleanse(key.data(), key.size()); }
};

std::string sys_error(const std::filesystem::path& p, int err) {
    return "Secret key file " + p.string() + ": " + std::strerror(err);
}

// The standard base64 alphabet; the codec below pads with '='.
constexpr std::string_view b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs each group of up to three bytes into 24 bits and emits four characters, with '=' for each
// missing byte. Five bytes reserve (5+2)/3*4 = 8 characters: one full group, then a two-byte group
// ending in one '='.
std::string base64_encode(const std::vector<unsigned char>& in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t n = std::uint32_t(in[i]) << 16;
        if (i + 1 < in.size()) n |= std::uint32_t(in[i + 1]) << 8;
        if (i + 2 < in.size()) n |= in[i + 2];
        out += b64[(n >> 18) & 63];
        out += b64[(n >> 12) & 63];
        out += i + 1 < in.size() ? b64[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? b64[n & 63] : '=';
    }
    return out;
}

// Rejects a length that is not a multiple of four. '=' is accepted only at positions 2 and 3 of
// the final group, and a character after a '=' fails. "QQ==" gives pad 2, so only the top byte is
// kept.
bool base64_decode(std::string_view in, std::vector<unsigned char>& out) {
    if (in.size() % 4 != 0) return false;
    out.clear();
    for (std::size_t i = 0; i < in.size(); i += 4) {
        std::uint32_t n = 0;
        int pad = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char ch = in[i + j];
            std::uint32_t v = 0;
            if (ch == '=' && i + 4 == in.size() && j >= 2) {
                ++pad;
            } else {
                if (pad) return false;
                auto pos = b64.find(ch);
                if (pos == std::string_view::npos) return false;
                v = static_cast<std::uint32_t>(pos);
            }
            n = (n << 6) | v;
        }
        out.push_back(static_cast<unsigned char>(n >> 16));
        if (pad < 2) out.push_back(static_cast<unsigned char>(n >> 8));
        if (pad < 1) out.push_back(static_cast<unsigned char>(n));
    }
    return true;
}

// Refuses anything but a regular file of exactly key_size bytes. If group or other bits are set on
// a file this user owns, the mode is reset to 0600 and the result ignored. A read of 0 means the
// file shrank and counts as "not a key".
Result<void> read_key(int fd, const std::filesystem::path& p, Key& key) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(sys_error(p, errno));
    if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(key_size))
        return fail("Secret key file " + p.string() + " is not a key");
    // Only this user may read it; loosened rights on our own file are put back.
    if ((st.st_mode & 077) != 0 && st.st_uid == geteuid()) (void)fchmod(fd, 0600);
    std::size_t got = 0;
    while (got < key_size) {
        ssize_t n = read(fd, key.data() + got, key_size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return fail(n < 0 ? sys_error(p, errno)
                              : "Secret key file " + p.string() + " is not a key");
        got += static_cast<std::size_t>(n);
    }
    return ok();
}

// Only a missing parent folder is created and set to 0700; an existing folder keeps its mode.
// Errors after mkostemp are collected in err so the temporary name is always unlinked.
Result<void> create_key(const std::filesystem::path& p) {
    std::error_code ec;
    auto dir = p.parent_path();
    if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return fail(sys_error(p, ec.value()));
        ::chmod(dir.c_str(), 0700);
    }
    KeyHolder fresh;
    if (auto r = random_bytes(std::as_writable_bytes(std::span(fresh.key))); !r)
        return fail(r.error());
    // Written under a temporary name and linked into place, so no reader ever sees a partial
    // key and a key made at the same moment by another process is never replaced.
    std::string tmp = p.string() + ".XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return fail(sys_error(p, errno));
    int err = 0;
    if (fchmod(fd, 0600) != 0) err = errno;
    std::size_t done = 0;
    while (!err && done < key_size) {
        ssize_t n = write(fd, fresh.key.data() + done, key_size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            err = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    // link refuses an existing target. On EEXIST another process's key wins and this fresh key is
    // dropped without error.
    if (!err && link(tmp.c_str(), p.c_str()) != 0 && errno != EEXIST) err = errno;
    unlink(tmp.c_str());
    if (err) return fail(sys_error(p, err));
    return ok();
}

// Tries at most two opens. ENOENT on the first makes the key and loops; any other error, or a
// failure on the second open, is returned. O_NOFOLLOW refuses a symbolic link at the key path.
Result<void> load_key(Key& key) {
    auto path = secret_key_file();
    if (!path) return fail(path.error());
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            auto r = read_key(fd, *path, key);
            close(fd);
            return r;
        }
        if (errno != ENOENT || attempt > 0) return fail(sys_error(*path, errno));
        if (auto r = create_key(*path); !r) return r;
    }
    return fail(sys_error(*path, ENOENT));
}

// Frees the cipher context on every return path, including the early ones where a step failed.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* aad() {
    return reinterpret_cast<const unsigned char*>(associated_data.data());
}

}  // namespace

bool is_protected_secret(std::string_view stored) {
    return stored.starts_with(protected_secret_mark);
}

// The override only needs to be non-empty, but XDG_CONFIG_HOME and HOME are used only when
// absolute. Otherwise the password database entry for the effective user supplies the home folder.
Result<std::filesystem::path> secret_key_file() {
    if (const char* over = std::getenv("KESTROVA_SECRET_KEY_FILE"); over && *over)
        return std::filesystem::path(over);
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "kestrova" / "secret.key";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h == '/') {
        home = h;
    } else if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/') {
        home = pw->pw_dir;
    } else {
        return fail("No folder for the secret key file: HOME is not set");
    }
    return std::filesystem::path(home) / ".config" / "kestrova" / "secret.key";
}

// Each call draws a new random nonce, so the same secret stored twice gives different text. The 1
// MiB limit keeps lengths within the int casts below. A 5-byte secret yields 12+5+16 = 33 bytes,
// which is 44 base64 characters after "enc1:".
Result<std::string> protect_secret(std::string_view clear) {
    if (clear.empty()) return std::string();
    if (clear.size() > (1u << 20)) return fail("Secret too long");
    KeyHolder k;
    if (auto r = load_key(k.key); !r) return fail(r.error());

    std::vector<unsigned char> out(nonce_size + clear.size() + tag_size);
    if (auto r = random_bytes(std::as_writable_bytes(std::span(out.data(), nonce_size))); !r)
        return fail(r.error());
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    bool good =
        ctx &&
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k.key.data(), out.data()) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad(),
                          static_cast<int>(associated_data.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), out.data() + nonce_size, &len,
                          reinterpret_cast<const unsigned char*>(clear.data()),
                          static_cast<int>(clear.size())) == 1;
    total = len;
    // GCM does not pad, so Final writes nothing. The check that total equals clear.size() confirms
    // every byte was written before the tag is taken.
    good = good && EVP_EncryptFinal_ex(ctx.get(), out.data() + nonce_size + total, &len) == 1;
    total += len;
    good = good && static_cast<std::size_t>(total) == clear.size() &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size),
                               out.data() + nonce_size + clear.size()) == 1;
    if (!good) return fail("Encrypting a secret failed");
    return std::string(protected_secret_mark) + base64_encode(out);
}

Result<std::string> unprotect_secret(std::string_view stored) {
    // Unmarked values are older clear-text entries and pass through unchanged.
    if (!is_protected_secret(stored)) return std::string(stored);
    std::vector<unsigned char> in;
    // A valid value holds at least nonce_size + tag_size = 28 bytes; anything shorter is damaged
    // before the key is even loaded.
    if (!base64_decode(stored.substr(protected_secret_mark.size()), in) ||
        in.size() < nonce_size + tag_size)
        return fail("Stored secret is damaged");
    KeyHolder k;
    if (auto r = load_key(k.key); !r) return fail(r.error());

    std::size_t n = in.size() - nonce_size - tag_size;
    std::string clear(n, '\0');
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool good =
        ctx &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k.key.data(), in.data()) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad(),
                          static_cast<int>(associated_data.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(clear.data()), &len,
                          in.data() + nonce_size, static_cast<int>(n)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size),
                            in.data() + nonce_size + n) == 1;
    int last = 0;
    good = good && EVP_DecryptFinal_ex(
                       ctx.get(), reinterpret_cast<unsigned char*>(clear.data()) + len, &last) == 1;
    if (!good) {
        // Bytes decrypted before the tag check failed are wiped rather than left in freed memory.
        OPENSSL_cleanse(clear.data(), clear.size());
        return fail("Stored secret cannot be decrypted with this user's key");
    }
    return clear;
}

}  // namespace kestrova::platform
