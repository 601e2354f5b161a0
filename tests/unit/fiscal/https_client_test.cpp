/*
 * Exercises the fiscal HTTPS client against a Python TLS peer started once per test, and checks
 * the loopback-only base URL override. Peer spawns the script with a server chain, a key and a CA.
 * It learns the port from the first line the script prints, and its destructor stops it by closing
 * its stdin. HttpsClientTest::client loads a FiscalClient from the shop certificate and a CA path.
 * Each test posts through that client's http_client and inspects what the peer echoes back: path,
 * body length, headers and the client certificate subject.
 */
#include "fiscal/https_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fiscal/client.h"
#include "support/temp_dir.h"

// Passed to posix_spawn so the peer inherits the test's environment.
extern char** environ;

namespace kestrova::fiscal {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Directory of test certificates, fixed at build time by the KESTROVA_FISCAL_CERTS definition.
const fs::path certs = KESTROVA_FISCAL_CERTS;

// The stand-in service (tests/peers/fiscal_tls_peer.py), stopped when its stdin closes.
class Peer {
public:
    // Blocks until the peer prints its port line; chain names the server certificate file it
    // serves, with or without an intermediate.
    explicit Peer(const std::string& chain) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) std::abort();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child reads from in[0] as stdin and writes to out[1] as stdout.
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        // The child must not hold the write end of its own stdin, or closing stdin_ in the
        // destructor would never reach end of file and the peer would not stop.
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string script =
            std::string(KESTROVA_SOURCE_DIR) + "/tests/peers/fiscal_tls_peer.py";
        const std::string c = (certs / chain).string(), k = (certs / "srv.key").string(),
                          ca = (certs / "test-ca.crt").string();
        const char* argv[] = {"/usr/bin/python3", script.c_str(), c.c_str(),
                              k.c_str(),          ca.c_str(),     nullptr};
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, const_cast<char**>(argv), environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&fa);
        // The parent keeps only the write end of the child's stdin and the read end of its stdout;
        // closing out[1] lets the read loop below see end of file if the peer dies before
        // printing.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        // Reads byte by byte up to the first newline, which holds the listening port as text;
        // later output is never read because out[0] is closed right after.
        std::string line;
        char ch;
        while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
        close(out[0]);
        port_ = line;
    }
    // Closing stdin_ first tells the peer to exit and waitpid then reaps it; in the other order
    // waitpid would wait for a peer still waiting on its stdin.
    ~Peer() {
        close(stdin_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // The default path is the echo endpoint, whose reply describes the request it received.
    std::string url(const std::string& path = "/v1/cash_registers/echo") const {
        return "https://127.0.0.1:" + port_ + path;
    }

private:
    pid_t pid_ = 0;
    int stdin_ = -1;
    std::string port_;
};

class HttpsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points TMPDIR at this test's own directory so files created under it stay isolated, and
        // clears any inherited extra CA so only each test's ca_path decides trust.
        setenv("TMPDIR", tmp.path().c_str(), 1);
        unsetenv("KESTROVA_EXTRA_CA_FILE");
    }
    // One test sets the variable itself; clearing it again keeps it from reaching later tests.
    void TearDown() override { unsetenv("KESTROVA_EXTRA_CA_FILE"); }

    // Uses EXPECT rather than ASSERT because fatal assertions only work in functions returning
    // void; on failure it returns null and callers assert on that.
    static std::shared_ptr<FiscalClient> client(const std::string& ca_path, bool insecure = false) {
        FiscalSettings s;
        s.cert_path = (certs / "shop.p12").string();
        s.cert_password = "secret";
        s.ca_path = ca_path;
        s.insecure_tls = insecure;
        auto c = load_fiscal_client(s);
        EXPECT_TRUE(c) << c.error();
        return c ? *c : nullptr;
    }

    test::TempDir tmp;
};

TEST_F(HttpsClientTest, PresentsTheShopCertificateToTheService) {
    Peer peer("srv.crt");
    auto c = client((certs / "test-ca.crt").string());
    ASSERT_TRUE(c);
    const std::string body(2048, 'x');  // large enough that curl would ask "Expect: 100-continue"
    auto r = c->http_client.post(peer.url(), body, "application/json; charset=UTF-8");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->content_type, "application/json; charset=UTF-8");
    auto seen = nlohmann::json::parse(r->body);
    EXPECT_EQ(seen["path"], "/v1/cash_registers/echo");
    EXPECT_EQ(seen["length"], 2048);
    EXPECT_EQ(seen["headers"]["content-type"], "application/json; charset=UTF-8");
    // The peer reports header names in lower case; no expect key shows the body was sent without
    // waiting for 100 Continue.
    EXPECT_FALSE(seen["headers"].contains("expect"));
    // The subject the peer saw on the client certificate shows the certificate from shop.p12 was
    // presented.
    EXPECT_THAT(seen["client_subject"].dump(), HasSubstr("\"Cashier\""));
}

TEST_F(HttpsClientTest, TrustComesFromTheSystemStoreAndTheExtraRoots) {
    Peer direct("srv.crt");
    // This peer also sends the intermediate, so the test CA alone completes its chain.
    Peer chained("srv-int-chain.crt");
    Peer bare("srv-int.crt");  // sends no intermediate
    const std::string test_ca = (certs / "test-ca.crt").string();
    const std::string test_int = (certs / "test-int.der").string();

    // Not trusted by the system store alone.
    auto none = client("");
    // An empty ca_path leaves only the system store, which does not hold the test CA, so
    // verification fails.
    auto r = none->http_client.post(direct.url(), "{}", "application/json");
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), HasSubstr("certificate"));

    auto with_ca = client(test_ca);
    EXPECT_TRUE(with_ca->http_client.post(direct.url(), "{}", "application/json"));
    EXPECT_TRUE(with_ca->http_client.post(chained.url(), "{}", "application/json"));
    r = with_ca->http_client.post(bare.url(), "{}", "application/json");
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), HasSubstr("unable to get local issuer certificate"));
    // ca_path takes several files separated by ';', and the DER intermediate supplies the link the
    // bare peer leaves out.
    EXPECT_TRUE(
        client(test_ca + ";" + test_int)->http_client.post(bare.url(), "{}", "application/json"));

    // The test trust of the environment works beside the settings' own roots.
    setenv("KESTROVA_EXTRA_CA_FILE", test_ca.c_str(), 1);
    // With the environment variable naming the test CA, an empty ca_path suffices for the direct
    // chain, and an intermediate from ca_path combines with it for the bare one.
    EXPECT_TRUE(client("")->http_client.post(direct.url(), "{}", "application/json"));
    EXPECT_TRUE(client(test_int)->http_client.post(bare.url(), "{}", "application/json"));
    unsetenv("KESTROVA_EXTRA_CA_FILE");

    // With the test service selected, verification can be switched off.
    EXPECT_TRUE(client("", true)->http_client.post(direct.url(), "{}", "application/json"));
}

TEST(FiscalBaseOverride, OnlyLoopbackAddresses) {
    // Each is rejected: a public host, a non-HTTP scheme, a loopback address used as a name
    // prefix, a path, user info, and a missing scheme.
    for (const char* bad :
         {"https://example.com", "ftp://127.0.0.1", "https://127.0.0.1.example.com",
          "https://127.0.0.1/path", "https://user@127.0.0.1", "127.0.0.1:9002"})
        EXPECT_FALSE(set_fiscal_base_override(bad)) << bad;
    // A rejected override leaves the production base in place.
    EXPECT_EQ(fiscal_base_url(true), "https://blagajne.fu.gov.si:9003/v1/cash_registers");
    // localhost, its subdomains and the IPv6 loopback are accepted, over http as well as https.
    for (const char* good : {"https://localhost:1234", "http://[::1]:80", "https://shop.localhost"})
        EXPECT_TRUE(set_fiscal_base_override(good)) << good;
    ASSERT_TRUE(set_fiscal_base_override("https://127.0.0.1:9443/"));
    EXPECT_EQ(fiscal_base_url(true), "https://127.0.0.1:9443/v1/cash_registers");
    EXPECT_EQ(fiscal_base_url(false), "https://127.0.0.1:9443/v1/cash_registers");
}

}  // namespace
}  // namespace kestrova::fiscal
