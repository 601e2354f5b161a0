#pragma once
// E-mail addresses: the check every address passes before mail is sent, and the recipient
// mailbox of SMTP mail ("Ana <ana@example.si>" or the address alone).
#include <string>
#include <string_view>

#include "json/result.h"

namespace kestrova::mail {

// Reasons of a failed check, in English (never translated).
inline constexpr std::string_view missing_domain_or_user = "Missing domain or user";
inline constexpr std::string_view invalid_email_user = "Invalid email user";
inline constexpr std::string_view invalid_email_domain = "Invalid email domain";
inline constexpr std::string_view invalid_input = "Invalid input";

// Checks one address (untrimmed: callers trim first). The error is one of the three reasons
// above. Letters and digits of any script count; a domain that fails as written is tried
// again after IDNA conversion to ASCII.
Result<void> check_address(std::string_view address);

struct Mailbox {
    std::string name;     // display name, "" when none; quotes removed
    std::string address;  // passed check_address
};

// Reads `text` (already trimmed) as a mailbox. The error is "Invalid input" when the text is no
// mailbox at all (no "@", stray angle brackets or quotes), else the reason of check_address.
Result<Mailbox> parse_mailbox(std::string_view text);

// The address with its domain in ASCII (IDNA) when the domain holds other characters and the
// conversion succeeds; otherwise the address unchanged. For envelopes and headers.
std::string ascii_domain_address(std::string_view address);

}  // namespace kestrova::mail
