/*
 * Runs load_fiscal_client and its cache against certificate files in a fixture folder, checking
 * both the returned client and the fiscal log line by line. Expected lines are assembled from
 * helper pieces (file line, parse outcome, key entry and certificate facts, server lines) and
 * compared after log() strips time stamps; a wanted line ending in an ellipsis matches by prefix.
 * Each test sets its own TMPDIR, so the log lands in a fresh folder, and reading the log also
 * removes it, leaving the next read only newer lines. Reference texts such as subjects, serials
 * and end dates come from side files beside each certificate.
 */
#include "fiscal/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include "fiscal/base64.h"
#include "fiscal/ber.h"
#include "fiscal/client_cache.h"
#include "fiscal/fiscal_log.h"
#include "fiscal/openssl_util.h"
#include "fiscal/x509_facts.h"
#include "i18n/i18n.h"
#include "json/hex.h"
#include "support/temp_dir.h"

namespace kestrova::fiscal {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Folder of fixture certificates, fixed at build time by the KESTROVA_FISCAL_CERTS macro.
const fs::path certs = KESTROVA_FISCAL_CERTS;

// Reads a whole file as raw bytes.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads a side file holding one reference line and drops its trailing CR and LF characters, so a
// file saved with either line end compares equal to the logged text.
std::string line_of(const std::string& name) {
    std::string s = slurp(certs / name);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Equal, or starting with `want` less its "…" when it ends in one.
bool matches(const std::string& got, const std::string& want) {
    // The ellipsis is three bytes in UTF-8, so size() - 3 cuts exactly it; e.g. "subject: …"
    // matches any line starting with "subject: ".
    if (want.ends_with("\u2026")) return got.starts_with(want.substr(0, want.size() - 3));
    return got == want;
}

// Sizes must agree first; each line is then matched at its own index, so a prefix still pins the
// line's position.
void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(matches(got[i], want[i])) << got[i] << "\n" << want[i];
}

// Last log line of a successful test-environment load with server verification on.
const std::string test_server =
    "server: https://blagajne-test.fu.gov.si:9002/v1/cash_registers  "
    "(verify server certificate: true)";
// Log line expected when no extra server certificates are configured.
const std::string none_line = "server certificate(s) for TEST: (none \u2013 system trust store)";

class FiscalClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the temporary folder at this test's own directory, so the fiscal log is written
        // there and never mixes with other tests.
        setenv("TMPDIR", tmp.path().c_str(), 1);
        // Keeps an extra CA file set in the environment out of the loads under test.
        unsetenv("KESTROVA_EXTRA_CA_FILE");
    }

    // The fiscal log file's lines without their time stamps; the file is emptied.
    std::vector<std::string> log() {
        std::vector<std::string> out;
        auto path = fiscal_log_path();
        if (!path) return out;
        std::ifstream in(*path);
        // The prefix is "[date time] [fiscal] "; every line must carry it, and it is removed
        // before comparing.
        static const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[fiscal\] )");
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(std::regex_search(line, stamp)) << line;
            out.push_back(std::regex_replace(line, stamp, ""));
        }
        in.close();
        // Removing the file makes the next call see only lines logged after this one.
        fs::remove(*path);
        return out;
    }

    // Settings for a fixture file; password "secret" and the test environment unless told
    // otherwise.
    static FiscalSettings settings(const std::string& file, const std::string& password = "secret",
                                   bool production = false) {
        FiscalSettings s;
        s.cert_path = (certs / file).string();
        s.cert_password = password;
        s.production = production;
        return s;
    }

    // The lines before the open attempts.
    static std::vector<std::string> head(const std::string& file, std::size_t pw_chars = 6,
                                         const std::string& spaces = "") {
        const std::string bytes = slurp(certs / file);
        // A second byte of 0x80 marks an indefinite length right after a one-byte tag, which is
        // how the expected file line tells BER from DER.
        const bool ber = bytes.size() >= 2 && static_cast<unsigned char>(bytes[1]) == 0x80;
        // pw_chars counts characters, not bytes: "šifra" is six bytes in UTF-8 but logged as 5
        // chars. The file line shows the first 8 bytes as hex.
        return {"loading certificate: " + (certs / file).string(),
                "file: " + std::to_string(bytes.size()) + " bytes, starts with " +
                    json::hex_text(std::string_view(bytes).substr(0, 8)) + " (" +
                    (ber ? "BER, indefinite lengths" : "DER / definite lengths") +
                    "), password: " + std::to_string(pw_chars) + " chars" + spaces};
    }

    // The lines from the key entry to the environment check, for the shop's test certificate.
    static std::vector<std::string> shop_middle(const std::string& key_name = "shop key",
                                                const std::string& cert = "shop") {
        // shop-ou0 carries the seven-digit tax number 1234567; the other shop certificates carry
        // 12345678.
        return {"key entry '" + key_name + "', 2 certificate(s) in chain",
                "subject: " + line_of(cert + ".subject"), "issuer:  " + line_of(cert + ".issuer"),
                "serial:  " + line_of(cert + ".serial") + "  valid until " +
                    line_of(cert + ".enddate") + "  tax number " +
                    (cert == "shop-ou0" ? "1234567" : "12345678"),
                "certificate type: TEST, selected environment: TEST"};
    }

    // Concatenates the line groups in the given order.
    static std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    // Per-test folder; its path feeds TMPDIR in SetUp.
    test::TempDir tmp;
};

TEST_F(FiscalClientTest, LoadsTheShopCertificate) {
    // A strict DER file with the right password opens on the first try, so only one parse line
    // appears.
    auto c = load_fiscal_client(settings("shop.p12"));
    ASSERT_TRUE(c) << c.error();
    EXPECT_THAT(log(), ElementsAreArray(join({head("shop.p12"),
                                              {"PKCS#12 parsed (strict DER)"},
                                              shop_middle(),
                                              {"certificate loaded OK", none_line, test_server}})));
    const FiscalClient& fc = **c;
    EXPECT_EQ(fc.subject, line_of("shop.subject"));
    EXPECT_EQ(fc.valid_until, line_of("shop.enddate"));
    EXPECT_EQ(fc.key_entry_name, "shop key");
    EXPECT_EQ(fc.cert_tax_number, 12345678u);
    EXPECT_EQ(fc.base_url, "https://blagajne-test.fu.gov.si:9002/v1/cash_registers");
    // The key must be RSA; an EC key is a load failure in LoadFailures.
    ASSERT_TRUE(fc.private_key);
    EXPECT_TRUE(EVP_PKEY_is_a(fc.private_key.get(), "RSA"));

    // The protected header, byte for byte, with the serial read as an unsigned number even
    // though its first octet is 0xFF (the openssl tool prints it as negative).
    EXPECT_EQ(line_of("shop.serialhex")[0], '-');
    // The header is base64url; decoded it must be this exact JSON, keys in the order alg,
    // subject_name, issuer_name, serial, with the serial as a bare number.
    auto header = base64url_decode(fc.jws_header_b64);
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, "{\"alg\":\"RS256\",\"subject_name\":\"" + line_of("shop.subject") +
                           "\",\"issuer_name\":\"" + line_of("shop.issuer") +
                           "\",\"serial\":" + line_of("shop.serial") + "}");
    // Pins the decimal serial, so a changed fixture cannot pass unnoticed.
    EXPECT_EQ(line_of("shop.serial"), "1455815122556039569304875813172705973874256318995");
}

TEST_F(FiscalClientTest, OtherExportsLoad) {
    struct Case {
        const char* file;
        std::string password;
        std::vector<std::string> open_lines;
        std::string key_name;
        std::string cert = "shop";
        std::size_t pw_chars = 6;
        std::string spaces = "";
    };
    const std::string ber_size = std::to_string(slurp(certs / "shop-ber.p12").size());
    // Each case needs only the first parse except the last, which fails once on the trailing space
    // and succeeds on the retry with the trimmed password, so its file line reads 7 chars plus the
    // space warning.
    const Case cases[] = {
        {"shop-legacy.p12", "secret", {"PKCS#12 parsed (strict DER)"}, "shop key"},
        {"shop-nomac.p12", "secret", {"PKCS#12 parsed (strict DER)"}, "shop key"},
        {"shop-utf8.p12", "\u0161ifra", {"PKCS#12 parsed (strict DER)"}, "shop key", "shop", 5},
        // Without a friendly name the entry is named after the subject, in stored order.
        {"shop-noname.p12",
         "secret",
         {"PKCS#12 parsed (strict DER)"},
         "C=SI, O=Shop, OU=12345678, CN=Cashier"},
        {"shop-ou0.p12", "secret", {"PKCS#12 parsed (strict DER)"}, "  spaced name  ", "shop-ou0"},
        {"shop.p12",
         "secret ",
         {"strict DER parse failed: MAC mismatch (MAC mismatch)",
          "PKCS#12 parsed with trimmed password"},
         "shop key",
         "shop",
         7,
         " (has leading/trailing spaces!)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto client = load_fiscal_client(settings(c.file, c.password));
        ASSERT_TRUE(client) << client.error();
        EXPECT_THAT(log(),
                    ElementsAreArray(join({head(c.file, c.pw_chars, c.spaces),
                                           c.open_lines,
                                           shop_middle(c.key_name, c.cert),
                                           {"certificate loaded OK", none_line, test_server}})));
        // The log line keeps the stored entry name with its spaces, but the client's name is
        // trimmed.
        EXPECT_EQ((*client)->key_entry_name,
                  std::string(c.key_name == "  spaced name  " ? "spaced name" : c.key_name));
    }
    // shop-ou0 is loaded once more to check its seven-digit tax number.
    auto ou0 = load_fiscal_client(settings("shop-ou0.p12"));
    ASSERT_TRUE(ou0);
    EXPECT_EQ((*ou0)->cert_tax_number, 1234567u);
}

TEST_F(FiscalClientTest, BerFileOpensAfterConversion) {
    // The raw file is also converted here, so the expected log line can quote both sizes.
    const std::string file = slurp(certs / "shop-ber.p12");
    auto c = load_fiscal_client(settings("shop-ber.p12"));
    ASSERT_TRUE(c) << c.error();
    auto converted = pkcs12_ber_to_der(
        ByteView(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    ASSERT_TRUE(converted);
    // Expected order: strict failure, conversion with sizes, successful retry, then the usual
    // middle and closing lines.
    EXPECT_THAT(
        log(),
        ElementsAreArray(join(
            {head("shop-ber.p12"),
             std::vector<std::string>{
                 "strict DER parse failed: DER decoding failure (not in DER form)",
                 "BER \u2192 DER conversion done (" + std::to_string(file.size()) + " \u2192 " +
                     std::to_string(converted->size()) + " bytes), MAC removed; retrying",
                 "PKCS#12 parsed after BER \u2192 DER conversion"},
             shop_middle(),
             {"certificate loaded OK", none_line, test_server}})));

    // The openssl tool reads the converted file too (there is no MAC left to check).
    const fs::path out = tmp / "converted.p12";
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(converted->data()),
               static_cast<std::streamsize>(converted->size()));
    // -nomacver skips the MAC check, and exit status 0 means the tool parsed the file; this needs
    // an openssl binary on PATH.
    const std::string cmd = "openssl pkcs12 -legacy -in '" + out.string() +
                            "' -nomacver -passin pass:secret -noout 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(FiscalClientTest, LoadFailures) {
    struct Case {
        std::string file;
        std::string password;
        bool production;
        std::string error;               // the whole error, or its start when it ends in "…"
        std::vector<std::string> lines;  // the log lines after the file line
    };
    // Reference issuers, quoted inside the environment mismatch errors.
    const std::string issuer_test = line_of("shop.issuer");
    const std::string issuer_prod = line_of("shop-prod.issuer");
    // A wrong password fails both the strict parse and the parse after conversion, and the error
    // joins both reasons. A test certificate with production selected, and the reverse, fail only
    // after the serial line. The random, empty and trailing files fail before any conversion
    // completes.
    const Case cases[] = {
        {"shop.p12",
         "wrong",
         false,
         "cannot open certificate (wrong password?): MAC mismatch (MAC mismatch) / after "
         "BER\u2192DER: "
         "padding failure",
         {"strict DER parse failed: MAC mismatch (MAC mismatch)",
          "BER \u2192 DER conversion done (…",
          "parse after BER \u2192 DER failed: padding failure"}},
        {"shop-nokey.p12",
         "secret",
         false,
         "certificate file has no private key",
         {"PKCS#12 parsed (strict DER)", "no private key + certificate pair found in the file"}},
        {"shop-ec.p12",
         "secret",
         false,
         "private key: the key is EC, not RSA",
         {"PKCS#12 parsed (strict DER)", "key entry 'ec key', 2 certificate(s) in chain",
          "private key is not a PKCS#8 RSA key: the key is EC, not RSA"}},
        {"shop.p12",
         "secret",
         true,
         "This is a TEST certificate (issuer: " + issuer_test +
             ") but the Production environment is selected",
         {"PKCS#12 parsed (strict DER)", "key entry 'shop key', 2 certificate(s) in chain",
          "subject: …", "issuer:  …", "serial:  …",
          "certificate type: TEST, selected environment: PRODUCTION"}},
        {"shop-prod.p12",
         "secret",
         false,
         "This is a PRODUCTION certificate (issuer: " + issuer_prod +
             ") but the Test environment is selected \u2013 choose Production",
         {"PKCS#12 parsed (strict DER)", "key entry 'prod key', 2 certificate(s) in chain",
          "subject: …", "issuer:  …", "serial:  …",
          "certificate type: PRODUCTION, selected environment: TEST"}},
        {"random.p12",
         "secret",
         false,
         "cannot open certificate (wrong password?): DER decoding failure (…",
         {"strict DER parse failed: DER decoding failure (…",
          "BER \u2192 DER conversion failed: …"}},
        {"empty.p12",
         "secret",
         false,
         "cannot open certificate (wrong password?): DER decoding failure (truncated)",
         {"strict DER parse failed: DER decoding failure (truncated)",
          "BER \u2192 DER conversion failed: truncated"}},
        {"shop-trailing.p12",
         "secret",
         false,
         "cannot open certificate (wrong password?): DER decoding failure (trailing data)",
         {"strict DER parse failed: DER decoding failure (trailing data)",
          "BER \u2192 DER conversion failed: trailing data after PKCS#12 structure"}},
        // Opens only once its MAC is gone; the TLS layer reads the file as stored and refuses it.
        {"shop-ber-badmac.p12",
         "secret",
         false,
         "TLS client certificate: MAC mismatch (MAC mismatch)",
         {"strict DER parse failed: DER decoding failure (not in DER form)",
          "BER \u2192 DER conversion done (…", "PKCS#12 parsed after BER \u2192 DER conversion",
          "key entry 'shop key', 2 certificate(s) in chain", "subject: …", "issuer:  …",
          "serial:  …", "certificate type: TEST, selected environment: TEST",
          "TLS identity from .p12 failed: MAC mismatch (MAC mismatch)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.password);
        auto r = load_fiscal_client(settings(c.file, c.password, c.production));
        ASSERT_FALSE(r);
        EXPECT_TRUE(matches(r.error(), c.error)) << r.error();
        auto lines = log();
        // The path line and the file line precede each case's own lines, hence the + 2 and the
        // index offset.
        ASSERT_EQ(lines.size(), c.lines.size() + 2) << ::testing::PrintToString(lines);
        // head() gets the password's byte count, which equals its character count for these ASCII
        // passwords.
        EXPECT_EQ(lines[1], head(c.file, c.password.size())[1]);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(matches(lines[i + 2], c.lines[i])) << lines[i + 2];
    }
    // An empty file gives an empty hex text, hence two spaces after "starts with", and having no
    // second byte it is labelled definite.
    EXPECT_EQ(head("empty.p12")[1],
              "file: 0 bytes, starts with  (DER / definite lengths), password: 6 chars");
}

TEST_F(FiscalClientTest, PathChecks) {
    FiscalSettings s = settings("shop.p12");
    // A path of only spaces and tabs counts as none selected.
    s.cert_path = " \t ";
    EXPECT_EQ(load_fiscal_client(s).error(), "No FURS certificate (.p12) selected");
    // Surrounding spaces and double quotes are stripped from the path.
    s.cert_path = "  \"" + (certs / "shop.p12").string() + "\"  ";
    EXPECT_TRUE(load_fiscal_client(s));
    // Discards the successful load's lines, so the final check sees only the failures' lines.
    log();

    s.cert_path = (certs / "missing.p12").string();
    EXPECT_EQ(load_fiscal_client(s).error(),
              "cannot read certificate file " + s.cert_path + ": No such file or directory");
    s.cert_path = certs.string();
    EXPECT_EQ(load_fiscal_client(s).error(),
              "cannot read certificate file " + s.cert_path + ": not a regular file");
    const fs::path big = tmp / "big.p12";
    // 1 << 20 is 1048576, so one more byte exceeds the 1 MiB limit.
    std::ofstream(big) << std::string((1 << 20) + 1, '0');
    s.cert_path = big.string();
    EXPECT_EQ(load_fiscal_client(s).error(),
              "cannot read certificate file " + s.cert_path + ": file larger than 1 MiB");
    const fs::path fifo = tmp / "fifo.p12";
    // A FIFO exists but is not a regular file, and is refused as such.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    s.cert_path = fifo.string();
    EXPECT_EQ(load_fiscal_client(s).error(),
              "cannot read certificate file " + s.cert_path + ": not a regular file");
    // Only the path line is logged for unreadable files, never the password.
    for (const std::string& line : log())
        EXPECT_THAT(line, ::testing::StartsWith("loading certificate: "));
}

TEST_F(FiscalClientTest, PasswordNeverLogged) {
    const std::string password = "Sup3rS3cret-pass";
    // Return values are ignored; only the log contents matter.
    load_fiscal_client(settings("shop.p12", password));
    // The second password has two leading spaces, so its file line reads 18 chars.
    load_fiscal_client(settings("shop.p12", "  " + password));
    const std::string file = slurp(*fiscal_log_path());
    EXPECT_THAT(file, HasSubstr("password: 16 chars"));
    // No fragment of the password may appear in either attempt's lines.
    EXPECT_THAT(file, ::testing::Not(HasSubstr("Sup3r")));
}

// Whether the joined lines of two certificates decode depends on the first one's length; bytes
// that decode to more than one certificate never pass as the first.
TEST_F(FiscalClientTest, BytesOfTwoCertificatesAreNotLoggedAsTheFirst) {
    FiscalSettings s = settings("shop.p12");
    s.ca_path = (certs / "one-block-two-cas.pem").string();
    // The combined file does not fail the load.
    ASSERT_TRUE(load_fiscal_client(s));
    const auto lines = log();
    ASSERT_GE(lines.size(), 2u);
    // The line before the last, which is the server line, reports the parse failure.
    EXPECT_TRUE(matches(lines[lines.size() - 2],
                        "extra certificate " + s.ca_path + ": cannot parse (\u2026"))
        << lines[lines.size() - 2];
}

TEST_F(FiscalClientTest, ExtraTrustedRoots) {
    FiscalSettings s = settings("shop.p12");
    const std::string a = (certs / "test-ca.crt").string(), b = (certs / "prod-ca.der").string(),
                      srv = (certs / "srv.crt").string(), two = (certs / "both-cas.pem").string();
    // Entries are split at ';'; the empty one between ";;" is skipped, and the spaces and quotes
    // around b are stripped.
    s.ca_path = a + ";; \"" + b + "\" ;" + srv + ";" + two;
    auto c = load_fiscal_client(s);
    ASSERT_TRUE(c) << c.error();
    auto lines = log();
    ASSERT_GE(lines.size(), 6u);
    // The last six lines: the list itself, one line per entry, then the server line.
    const std::vector<std::string> tail(lines.end() - 6, lines.end());
    expect_lines(
        tail,
        {"server certificate(s) for TEST: " + s.ca_path,
         "extra trusted certificate " + a + ": subject '" + line_of("test-ca.subject") +
             "', CA: true",
         "extra trusted certificate " + b + ": subject '" + line_of("prod-ca.subject") +
             "', CA: true",
         "extra trusted certificate " + srv +
             ": subject 'CN=localhost', CA: false  <- this is a "
             "server certificate, not a CA; add si-trust-root.crt and sigov-ca2.xcert.crt instead",
         // Two certificates in one PEM file do not decode as one for the log
         // line, but the file is still trusted.
         "extra certificate " + two + ": cannot parse (\u2026", test_server});
    EXPECT_EQ((*c)->http_client.config->extra_roots.size(), 4u);

    // The test service's own list wins while it is not blank; else the general one serves.
    s.ca_path_test = " ";
    // Addresses are compared, since the function returns a reference to the chosen field; a blank
    // test list, here one space, falls back to the general one.
    EXPECT_EQ(&ca_path_for_environment(s), &s.ca_path);
    s.ca_path_test = a;
    EXPECT_EQ(&ca_path_for_environment(s), &s.ca_path_test);
    // In production the test list is ignored even when set.
    s.production = true;
    EXPECT_EQ(&ca_path_for_environment(s), &s.ca_path);
    s.production = false;

    // A missing CA file fails the load; so does a file that is not a certificate at all, here a
    // .p12.
    s.ca_path = (certs / "nothing.crt").string();
    s.ca_path_test = "";
    EXPECT_EQ(load_fiscal_client(s).error(),
              "reading CA certificate " + s.ca_path + ": No such file or directory");
    s.ca_path = (certs / "shop.p12").string();
    EXPECT_THAT(load_fiscal_client(s).error(),
                ::testing::StartsWith("CA certificate " + s.ca_path + ": "));
}

TEST_F(FiscalClientTest, InsecureTlsOnlyForTheTestService) {
    FiscalSettings s = settings("shop.p12");
    // Turning verification off is honoured only for the test service.
    s.insecure_tls = true;
    auto c = load_fiscal_client(s);
    ASSERT_TRUE(c);
    EXPECT_FALSE((*c)->http_client.config->verify_server);
    EXPECT_EQ(log().back(),
              "server: https://blagajne-test.fu.gov.si:9002/v1/cash_registers  (verify server "
              "certificate: false)");

    // Production keeps verifying even with insecure_tls set.
    s = settings("shop-prod.p12", "secret", true);
    s.insecure_tls = true;
    c = load_fiscal_client(s);
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE((*c)->http_client.config->verify_server);
    EXPECT_EQ(log().back(),
              "server: https://blagajne.fu.gov.si:9003/v1/cash_registers  (verify server "
              "certificate: true)");
    // Timeouts are in milliseconds.
    EXPECT_EQ((*c)->http_client.config->connect_timeout_ms, 4000);
    EXPECT_EQ((*c)->http_client.config->timeout_ms, 8000);
}

// Reads the first PEM certificate of a fixture, returning an empty pointer when the file cannot be
// opened or parsed; the file is closed either way.
X509Ptr read_pem(const std::string& name) {
    FILE* f = std::fopen((certs / name).c_str(), "rb");
    X509* x = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    return X509Ptr(x);
}

TEST_F(FiscalClientTest, NameTextsOfRealCertificates) {
    // Single-valued ASCII names: as the openssl tool writes them.
    for (const char* c : {"shop", "shop-prod", "shop-ou0", "test-ca", "prod-ca", "test-int"}) {
        // The side files hold the openssl tool's texts for subject, issuer, serial and end date.
        auto x = read_pem(std::string(c) + ".crt");
        ASSERT_TRUE(x) << c;
        EXPECT_EQ(x509_name_to_string(name_of(X509_get_subject_name(x.get()))),
                  line_of(std::string(c) + ".subject"));
        EXPECT_EQ(x509_name_to_string(name_of(X509_get_issuer_name(x.get()))),
                  line_of(std::string(c) + ".issuer"));
        EXPECT_EQ(serial_decimal(x.get()), line_of(std::string(c) + ".serial"));
        EXPECT_EQ(valid_until_text(x.get()), line_of(std::string(c) + ".enddate"));
    }
    struct Case {
        const char* cert;
        const char* text;
    };
    // Multi-valued names join their parts with '+'; attributes without a plain text form appear as
    // their OID, '#' and the hex of the encoded value; a comma in a value is escaped with a
    // backslash; UTF-8 letters pass through.
    const Case cases[] = {
        {"shop-multi.crt", "CN=Cashier,O=A+OU=B,C=SI"},
        {"shop-odd.crt",
         "1.2.840.113549.1.9.1=#1609614073686f702e7369,2.5.4.5=#130431323334,"
         "CN=\xc4\x8c"
         "ebela \xc5\xa0u\xc5\xa1tar,O=Shop\\, Ltd,C=SI"},
        {"shop-bmp.crt", "2.5.4.3=#1e060041006e0061,2.5.4.10=#1e0800530068006f0070"},
    };
    for (const Case& c : cases) {
        auto x = read_pem(c.cert);
        ASSERT_TRUE(x) << c.cert;
        EXPECT_EQ(x509_name_to_string(name_of(X509_get_subject_name(x.get()))), c.text);
    }
    // A subject without a tax number gives nullopt; shop-two holds two numbers, and 11111111 is
    // expected.
    auto notax = read_pem("shop-notax.crt");
    EXPECT_EQ(subject_tax_number(name_of(X509_get_subject_name(notax.get()))), std::nullopt);
    auto two = read_pem("shop-two.crt");
    EXPECT_EQ(subject_tax_number(name_of(X509_get_subject_name(two.get()))), 11111111u);
    // A subject without a tax number: the serial line says so.
    auto c = load_fiscal_client(settings("shop-notax.p12"));
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)->cert_tax_number, std::nullopt);
    // Index 6 is the serial line: path, file, parse, key entry, subject and issuer come before it.
    EXPECT_THAT(log()[6], ::testing::EndsWith("  tax number none"));
}

TEST_F(FiscalClientTest, LogFileIsPrivateAndNeverFollowsLinks) {
    fiscal_log("one");
    auto path = fiscal_log_path();
    ASSERT_TRUE(path);
    // The log sits in a subfolder of TMPDIR, so its grandparent is the test folder.
    EXPECT_EQ(path->parent_path().parent_path(), tmp.path());
    struct stat st {};
    ASSERT_EQ(stat(path->c_str(), &st), 0);
    // Only the owner may read or write the file, and its folder has mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(path->parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_THAT(log(), ElementsAreArray({"one"}));

    // A link planted in place of the log is not written through.
    const fs::path target = tmp / "target";
    // Creates an empty target, then puts a symbolic link to it where the log file was.
    std::ofstream(target) << "";
    fs::create_symlink(target, *path);
    fiscal_log("two");
    // The target stays empty, so the write did not go through the link.
    EXPECT_EQ(slurp(target), "");
    fs::remove(*path);

    // An unusable temporary folder: the call still returns.
    setenv("TMPDIR", (tmp / "missing" / "deeper").c_str(), 1);
    fiscal_log("three");
    // No log path is available then.
    EXPECT_FALSE(fiscal_log_path());
}

TEST_F(FiscalClientTest, CacheReadsTheFileOnce) {
    const fs::path copy = tmp / "shop copy.p12";
    FiscalSettings s = settings("shop.p12");
    s.cert_path = copy.string();
    std::shared_ptr<FiscalClient> cache;
    int saves = 0;
    // Counts save calls and fails every one, to show that a failed save does not fail the load.
    auto save = [&]() -> Result<void> {
        ++saves;
        return fail("disk full");
    };

    // A failed load caches nothing and says why, translated.
    auto r = fiscal_client_from_cache(cache, s, save);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Fiscal certificate: cannot read certificate file " + copy.string() +
                             ": No such file or directory");
    // The prefix follows the UI language; the language is reset so later checks see English.
    set_ui_language("sl");
    EXPECT_THAT(fiscal_client_from_cache(cache, s, save).error(),
                ::testing::StartsWith("Digitalno potrdilo: "));
    set_ui_language("en");
    // Neither failed call stored anything.
    EXPECT_FALSE(cache);

    // log() drops the lines of the failed attempts.
    fs::copy_file(certs / "shop.p12", copy);
    log();
    r = fiscal_client_from_cache(cache, s, save);
    ASSERT_TRUE(r) << r.error();
    // The cache now holds the same client that was returned.
    EXPECT_EQ(cache, *r);
    // A blank tax number is filled from the certificate and saved; a failed save is ignored.
    EXPECT_EQ(s.tax_number, "12345678");
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(log().empty());

    // With the file gone, the filled cache is served without reading it: no new log lines and no
    // further save.
    fs::remove(copy);
    auto again = fiscal_client_from_cache(cache, s, save);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *r);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(saves, 1);
}

TEST_F(FiscalClientTest, CacheKeepsATaxNumberThatIsSet) {
    struct Case {
        const char* file;
        std::string before, after;
        int saves;
    };
    // A set number stays; a space plus a no-break space counts as blank and is filled; a
    // certificate without a tax number leaves the field empty and nothing is saved.
    const Case cases[] = {
        {"shop.p12", "99999999", "99999999", 0},
        {"shop.p12", " \u00a0", "12345678", 1},
        {"shop-ou0.p12", "", "1234567", 1},
        {"shop-notax.p12", "", "", 0},
    };
    for (const Case& c : cases) {
        FiscalSettings s = settings(c.file);
        s.tax_number = c.before;
        std::shared_ptr<FiscalClient> cache;
        int saves = 0;
        ASSERT_TRUE(fiscal_client_from_cache(cache, s, [&]() -> Result<void> {
            ++saves;
            return ok();
        }));
        EXPECT_EQ(s.tax_number, c.after) << c.file;
        EXPECT_EQ(saves, c.saves) << c.file;
    }
}

TEST_F(FiscalClientTest, TheKeyEntryNamedFirstIsUsed) {
    // The file holds "zeta key" first, then "alpha key" with the test CA beside it.
    auto c = load_fiscal_client(settings("shop-two-keys.p12"));
    ASSERT_TRUE(c) << c.error();
    // Although 'zeta key' is stored first, 'alpha key' is the expected entry, and its chain holds
    // two certificates.
    EXPECT_EQ((*c)->key_entry_name, "alpha key");
    EXPECT_EQ((*c)->cert_tax_number, 22222222u);
    EXPECT_THAT(log(), ::testing::Contains("key entry 'alpha key', 2 certificate(s) in chain"));
    EXPECT_EQ((*c)->http_client.config->chain.size(), 2u);
}

TEST_F(FiscalClientTest, HeaderEscapesNamesAsJson) {
    auto c = load_fiscal_client(settings("shop-odd.p12"));
    ASSERT_TRUE(c) << c.error();
    // In the JSON the backslash of "Shop\, Ltd" is doubled; this certificate's serial is 8.
    auto header = base64url_decode((*c)->jws_header_b64);
    ASSERT_TRUE(header);
    // The reverse solidus of the name text is escaped; non-ASCII letters are written as they are.
    EXPECT_EQ(*header,
              "{\"alg\":\"RS256\",\"subject_name\":\"1.2.840.113549.1.9.1=#1609614073686f702e7369,"
              "2.5.4.5=#130431323334,CN=\xc4\x8c"
              "ebela \xc5\xa0u\xc5\xa1tar,O=Shop\\\\, Ltd,C=SI\","
              "\"issuer_name\":\"" +
                  line_of("shop.issuer") + "\",\"serial\":8}");
    // This subject yields no tax number.
    EXPECT_EQ((*c)->cert_tax_number, std::nullopt);
}

}  // namespace
}  // namespace kestrova::fiscal
