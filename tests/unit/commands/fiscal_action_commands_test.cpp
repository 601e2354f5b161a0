// The fiscal section's commands through the real dispatcher: the actions against the fiscal
// stand-in service (tests/peers/fiscal_service.py), which verifies every premise request's
// signature with jwcrypto and records what it received, and the certs folder's file list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fiscal/client.h"
#include "fiscal/fiscal_log.h"
#include "fiscal/zoi.h"
#include "json/writer.h"
#include "pos/fiscal_actions.h"
#include "support.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Both folders come from build-time macros: the certificate fixtures, with the subject, end date
// and issuer files generated beside them, and the fiscal service's folder holding ports.json and
// requests.jsonl.
const fs::path certs = KESTROVA_FISCAL_CERTS;
const fs::path service = KESTROVA_FISCAL_SERVICE;

// Reads the whole file and strips every trailing newline, so a fixture written with a final
// newline compares equal to a one-line message; a file that cannot be opened reads as an empty
// string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

int port_of(const std::string& mode) {
    // Parsing with exceptions off turns a missing or malformed ports.json into a non-object, so
    // the lookup answers 0 rather than throwing, and SetUp reports that the service is not
    // running.
    const auto ports = nlohmann::json::parse(read_file(service / "ports.json"), nullptr, false);
    if (!ports.is_object() || !ports.contains(mode)) return 0;
    return ports[mode].get<int>();
}

// One toast as the test saw it: defaulted equality and the printer below let gtest compare whole
// toasts and print "ok: …" or "error: …" when they differ.
struct ToastSeen {
    std::string msg;
    bool ok = false;
    bool operator==(const ToastSeen&) const = default;
};

std::ostream& operator<<(std::ostream& o, const ToastSeen& t) {
    return o << (t.ok ? "ok: " : "error: ") << t.msg;
}

class FiscalActions : public ::testing::Test {
protected:
    void SetUp() override {
        // Points TMPDIR at this test's temporary folder, so files written there, such as the
        // fiscal log read in the certificate test, belong to one test only.
        setenv("TMPDIR", tmp.path().c_str(), 1);
        unsetenv("KESTROVA_EXTRA_CA_FILE");
        // Each test needs the "eor" mode's port; without it nothing below can reach the service.
        ASSERT_NE(port_of("eor"), 0) << "stand-in service not running";
        use("eor");
    }

    void use(const std::string& mode) {
        // Repoints the fiscal base address at the given mode's loopback port; the modes used below
        // ("eor", "s002", "html503", "json400") answer the same requests differently.
        auto base =
            fiscal::set_fiscal_base_override("https://127.0.0.1:" + std::to_string(port_of(mode)));
        ASSERT_TRUE(base) << base.error();
    }

    // Edited settings as the page sends them: the fixture's test certificate and CA.
    static FiscalSettings edited(const std::string& premise_id = "PP1") {
        // Every test starts from these values and changes only the fields it checks; "secret"
        // opens shop.p12, and no tax number is set, so the certificate's own number is used.
        FiscalSettings s;
        s.cert_path = (certs / "shop.p12").string();
        s.cert_password = "secret";
        s.ca_path = (certs / "test-ca.crt").string();
        s.premise_id = premise_id;
        s.premise_type = "real";
        s.cadastral_number = "2636";
        s.building_number = "1542";
        s.building_section = "3";
        s.street = "Trubarjeva cesta";
        s.house_number = "7";
        s.house_number_add = "b";
        s.community = "Ljubljana";
        s.city = "Ljubljana";
        s.postal_code = "1000";
        s.software_supplier_tax = "10101010";
        return s;
    }

    // Runs the action and returns the toasts it led to: "Contacting FURS…" and the outcome.
    std::vector<ToastSeen> act(const std::string& action, const FiscalSettings& s) {
        // The command's argument is {"action": …} followed by the settings object that
        // write_fiscal_entry writes, the same shape the page sends.
        json::JsonOut o;
        o.begin_object();
        o.key("action");
        o.value(action);
        write_fiscal_entry(o, s);
        o.end_object();
        auto a = b.call("fiscal_action", o.out);
        // An empty result means the dispatcher knows no such command; otherwise the command
        // answers null at once and reports only through toast events.
        EXPECT_TRUE(a && a->ok) << (a ? a->text : "unknown command");
        if (a) {
            EXPECT_EQ(a->text, "null");
        }
        std::vector<ToastSeen> seen;
        // Polls the shell's events every 25 ms, for at most 400 rounds (10 s), until two toasts
        // have arrived.
        for (int i = 0; i < 400 && seen.size() < 2; ++i) {
            for (auto& e : b.shell->take()) {
                // Other events, such as state notifications, are skipped; only toasts count toward
                // the two.
                if (e.name != "toast") continue;
                auto v = json::parse(e.payload);
                seen.push_back(
                    {std::string((*v)["msg"].get<std::string>()), (*v)["ok"].get<bool>()});
            }
            if (seen.size() < 2) std::this_thread::sleep_for(25ms);
        }
        EXPECT_EQ(seen.size(), 2u);
        if (!seen.empty()) {
            // The first toast is always the progress notice, whatever the outcome.
            EXPECT_EQ(seen[0], (ToastSeen{"Contacting FURS…", true}));
        }
        return seen;
    }
    // Answers the outcome toast; with fewer than two toasts it answers an empty, not-ok toast, so
    // the caller's comparison fails as well as the count check in act.
    ToastSeen outcome(const std::string& action, const FiscalSettings& s) {
        auto seen = act(action, s);
        return seen.size() == 2 ? seen[1] : ToastSeen{};
    }

    // What the stand-in received on `path` for the premise `id` (null when nothing).
    static nlohmann::json received(std::string_view path, const std::string& id = "") {
        // requests.jsonl holds one JSON line per request the service verified; every line is
        // scanned and the last match kept, so a repeated request for the same path and premise
        // answers the newest payload.
        std::istringstream lines(read_file(service / "requests.jsonl"));
        nlohmann::json found;
        for (std::string line; std::getline(lines, line);) {
            auto r = nlohmann::json::parse(line);
            // Matching on the path's end lets the lookup ignore whatever prefix the base address
            // adds.
            if (!r["path"].get<std::string>().ends_with(path)) continue;
            // A line without the premise structure gives null at this nested lookup, which differs
            // from any id and is skipped; an empty id matches on the path alone, as for echo.
            if (!id.empty() &&
                r["payload"]["BusinessPremiseRequest"]["BusinessPremise"]["BusinessPremiseID"] !=
                    id)
                continue;
            found = r["payload"];
        }
        return found;
    }

    test::TempDir tmp;
    test::Backend b;
};

TEST_F(FiscalActions, EchoAnswersAndAnythingElseIsReportedWithTheAnswer) {
    // The echo answer is reported as ok with the echoed text, and the request carried the text as
    // EchoRequest.
    EXPECT_EQ(outcome("echo", edited()), (ToastSeen{"FURS answered: Kestrova", true}));
    EXPECT_EQ(received("/v1/cash_registers/echo"), nlohmann::json({{"EchoRequest", "Kestrova"}}));

    use("s002");  // answers the echo with a number
    // Any other JSON answer is an error whose message holds the answer as received.
    EXPECT_EQ(outcome("echo", edited()),
              (ToastSeen{R"(unexpected answer: {"EchoResponse":7,"Note":"odd"})", false}));
    use("html503");
    // A non-JSON error page is reported as the status line followed by the body.
    EXPECT_THAT(outcome("echo", edited()).msg, StartsWith("HTTP 503 Service Unavailable: "));
}

TEST_F(FiscalActions, RegisteringSendsTheSignedPremiseRequestOfTheEditedSettings) {
    // The date is taken in local time because ValidityDate is compared against the day of sending.
    const std::string today = fiscal::local_time_text(std::time(nullptr), "%Y-%m-%d");
    // The spaces around the id stay in the toast, which repeats the setting as typed, while the
    // request and the lookup below use the trimmed id.
    FiscalSettings s = edited(" FAREAL ");
    EXPECT_EQ(outcome("premise", s),
              (ToastSeen{"Business premise  FAREAL  registered with FURS", true}));
    const auto sent = received("/invoices/register", "FAREAL");
    ASSERT_FALSE(sent.is_null()) << "the stand-in recorded no verified request";
    // Building, section and cadastral numbers and both tax numbers go out as JSON numbers, the
    // address as strings; TaxNumber 12345678 is the certificate's, since the setting is empty.
    EXPECT_EQ(sent["BusinessPremiseRequest"]["BusinessPremise"], nlohmann::json::parse(R"({
        "BPIdentifier": {"RealEstateBP": {
            "Address": {"City": "Ljubljana", "Community": "Ljubljana", "HouseNumber": "7",
                        "HouseNumberAdditional": "b", "PostalCode": "1000",
                        "Street": "Trubarjeva cesta"},
            "PropertyID": {"BuildingNumber": 1542, "BuildingSectionNumber": 3,
                           "CadastralNumber": 2636}}},
        "BusinessPremiseID": "FAREAL",
        "SoftwareSupplier": [{"TaxNumber": 10101010}],
        "TaxNumber": 12345678,
        "ValidityDate": ")" + today + R"("})"));

    // A movable premise, closed: the full request with the closing tag. Action names are
    // compared exactly, so "Echo" registers too.
    s = edited("FAMOVE");
    // Premise type "C" identifies the premise by PremiseType alone, without address or property
    // fields, so an empty street is accepted here.
    s.premise_type = "C";
    s.street = "";
    s.software_supplier_tax = "";
    // With no supplier tax number, the supplier entry carries only the foreign name.
    s.software_supplier_foreign = "Foreign Supplier Ltd";
    s.special_notes = "kiosk";
    // "SI 87654321" is sent as the number 87654321: the prefix and the space are dropped.
    s.tax_number = "SI 87654321";  // the setting wins over the certificate's number
    // Only "close" adds ClosingTag "Z"; the toast is the same as for "premise".
    EXPECT_EQ(outcome("close", s),
              (ToastSeen{"Business premise FAMOVE registered with FURS", true}));
    auto closed = received("/invoices/register", "FAMOVE");
    ASSERT_FALSE(closed.is_null());
    auto premise = closed["BusinessPremiseRequest"]["BusinessPremise"];
    EXPECT_EQ(premise, nlohmann::json::parse(R"({
        "BPIdentifier": {"PremiseType": "C"}, "BusinessPremiseID": "FAMOVE", "ClosingTag": "Z",
        "SoftwareSupplier": [{"NameForeign": "Foreign Supplier Ltd"}], "SpecialNotes": "kiosk",
        "TaxNumber": 87654321, "ValidityDate": ")" +
                                             today + R"("})"));

    s.premise_id = "FAUPPER";
    EXPECT_TRUE(outcome("Echo", s).ok);
    premise =
        received("/invoices/register", "FAUPPER")["BusinessPremiseRequest"]["BusinessPremise"];
    // A registration through any action other than "close" carries no closing tag.
    EXPECT_FALSE(premise.contains("ClosingTag"));
}

TEST_F(FiscalActions, CertificateReportNamesSubjectTaxNumberAndValidity) {
    FiscalSettings s = edited();
    // The expected subject and end date come from files generated with the certificate, so the
    // test does not depend on how they are formatted.
    const std::string subject = read_file(certs / "shop.subject");
    const std::string until = read_file(certs / "shop.enddate");
    EXPECT_EQ(outcome("cert", s),
              (ToastSeen{subject + "\nTax number: 12345678\nValid until: " + until, true}));
    // The setting's number replaces the certificate's in the report, after the same "SI "
    // stripping.
    s.tax_number = "SI 87654321";
    EXPECT_EQ(outcome("cert", s),
              (ToastSeen{subject + "\nTax number: 87654321\nValid until: " + until, true}));

    // No tax number in the certificate's subject nor in the setting.
    s.cert_path = (certs / "shop-notax.p12").string();
    // A seven-digit setting is not accepted as a tax number, so the report shows "?".
    s.tax_number = "1234567";
    auto report = outcome("cert", s);
    EXPECT_TRUE(report.ok);
    EXPECT_THAT(report.msg, HasSubstr("\nTax number: ?\n"));

    // The fiscal log names the key entry and the issuer of what was loaded.
    const auto log = fiscal::fiscal_log_path();
    // The log path derives from TMPDIR, which SetUp set to this test's folder.
    ASSERT_TRUE(log);
    const std::string text = read_file(*log);
    EXPECT_THAT(text, HasSubstr("key entry 'shop key'"));
    EXPECT_THAT(text, HasSubstr("issuer:  " + read_file(certs / "shop.issuer")));
}

TEST_F(FiscalActions, FailuresEndAsOneErrorToast) {
    // The certificate cannot be loaded: every action, "cert" too, says why.
    FiscalSettings s = edited();
    // A wrong password fails at loading for all three actions, and the message never repeats the
    // password.
    s.cert_password = "wrong horse";
    for (const char* action : {"cert", "echo", "premise"}) {
        auto t = outcome(action, s);
        EXPECT_FALSE(t.ok);
        EXPECT_THAT(t.msg, StartsWith("cannot open certificate (wrong password?)"));
        EXPECT_THAT(t.msg, Not(HasSubstr("wrong horse")));
    }
    s = edited();
    // The test certificate with production on is refused with its own message.
    s.production = true;  // a test certificate with the production environment
    EXPECT_THAT(outcome("cert", s).msg, StartsWith("This is a TEST certificate"));

    // No tax number anywhere: refused before the premise fields are looked at.
    s = edited("FANOTAX");
    // The missing tax number is reported first, although the empty street would fail too.
    s.cert_path = (certs / "shop-notax.p12").string();
    s.street = "";
    EXPECT_EQ(outcome("premise", s),
              (ToastSeen{"Fiscal verification: taxpayer tax number is missing", false}));
    s.tax_number = "12345678";
    // With a tax number supplied, the empty street is the next failure.
    EXPECT_EQ(outcome("premise", s), (ToastSeen{"Street is required", false}));
    s = edited();
    // "12a" fails to parse; the message appends the parser's own reason.
    s.cadastral_number = "12a";
    EXPECT_EQ(
        outcome("close", s),
        (ToastSeen{"Cadastral number must be a number: invalid digit found in string", false}));
    // None of the refused registrations reached the service.
    EXPECT_TRUE(received("/invoices/register", "FANOTAX").is_null());

    // A JSON answer without the premise response is no registration; a refusal names its code.
    use("json400");
    // The "json400" mode answers JSON without a premise response, which is an error that quotes
    // the answer.
    auto t = outcome("premise", edited("FAREFUSED"));
    EXPECT_FALSE(t.ok);
    EXPECT_THAT(t.msg, StartsWith(R"(unexpected answer: {"Received":)"));
    use("s002");
    // A refusal is reported with its error code and the message text from the answer.
    EXPECT_EQ(outcome("premise", edited("FAREFUSED")),
              (ToastSeen{"FURS S002: Sporočilo ni v skladu s shemo", false}));
}

TEST_F(FiscalActions, TheMaskKeepsTheStoredCertificatePassword) {
    // The stored settings hold the real password "secret".
    b.core().settings.fiscal = edited();
    FiscalSettings s = edited();
    // The mask sent by the page stands for the stored password, so the certificate opens; an empty
    // password is used as given and fails, and neither changes what is stored.
    s.cert_password = std::string(password_mask);
    EXPECT_TRUE(outcome("cert", s).ok);
    s.cert_password = "";  // cleared, not the stored one
    EXPECT_FALSE(outcome("cert", s).ok);
    EXPECT_EQ(b.core().settings.fiscal.cert_password, "secret");
}

TEST_F(FiscalActions, ArgumentsAreReadBeforeAnythingHappens) {
    // "fiscal" must be a settings object; the string makes reading the arguments fail, and the
    // empty event queue shows no action started.
    auto a = b.call("fiscal_action", R"({"action":"cert","fiscal":"x"})");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_TRUE(b.shell->take().empty());
}

// The certs folder's list.
class CertFiles : public ::testing::Test {
protected:
    // Writes a one-byte file; only the name matters to the listing.
    void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }

    test::TempDir tmp;
    // The folder is not created here: each test creates it, or leaves it to the command.
    fs::path dir = tmp.path() / "certs";
};

TEST_F(CertFiles, OnlyCertificateFilesAreListedByKindInCaseBlindOrder) {
    // A directory named like a certificate is not listed.
    fs::create_directories(dir / "sub.cer");
    for (const char* name : {"shop.P12", "Root.CER", "notes.txt", "noext", ".p12", "ends.", "b.pfx",
                             "a.crt", "shop.cer", "zeta.pem", "Alpha.der", "x.p12.bak"})
        touch(name);
    // The symlink is absent from the expected list, as are notes.txt, noext, ".p12", "ends." and
    // "x.p12.bak": .p12 and .pfx list as p12, .cer, .crt, .pem and .der as cer, case-blind.
    fs::create_symlink(dir / "a.crt", dir / "link.crt");
    auto files = list_cert_files(dir);
    ASSERT_TRUE(files) << files.error();
    std::vector<std::string> listed;
    for (const CertFile& f : *files) {
        listed.push_back(f.name + " " + f.kind);
        // Each entry's path is the folder joined with the entry's name.
        EXPECT_EQ(f.path, (dir / f.name).string());
    }
    EXPECT_EQ(listed,
              (std::vector<std::string>{"a.crt cer", "Alpha.der cer", "b.pfx p12", "Root.CER cer",
                                        "shop.cer cer", "shop.P12 p12", "zeta.pem cer"}));
}

TEST_F(CertFiles, NamesEqualApartFromCaseKeepTheFoldersOrder) {
    fs::create_directories(dir);
    for (const char* name :
         {"KEY.p12", "key.p12", "Key.p12", "kex.p12", "ČEBELA.cer", "čebela.crt"})
        touch(name);
    // The expected order of the names differing only in case is taken from the directory
    // iteration, not assumed.
    std::vector<std::string> folder_order;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        // Only the k-names are collected; "kex.p12" sorts before the "key.p12" group since x comes
        // before y.
        if (n.starts_with("K") || n.starts_with("k")) folder_order.push_back(n);
    }
    auto files = list_cert_files(dir);
    ASSERT_TRUE(files);
    std::vector<std::string> names;
    for (const CertFile& f : *files) names.push_back(f.name);
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "kex.p12");
    std::erase(folder_order, "kex.p12");
    // Names equal apart from case keep the folder's order, so the sort is stable.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.begin() + 4), folder_order);
    // Full lower-casing: "Č" sorts with "č", after the ASCII letters, by the rest of the name.
    EXPECT_EQ(names[4], "ČEBELA.cer");
    EXPECT_EQ(names[5], "čebela.crt");
    // A name that is a case-blind prefix of another sorts first: "ab" before "ABC".
    EXPECT_TRUE(cert_name_less("ab", "ABC"));
    EXPECT_FALSE(cert_name_less("ABC", "ab"));
    // Lower-cased "z" sorts before "č", whose code point lies above ASCII.
    EXPECT_TRUE(cert_name_less("Z", "č"));
}

TEST_F(CertFiles, TheCommandCreatesTheFolderAndAnswersTheList) {
    test::Backend b;
    // The first call creates the missing folder and answers an empty list.
    EXPECT_EQ(b.ok("cert_files").dump(), "[]");
    EXPECT_TRUE(fs::is_directory(b.dir / "certs"));
    std::ofstream(b.dir / "certs" / "shop.p12") << "x";
    std::ofstream(b.dir / "certs" / "bad\xff.cer") << "x";  // not UTF-8: shown with U+FFFD
    auto a = b.call("cert_files");
    ASSERT_TRUE(a && a->ok);
    const std::string certs_dir = (b.dir / "certs").string();
    // Both the name and the path carry the replacement character's UTF-8 bytes; "bad…" sorts
    // before "shop".
    EXPECT_EQ(a->text, "[{\"name\":\"bad\xef\xbf\xbd.cer\",\"path\":\"" + certs_dir +
                           "/bad\xef\xbf\xbd.cer\",\"kind\":\"cer\"},{\"name\":\"shop.p12\","
                           "\"path\":\"" +
                           certs_dir + "/shop.p12\",\"kind\":\"p12\"}]");

    // A folder that cannot be read answers the system's reason.
    fs::remove_all(b.dir / "certs");
    // A regular file in the folder's place makes the listing fail with the system's message as the
    // answer.
    std::ofstream(b.dir / "certs") << "a file in the folder's place";
    a = b.call("cert_files");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "Not a directory");
}

}  // namespace
}  // namespace kestrova
