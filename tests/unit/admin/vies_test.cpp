// The VIES lookup: what is sent for what the user typed, and what of the answer is used, against
// the HTTPS stand-in; and through the dispatcher, that a slow lookup holds up nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../commands/support.h"
#include "admin/online.h"
#include "admin/online_commands.h"
#include "platform/test_endpoints.h"
#include "web_peer.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using online::HttpTimeouts;
using online::ViesQuery;

// Limits for answers that come: they end a test only when the stand-in fails to answer, and a
// sanitizer build beside a parallel suite needs seconds for a TLS exchange.
const HttpTimeouts quick{10s, 0ms, false};

// Each case traces the cleaning: spaces, dots, dashes and slashes are dropped, non-ASCII letters
// vanish ("ščž 12" gives "12"), and letters are uppercased ("12.345-678/x" gives "12345678X"). Two
// leading letters followed by more characters count as the country and beat the country argument.
// A bare "DE" stays the number, and "d-e.1" becomes DE with number "1". A country argument is
// trimmed and uppercased, but is ignored unless it is two ASCII letters. Otherwise SI is the
// default, and GR is sent as EL.
TEST(ViesQuery, CleaningAndCountryRules) {
    struct Case {
        const char* vat;
        std::optional<std::string> country;
        const char* sent_country;
        const char* sent_number;
    };
    const Case cases[] = {
        {"si 123 456 78", std::nullopt, "SI", "12345678"},
        {"si 123 456 78", "AT", "SI", "12345678"},
        {"ATU12345678", std::nullopt, "AT", "U12345678"},
        {"12345678", "at", "AT", "12345678"},
        {"12345678", " at ", "AT", "12345678"},
        {"12345678", std::nullopt, "SI", "12345678"},
        {"12345678", "", "SI", "12345678"},
        {"12345678", "AUT", "SI", "12345678"},
        {"12345678", "Austria", "SI", "12345678"},
        {"12345678", "Č1", "SI", "12345678"},
        {"GR123456789", std::nullopt, "EL", "123456789"},
        {"123456789", "gr", "EL", "123456789"},
        {"DE", std::nullopt, "SI", "DE"},
        {"DE", "de", "DE", "DE"},
        {"d-e.1", std::nullopt, "DE", "1"},
        {"12.345-678/x", std::nullopt, "SI", "12345678X"},
        {"ščž 12", std::nullopt, "SI", "12"},
        {" .-/ ", std::nullopt, "SI", ""},
        {"", "DE", "DE", ""},
    };
    for (const auto& c : cases) {
        const ViesQuery q = online::vies_query(c.vat, c.country);
        // The VAT text is streamed so that a failing case names its input.
        EXPECT_EQ(q.country, c.sent_country) << c.vat;
        EXPECT_EQ(q.number, c.sent_number) << c.vat;
    }
}

// All tests share one TLS peer for the suite, and the CA variable makes the client trust its
// certificate.
class ViesPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The certificates must exist before the variable names their CA file and before the peer
        // is built on them.
        certs = new test::WebCerts();
        ::setenv("KESTROVA_EXTRA_CA_FILE", certs->ca.c_str(), 1);
        shared_peer = new test::WebPeer(*certs);
    }
    // Teardown runs in reverse: the peer is deleted before the certificates it was built from.
    static void TearDownTestSuite() {
        ::unsetenv("KESTROVA_EXTRA_CA_FILE");
        delete shared_peer;
        delete certs;
    }
    // The asserts stop a test early when certificate generation failed or the peer has no port.
    // The reset clears earlier routes and recorded requests, and language 0 gives the English
    // texts the tests expect.
    void SetUp() override {
        ASSERT_TRUE(certs->ok);
        ASSERT_NE(peer.port, 0);
        peer.reset();
        ui_language.store(0);
    }
    void TearDown() override { ui_language.store(0); }

    // Both endpoints point at the same peer, so every request made by a lookup is recorded in one
    // place.
    online::Endpoints where() const { return {peer.base(), peer.base()}; }
    void answer(const std::string& path, nlohmann::json reply) const {
        peer.routes({{path, std::move(reply)}});
    }
    Result<online::ViesResult> lookup(std::string_view vat,
                                      std::optional<std::string> country = std::nullopt) const {
        return online::vies_lookup(vat, country, where(), quick);
    }

    static inline test::WebCerts* certs = nullptr;
    static inline test::WebPeer* shared_peer = nullptr;
    // This binds at construction, which runs after SetUpTestSuite, so the pointer is already set.
    const test::WebPeer& peer = *shared_peer;
};

// This is the request path that both "SI12345678" and "si 123 456 78" resolve to.
constexpr const char* si_path = "/taxation_customs/vies/rest-api/ms/SI/vat/12345678";

TEST_F(ViesPeer, SendsTheExactPathWithAcceptJson) {
    // The typed "si" prefix wins over "AT", so the path carries SI.
    auto r = lookup("si 123 456 78", "AT");
    ASSERT_TRUE(r) << r.error();
    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["method"], "GET");
    EXPECT_EQ(reqs[0]["path"], si_path);
    EXPECT_EQ(reqs[0]["accept"], "application/json");
    // The stand-in's own answer for a number not starting with 0.
    EXPECT_TRUE(r->valid);
    // The field order of the serialised result is fixed, because the whole string is compared.
    EXPECT_EQ(json::to_json(*r),
              R"({"valid":true,"country":"SI","vat_number":"SI12345678","name":"Test Company )"
              R"(SI12345678","address":"Testna ulica 1\n1000 Ljubljana","status":"VALID"})");
}

TEST_F(ViesPeer, GreeceIsSentAsEl) {
    auto r = lookup("123456789", "gr");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->country, "EL");
    EXPECT_EQ(peer.requests().at(0)["path"], "/taxation_customs/vies/rest-api/ms/EL/vat/123456789");
}

// A reply missing the validity flag, or giving it as the string "true", counts as invalid.
// Dash-only texts become empty, a 400 with a JSON body still parses, and the vat_number uses the
// service's own number with the country prefix.
TEST_F(ViesPeer, AnswersAreReadByTheirRules) {
    struct Case {
        const char* name;
        nlohmann::json reply;
        const char* expected;  // the reply's JSON
    };
    const Case cases[] = {
        {"dashes and blanks are absent",
         {{"body", R"({"isValid":false,"name":" --- ","address":"---","userError":"INVALID"})"}},
         R"({"valid":false,"country":"SI","vat_number":"SI12345678","name":"","address":"","status":"INVALID"})"},
        {"isValid as a string is not valid",
         {{"body", R"({"isValid":"true","name":"ACME d.o.o."})"}},
         R"({"valid":false,"country":"SI","vat_number":"SI12345678","name":"ACME d.o.o.","address":"","status":""})"},
        {"a 400 with a JSON error object",
         {{"status", 400},
          {"body", R"({"actionSucceed":false,"errorWrappers":[{"error":"INVALID_INPUT"}]})"}},
         R"({"valid":false,"country":"SI","vat_number":"SI12345678","name":"","address":"","status":""})"},
        {"texts are trimmed, inner breaks stay, the service's number is used",
         {{"body",
           "{\"isValid\":true,\"vatNumber\":\" 87654321 \",\"name\":\"\\tACME\\n\","
           "\"address\":\"  Ulica 1\\n1000 Ljubljana \",\"userError\":\"VALID\"}"}},
         R"({"valid":true,"country":"SI","vat_number":"SI87654321","name":"ACME","address":"Ulica 1\n1000 Ljubljana","status":"VALID"})"},
        {"texts that are not strings are absent",
         {{"body", R"({"isValid":true,"vatNumber":12,"name":null,"address":["x"]})"}},
         R"({"valid":true,"country":"SI","vat_number":"SI12345678","name":"","address":"","status":""})"},
        {"an answer that is no object gives nothing",
         {{"body", R"(["isValid", true])"}},
         R"({"valid":false,"country":"SI","vat_number":"SI12345678","name":"","address":"","status":""})"},
    };
    for (const auto& c : cases) {
        // The route is replaced before each lookup, so every case is served its own reply on the
        // same path.
        answer(si_path, c.reply);
        auto r = lookup("SI12345678");
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_EQ(json::to_json(*r), c.expected) << c.name;
    }
}

// Every transport or decoding failure carries the same prefix, followed by a cause the test
// searches for.
TEST_F(ViesPeer, FailuresSayVIESIsNotReachable) {
    struct Case {
        const char* name;
        nlohmann::json reply;
        const char* holds;
    };
    const Case cases[] = {
        {"an HTML error page",
         {{"status", 503}, {"body", "<html><body>Down</body></html>"}},
         "error decoding response body"},
        {"an empty body", {{"body", ""}}, "error decoding response body"},
        {"a body over 1 MiB",
         {{"body", "{\"name\":\"" + std::string(2u << 20, 'x') + "\"}"}},
         "answer larger than 1 MiB"},
        {"no answer in time", {{"stall", 10}, {"body", "{}"}}, "timed out"},
    };
    for (const auto& c : cases) {
        answer(si_path, c.reply);
        // Only the stalled answer needs a limit shorter than its stall; it still leaves a
        // sanitizer build on a busy machine time for the TLS handshake, so the time runs out
        // waiting for the answer.
        const HttpTimeouts limits =
            c.reply.contains("stall") ? HttpTimeouts{4s, 0ms, false} : quick;
        auto r = online::vies_lookup("SI12345678", std::nullopt, where(), limits);
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().starts_with("VIES not reachable: ")) << c.name << ": " << r.error();
        EXPECT_NE(r.error().find(c.holds), std::string::npos) << c.name << ": " << r.error();
    }
}

// The first half uses a port with nothing listening. The second half leaves the peer up but
// removes its CA, so TLS verification fails.
TEST_F(ViesPeer, ClosedPortAndUntrustedCertificate) {
    const std::string closed = "https://127.0.0.1:" + std::to_string(test::closed_port());
    auto r = online::vies_lookup("SI12345678", std::nullopt, {closed, closed}, quick);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("VIES not reachable: ")) << r.error();

    ::unsetenv("KESTROVA_EXTRA_CA_FILE");
    r = lookup("SI12345678");
    ::setenv("KESTROVA_EXTRA_CA_FILE", certs->ca.c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("VIES not reachable: ")) << r.error();
    EXPECT_NE(r.error().find("certificate"), std::string::npos) << r.error();
}

// Language 1 switches both the input error and the network prefix to Slovenian.
TEST_F(ViesPeer, SlovenianTexts) {
    ui_language.store(1);
    // " - " cleans to an empty number, so the lookup fails on input without a request.
    auto r = lookup(" - ");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Vpišite davčno številko");
    const std::string closed = "https://127.0.0.1:" + std::to_string(test::closed_port());
    r = online::vies_lookup("SI12345678", std::nullopt, {closed, closed}, quick);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("VIES ni dosegljiv: ")) << r.error();
}

// Through the dispatcher, with KESTROVA_VIES_BASE pointing at the stand-in.
class ViesCommand : public ViesPeer {
protected:
    void SetUp() override {
        ViesPeer::SetUp();
        // Test endpoints are allowed before KESTROVA_VIES_BASE points the command at the peer.
        platform::allow_test_endpoints();
        ::setenv("KESTROVA_VIES_BASE", peer.base().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KESTROVA_VIES_BASE");
        // This undoes the VIES timeout set by the stall test, so it does not leak into the next
        // test.
        set_online_timeouts({});
        ViesPeer::TearDown();
    }
    test::Backend b;
};

// Input that cleans to nothing is refused before any network use, which the empty request log
// confirms. A missing vat key fails earlier, in argument parsing.
TEST_F(ViesCommand, BlankInputMakesNoRequest) {
    for (const char* args :
         {R"({"vat":"  ","country":"SI"})", R"({"vat":" -./ ","country":null})", R"({"vat":""})"}) {
        auto a = b.call("vies_lookup", args);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->ok) << args;
        EXPECT_EQ(a->text, "Enter a tax number") << args;
    }
    EXPECT_TRUE(peer.requests().empty());
    auto a = b.call("vies_lookup", R"({"country":"SI"})");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_NE(a->text.find("missing required key vat"), std::string::npos) << a->text;
}

TEST_F(ViesCommand, LooksUpAndRepliesInOrder) {
    // A null country falls back to the typed AT prefix, and the reply's vat_number carries that
    // prefix.
    auto a = b.call("vies_lookup", R"({"vat":"ATU12345678","country":null})");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(
        a->text,
        R"({"valid":true,"country":"AT","vat_number":"ATU12345678","name":"Test Company ATU12345678","address":"Testna ulica 1\n1000 Ljubljana","status":"VALID"})");
    EXPECT_EQ(peer.requests().at(0)["path"], "/taxation_customs/vies/rest-api/ms/AT/vat/U12345678");
    // The shell receives no events from a lookup.
    EXPECT_TRUE(b.shell->take().empty());  // no toast, no refresh
}

// The lookup gives up at 5 s while the peer stalls for 10, so the reply is an error and not a
// hang.
TEST_F(ViesCommand, AStalledLookupDoesNotDelayTheTill) {
    // Long enough for the request to reach the stand-in on a busy machine; it stalls longer.
    set_online_timeouts({.vies = {5s, 0ms, false}});
    answer(si_path, {{"stall", 10}, {"body", "{}"}});
    auto reply = std::make_shared<test::RecordingReply>();
    CommandCall c;
    c.name = "vies_lookup";
    c.args = nlohmann::json{{"vat", "SI12345678"}};
    c.reply = Reply{reply};
    c.app = b.app();
    // Dispatch returns once the command is queued, and the answer comes later through the
    // recording reply.
    ASSERT_TRUE(dispatch_command(b.cell, std::move(c)));
    // Wait until the stand-in has the request, so the lookup is really waiting on it.
    for (int i = 0; i < 400 && peer.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(peer.requests().size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    // pos_state runs while the lookup is blocked, and must finish well before the 5 s lookup
    // limit.
    auto state = b.call("pos_state");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(state && state->ok);
    EXPECT_FALSE(reply->answer.has_value());  // still waiting
    EXPECT_LT(took, 4s);
    // The 20 s wait covers the 5 s timeout with room for a slow build.
    auto done = reply->wait(20s);
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->ok);
    EXPECT_TRUE(done->text.starts_with("VIES not reachable: ")) << done->text;
}

}  // namespace
}  // namespace kestrova
