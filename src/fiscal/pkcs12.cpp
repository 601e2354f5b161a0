/*
 * Reads every key and certificate of a PKCS#12 file as KeyEntry values. read_pkcs12 optionally
 * requires strict DER, decodes the file and checks its version. read_with then verifies the MAC
 * and unpacks each authenticated safe, plain or password-encrypted, feeding its bags to one
 * Walker. The Walker collects keys, decrypting shrouded ones, along with certificates, friendly
 * names and local key ids, also from nested safe-contents bags. entries then pairs each key with a
 * certificate and builds the chains. Errors are short kinds, some followed by a cause in
 * parentheses.
 */
#include "fiscal/pkcs12.h"

#include <algorithm>
#include <optional>

#include <openssl/err.h>
#include <openssl/evperr.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs12err.h>

#include "fiscal/name_text.h"
#include "fiscal/openssl_util.h"
#include "fiscal/x509_facts.h"

namespace kestrova::fiscal {

namespace {

// Deleters that let unique_ptr release each OpenSSL object with its matching free function.
struct P12Free {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct P7StackFree {
    void operator()(STACK_OF(PKCS7) * s) const { sk_PKCS7_pop_free(s, PKCS7_free); }
};
struct BagStackFree {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * s) const {
        sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
    }
};
struct P8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};

std::string with_cause(const char* kind, const std::string& cause) {
    return std::string(kind) + " (" + cause + ")";
}

// The kind of a failed decryption, from OpenSSL's error queue.
std::string decrypt_error() {
    bool bad_padding = false, unsupported = false;
    // Each entry is peeked before it is popped, so the break leaves the matching entry queued for
    // ERR_clear_error below.
    for (unsigned long e; (e = ERR_peek_error()) != 0; ERR_get_error()) {
        const int lib = ERR_GET_LIB(e), reason = ERR_GET_REASON(e);
        if ((lib == ERR_LIB_EVP && reason == EVP_R_BAD_DECRYPT) ||
            (lib == ERR_LIB_PKCS12 && reason == PKCS12_R_PKCS12_CIPHERFINAL_ERROR))
            bad_padding = true;
        if (reason == ERR_R_UNSUPPORTED ||
            (lib == ERR_LIB_EVP &&
             (reason == EVP_R_UNSUPPORTED_CIPHER || reason == EVP_R_UNKNOWN_PBE_ALGORITHM ||
              reason == EVP_R_UNSUPPORTED_ALGORITHM)))
            unsupported = true;
        if (bad_padding || unsupported) break;
    }
    // A recognised cause is reported by its kind alone. Anything else keeps OpenSSL's reasons,
    // e.g. "PKCS#5 failure (decryption failed)" when no reason text remained in the queue.
    if (bad_padding || unsupported) {
        ERR_clear_error();
        return bad_padding ? "padding failure" : "unsupported encryption scheme";
    }
    return with_cause("PKCS#5 failure", openssl_error_text("decryption failed"));
}

// The version field of the PFX (the first element of the outer SEQUENCE) must be 3.
bool version_is_3(ByteView file) {
    auto outer = ber_read_header(file);
    if (!outer) return false;
    auto v = ber_read_header(outer->contents);
    // The element needs a one-byte tag 0x02 and exactly one content byte equal to 3; any longer
    // encoding is refused.
    return v && v->tag_length == 1 && v->tag[0] == 0x02 && v->contents.size() == 1 &&
           v->contents[0] == 3;
}

// One collected bag: key or cert is set, never both. The friendly name and local key id are what
// link keys to certificates.
struct Bag {
    std::optional<std::string> friendly_name;
    std::string local_key_id;
    PKCS8_PRIV_KEY_INFO* key = nullptr;  // owned by `keys` below
    std::shared_ptr<X509> cert;
};

std::string attr_text(const ASN1_TYPE* t) {
    // Only an OCTET STRING value yields an id; a missing or differently typed attribute gives "",
    // which entries treats as having no id.
    if (!t || t->type != V_ASN1_OCTET_STRING) return {};
    const ASN1_OCTET_STRING* s = t->value.octet_string;
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<std::size_t>(ASN1_STRING_length(s)));
}

class Walker {
public:
    Walker(const char* pass, int passlen) : pass_(pass), passlen_(passlen) {}

    Result<void> bags(const STACK_OF(PKCS12_SAFEBAG) * bags) {
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
            Bag b;
            if (char* fn = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(bag))) {
                b.friendly_name = fn;
                OPENSSL_free(fn);
            }
            b.local_key_id = attr_text(PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID));
            switch (PKCS12_SAFEBAG_get_nid(bag)) {
                case NID_keyBag: {
                    const PKCS8_PRIV_KEY_INFO* p8 = PKCS12_SAFEBAG_get0_p8inf(bag);
                    if (!p8) return fail("invalid data");
                    // Each safe's bag stack is freed once it has been walked, so the borrowed key
                    // info is duplicated into keys_, which lives as long as the Walker.
                    keys_.emplace_back(static_cast<PKCS8_PRIV_KEY_INFO*>(
                        ASN1_item_dup(ASN1_ITEM_rptr(PKCS8_PRIV_KEY_INFO), p8)));
                    if (!keys_.back()) return fail("invalid data");
                    b.key = keys_.back().get();
                    break;
                }
                case NID_pkcs8ShroudedKeyBag: {
                    PKCS8_PRIV_KEY_INFO* p8 =
                        PKCS8_decrypt(PKCS12_SAFEBAG_get0_pkcs8(bag), pass_, passlen_);
                    // A shrouded key that will not decrypt fails the whole read, with
                    // decrypt_error's kind.
                    if (!p8) return fail(decrypt_error());
                    keys_.emplace_back(p8);
                    b.key = p8;
                    break;
                }
                case NID_certBag: {
                    if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate)
                        return fail("unsupported certificate type");
                    // get1 hands over a new reference, which share wraps, so the certificate
                    // outlives the bag stack.
                    X509* x = PKCS12_SAFEBAG_get1_cert(bag);
                    if (!x)
                        return fail(with_cause("X.509 failure",
                                               openssl_error_text("cannot parse certificate")));
                    b.cert = share(X509Ptr(x));
                    break;
                }
                case NID_safeContentsBag: {
                    // Nested contents are walked recursively into the same found_ list; the
                    // container bag itself is not recorded.
                    auto r = this->bags(PKCS12_SAFEBAG_get0_safes(bag));
                    if (!r) return r;
                    continue;
                }
                default:
                    continue;  // CRLs and secrets play no part here
            }
            found_.push_back(std::move(b));
        }
        return ok();
    }

    std::vector<KeyEntry> entries() {
        std::vector<KeyEntry> out;
        // Marks every certificate paired with some key; the unmarked ones make up the rest of each
        // chain.
        std::vector<bool> is_leaf(found_.size(), false);
        struct Pair {
            std::size_t key, cert;
        };
        std::vector<Pair> pairs;
        for (std::size_t k = 0; k < found_.size(); ++k) {
            if (!found_[k].key) continue;
            PkeyPtr pkey(EVP_PKCS82PKEY(found_[k].key));
            std::optional<std::size_t> match;
            // The certificate with the key's local key id; failing that, the one whose public
            // key is the key's own.
            for (std::size_t c = 0; c < found_.size() && !match; ++c)
                if (found_[c].cert && !found_[k].local_key_id.empty() &&
                    found_[c].local_key_id == found_[k].local_key_id)
                    match = c;
            // The public-key comparison runs only when no id matched and the key info converts to
            // a key.
            for (std::size_t c = 0; c < found_.size() && !match && pkey; ++c)
                if (found_[c].cert && X509_check_private_key(found_[c].cert.get(), pkey.get()) == 1)
                    match = c;
            // Failed comparisons leave errors queued; clearing them keeps them out of later error
            // texts.
            ERR_clear_error();
            // A key with no matching certificate produces no entry.
            if (!match) continue;
            is_leaf[*match] = true;
            pairs.push_back({k, *match});
        }
        for (const Pair& p : pairs) {
            KeyEntry e;
            const Bag& kb = found_[p.key];
            const Bag& cb = found_[p.cert];
            // The key's own friendly name; without one, the subject of its certificate.
            if (kb.friendly_name)
                e.name = *kb.friendly_name;
            else
                e.name = key_entry_subject_text(name_of(X509_get_subject_name(cb.cert.get())));
            unsigned char* der = nullptr;
            const int n = i2d_PKCS8_PRIV_KEY_INFO(kb.key, &der);
            // If re-encoding fails, pkcs8 stays empty and the entry is still returned.
            if (n > 0) e.pkcs8.assign(der, der + n);
            OPENSSL_free(der);
            e.chain.push_back(cb.cert);
            // Each certificate not paired with a key follows the leaf in file order, so with two
            // keys both chains get the same extras.
            for (std::size_t c = 0; c < found_.size(); ++c)
                if (found_[c].cert && !is_leaf[c]) e.chain.push_back(found_[c].cert);
            out.push_back(std::move(e));
        }
        // stable_sort keeps file order among entries with the same name.
        std::stable_sort(out.begin(), out.end(),
                         [](const KeyEntry& a, const KeyEntry& b) { return a.name < b.name; });
        return out;
    }

private:
    const char* pass_;
    int passlen_;
    std::vector<std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free>> keys_;
    std::vector<Bag> found_;
};

Result<std::vector<KeyEntry>> read_with(PKCS12* p12, const char* pass, int passlen) {
    // Only SHA-1 and SHA-256 MACs are accepted; a file without a MAC skips the check.
    if (PKCS12_mac_present(p12)) {
        const X509_ALGOR* alg = nullptr;
        PKCS12_get0_mac(nullptr, &alg, nullptr, nullptr, p12);
        const ASN1_OBJECT* obj = nullptr;
        X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
        const int nid = OBJ_obj2nid(obj);
        if (nid != NID_sha1 && nid != NID_sha256) return fail("unsupported MAC algorithm");
        if (PKCS12_verify_mac(p12, pass, passlen) != 1) {
            ERR_clear_error();
            return fail("MAC mismatch (MAC mismatch)");
        }
    }
    std::unique_ptr<STACK_OF(PKCS7), P7StackFree> safes(PKCS12_unpack_authsafes(p12));
    if (!safes) {
        ERR_clear_error();
        return fail("unsupported content type");
    }
    Walker walker(pass, passlen);
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
        std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagStackFree> bags;
        const int nid = OBJ_obj2nid(p7->type);
        // A plain safe decodes directly; an encrypted one needs the password and fails with
        // decrypt_error's kind.
        if (nid == NID_pkcs7_data) {
            bags.reset(PKCS12_unpack_p7data(p7));
            if (!bags)
                return fail(
                    with_cause("DER decoding failure", openssl_error_text("bad safe contents")));
        } else if (nid == NID_pkcs7_encrypted) {
            bags.reset(PKCS12_unpack_p7encdata(p7, pass, passlen));
            if (!bags) return fail(decrypt_error());
        } else {
            return fail("unsupported content type");
        }
        // All safes feed one walker, so a key and its certificate may sit in different safes.
        if (auto r = walker.bags(bags.get()); !r) return fail(r.error());
    }
    return walker.entries();
}

}  // namespace

Result<std::vector<KeyEntry>> read_pkcs12(ByteView file, std::string_view password,
                                          Pkcs12Options options) {
    load_crypto_providers();
    ERR_clear_error();
    // With strict_der the file must already be DER. The cause is ber_to_der_element's own error,
    // "trailing data" when bytes follow the first element, or else "not in DER form".
    if (options.strict_der && !is_strict_der(file)) {
        auto e = ber_to_der_element(file);
        std::string cause = !e                           ? e.error()
                            : e->consumed != file.size() ? "trailing data"
                                                         : "not in DER form";
        return fail(with_cause("DER decoding failure", cause));
    }
    const unsigned char* p = file.data();
    std::unique_ptr<PKCS12, P12Free> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(file.size())));
    if (!p12)
        return fail(with_cause("DER decoding failure", openssl_error_text("not a PKCS#12 file")));
    // The version is checked on the raw bytes, and only after d2i has accepted the structure.
    if (!version_is_3(file)) return fail("unsupported version");
    const std::string pw(password);
    auto r = read_with(p12.get(), pw.c_str(), static_cast<int>(pw.size()));
    // An empty password may have been applied as "no password" by the exporting program.
    if (!r && pw.empty()) {
        // The retry with a null password is returned only if it succeeds; otherwise the first
        // attempt's error stands.
        auto none = read_with(p12.get(), nullptr, 0);
        if (none) return none;
    }
    // Clears whatever the attempts left behind, so later OpenSSL calls start with an empty queue.
    ERR_clear_error();
    return r;
}

}  // namespace kestrova::fiscal
