/*
 * Exercises the standard and URL-safe Base64 codecs and PEM unwrapping with fixed inputs: round
 * trips over every padding length, exact encodings, and inputs each decoder must refuse.
 */
#include "fiscal/base64.h"

#include <gtest/gtest.h>

namespace kestrova::fiscal {
namespace {

TEST(Base64, RoundTripsAndStrictness) {
    for (const std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\xfd"}) {
        EXPECT_EQ(base64_decode(base64_encode(s)), s);
        EXPECT_EQ(base64url_decode(base64url_encode(s)), s);
    }
    // These two bytes reach the alphabet-specific characters, so the standard form shows '+', '/'
    // and padding, while the URL form shows '-', '_' and no padding.
    EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
    EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
    // Refused here: missing padding, set unused bits as in "Zh==", white space and foreign
    // characters.
    for (const char* bad : {"Zg", "Zg=", "Zh==", "Z===", "Zm9v YmFy", "Zm9v\nYmFy", "Zm9v!", "+/8"})
        EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
    for (const char* bad : {"Zg==", "+_8", "-_9", "Z"})
        EXPECT_EQ(base64url_decode(bad), std::nullopt) << bad;
}

TEST(Base64, PemToDer) {
    EXPECT_EQ(pem_to_der("-----BEGIN X-----\r\nAAEC\r\nAw==\r\n-----END X-----\r\n"),
              std::string("\0\1\2\3", 4));
    EXPECT_EQ(pem_to_der("-----BEGIN X-----\nAAEC\nAw==\n-----END X-----\n"),
              std::string("\0\1\2\3", 4));
    // White space inside a line, broken UTF-8 and two concatenated blocks do not decode.
    EXPECT_EQ(pem_to_der("-----BEGIN X-----\nAA EC\n-----END X-----\n"), std::nullopt);
    EXPECT_EQ(pem_to_der("-----BEGIN X-----\nAAEC \nAw==\n-----END X-----\n"), std::nullopt);
    EXPECT_EQ(pem_to_der("\xff-----BEGIN X-----\nAAEC\n"), std::nullopt);
    EXPECT_EQ(
        pem_to_der(
            "-----BEGIN X-----\nAw==\n-----END X-----\n-----BEGIN X-----\nAw==\n-----END X-----\n"),
        std::nullopt);
}

}  // namespace
}  // namespace kestrova::fiscal
