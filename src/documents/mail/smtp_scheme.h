#pragma once
// The SMTP connection scheme and port in their canonical form.
#include "models/settings.h"

namespace kestrova {

// "ssl"/"tls"/"smtps" → "smtps", "none"/"plain" → "none", "starttls" stays; anything else is
// "starttls" on port 587 and "smtps" elsewhere. A port of 0 takes the scheme's usual port.
// The scheme is compared ASCII-lower-cased and untrimmed; every other member is unchanged.
SmtpSettings normalize_smtp_scheme(SmtpSettings smtp);

}  // namespace kestrova
