/*
 * Builds the ZOI mark in three steps: zoi_input joins the sale's facts into one string, rs256_sign
 * signs that string with the issuer's key, and compute_zoi hashes the signature with MD5 and
 * writes the digest in hex. The amount text comes from fiscal_amount_text and the time text from
 * local_time_text, so the time follows the process's local time zone.
 */
#include "fiscal/zoi.h"

#include <array>
#include <memory>

#include <openssl/md5.h>

#include "fiscal/openssl_util.h"
#include "json/hex.h"

namespace kestrova::fiscal {

namespace {

// Deleter for unique_ptr, so the signing context is freed on each return path of rs256_sign.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

bool valid_fiscal_id(std::string_view id) {
    if (id.empty() || id.size() > 20) return false;
    // The ASCII ranges are explicit, so the locale plays no part and the bytes of UTF-8 letters
    // are refused.
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::string fiscal_amount_text(std::int64_t cents) {
    // Unsigned magnitude, so the most negative total has one too.
    const std::uint64_t mag =
        cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    const unsigned frac = static_cast<unsigned>(mag % 100);
    std::string out = cents < 0 ? "-" : "";
    out += std::to_string(mag / 100);
    out += '.';
    // -5 cents gives mag 5, frac 5 and "-0.05"; 123456 gives "1234.56".
    out += static_cast<char>('0' + frac / 10);
    out += static_cast<char>('0' + frac % 10);
    return out;
}

std::string local_time_text(std::time_t t, const char* format) {
    std::tm tm{};
    localtime_r(&t, &tm);
    std::array<char, 64> buf{};
    // strftime returns 0 when the text does not fit in 64 bytes, and the result is then an empty
    // string.
    const std::size_t n = std::strftime(buf.data(), buf.size(), format, &tm);
    return std::string(buf.data(), n);
}

std::string zoi_input(std::uint32_t tax_number, std::time_t issue_time, std::int64_t number,
                      std::string_view premise_id, std::string_view device_id, std::int64_t total) {
    std::string s = std::to_string(tax_number);
    s += local_time_text(issue_time, "%d.%m.%Y %H:%M:%S");
    s += std::to_string(number);
    s += premise_id;
    s += device_id;
    s += fiscal_amount_text(total);
    return s;
}

Result<std::string> rs256_sign(EVP_PKEY* key, std::string_view data) {
    if (!key) return fail("signing failed: no private key");
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::size_t len = 0;
    // The first EVP_DigestSign, with a null buffer, only reports the largest signature size in
    // len. The second writes the signature and sets len to its real size for the resize.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        return fail("signing failed: " + openssl_error_text("cannot sign"));
    std::string sig(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        return fail("signing failed: " + openssl_error_text("cannot sign"));
    sig.resize(len);
    return sig;
}

Result<std::string> compute_zoi(EVP_PKEY* key, std::string_view input) {
    auto sig = rs256_sign(key, input);
    if (!sig) return fail(sig.error());
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int n = 0;
    // MD5 gives 16 bytes, so n is 16 and the hex text is 32 characters.
    if (EVP_Digest(sig->data(), sig->size(), md.data(), &n, EVP_md5(), nullptr) != 1)
        return fail("signing failed: " + openssl_error_text("MD5 unavailable"));
    return json::hex_text(std::string_view(reinterpret_cast<const char*>(md.data()), n));
}

}  // namespace kestrova::fiscal
