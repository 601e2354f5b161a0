#pragma once
// A back-office document's PDF and e-mail as the shop sees them: an opener that records what it
// is asked to open (or refuses, when told to), the SMTP stand-in with its certificates, and the
// toasts the commands raise. Shop is the test's own seeded backend.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../documents/mail_peers.h"
#include "models/settings.h"
#include "platform/opener.h"
#include "support.h"

namespace kestrova::test {

template <class Shop>
class OutputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certs = new TestCerts(); }
    static void TearDownTestSuite() {
        delete certs;
        certs = nullptr;
        platform::set_opener({});
    }
    void SetUp() override {
        opened.clear();
        platform::set_opener([this](const std::string& target) -> Result<void> {
            if (refuse_open) return fail("no desktop here");
            opened.push_back(target);
            return {};
        });
        s.core().settings.shop_name = "Corner Shop";
    }

    // The payloads of the first n toasts, waiting up to ten seconds for them.
    std::vector<std::string> toasts(std::size_t n) {
        std::vector<std::string> seen;
        for (int i = 0; i < 200 && seen.size() < n; ++i) {
            for (auto& e : s.shell->take())
                if (e.name == "toast") seen.push_back(e.payload);
            if (seen.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return seen;
    }

    // The shop mails through the SMTP stand-in without TLS, with log-in "shop" and password
    // "pw"; each mail lands in tmp/smtp. False when the stand-in did not start.
    bool mail_through_plain_smtp() {
        smtp = std::make_unique<Peer>(
            "smtp_peer.py",
            std::vector<std::string>{"--mode", "plain", "--cert", certs->cert.string(), "--key",
                                     certs->key.string(), "--password", "pw"},
            tmp / "smtp");
        if (smtp->port == 0) return false;
        Settings& st = s.core().settings;
        st.mail_mode = "smtp";
        st.smtp = SmtpSettings{"127.0.0.1", static_cast<std::uint16_t>(smtp->port),
                               "none",      "shop",
                               "pw",        "shop@example.si",
                               "Trgovina"};
        return true;
    }

    // Every PDF anywhere in the data folder.
    std::vector<std::string> pdfs() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(s.dir))
            if (e.path().extension() == ".pdf") out.push_back(e.path().string());
        return out;
    }

    static inline TestCerts* certs = nullptr;
    Shop s;
    TempDir tmp;
    std::vector<std::string> opened;
    bool refuse_open = false;
    std::unique_ptr<Peer> smtp;
};

}  // namespace kestrova::test
