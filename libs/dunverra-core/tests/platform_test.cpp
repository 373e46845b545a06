/*
 * Tests three parts of the platform layer: the rule for which addresses may be handed to the
 * browser, how PlatformError and InstallerError render their messages, and how KeyProtection is
 * read from JSON and written back as text. Each test is a table or a short list of expectations
 * and shares no state with the others.
 */
#include "dunverra/core/platform.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace dunverra_core::platform {
namespace {

TEST(BrowserUrlAllowed, FollowsTheAddressRules) {
  struct Case {
    std::string url;
    bool allowed;
  };
  // https is matched case-insensitively, with any host. http is allowed only with the loopback
  // prefix that includes the port colon, so a missing port or another host is refused. A space,
  // control byte, DEL or byte above 0x7f anywhere refuses the address, as does an empty one; 8 +
  // 4088 = 4096 bytes is the longest allowed.
  const Case cases[] = {
      {"https://account.dunverra.com/desktop/authorize?x=1", true},
      {"HTTPS://DUNVERRA.COM", true},
      {"hTtPs://a", true},
      {"http://127.0.0.1:48217/callback", true},
      {"HTTP://127.0.0.1:1", true},
      {"http://127.0.0.1:", true},  // exactly 17 bytes
      {"https:/", false},
      {"https://", true},  // 8 bytes: the host is the caller's business
      {"http://localhost:48217/callback", false},
      {"http://127.0.0.1/callback", false},
      {"http://dunverra.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://dunverra.com/a b", false},
      {"https://dunverra.com/\t", false},
      {"https://dunverra.com/\x7f", false},
      {"https://dunverra.com/caf\xc3\xa9", false},
      {"", false},
      {"https://" + std::string(4088, 'a'), true},
      {"https://" + std::string(4089, 'a'), false},
  };
  for (const Case& c : cases) {
    // Only the first 40 bytes are printed, so the two long cases stay readable.
    EXPECT_EQ(browser_url_allowed(c.url), c.allowed) << c.url.substr(0, 40);
  }
}

TEST(PlatformError, DisplaysOperationAndDetailOrWhatIsMissing) {
  EXPECT_EQ(PlatformError::failed("open_url", "only https or loopback http addresses").message(),
            "open_url failed: only https or loopback http addresses");
  EXPECT_EQ(PlatformError::not_implemented("host detection", "Windows").message(),
            "host detection is not implemented on Windows");
  // InstallerError shows the wrapped PlatformError's message unchanged.
  const InstallerError wrapped{PlatformError::failed("open package", "No such file or directory")};
  EXPECT_EQ(wrapped.message(), "open package failed: No such file or directory");
}

TEST(KeyProtection, ReadsItsTwoSpellingsOnly) {
  using nlohmann::json;
  EXPECT_EQ(key_protection_from_json(json("hardware")), KeyProtection::hardware);
  EXPECT_EQ(key_protection_from_json(json("software")), KeyProtection::software);
  // Besides the two plain strings, an object holding only the key software with a null value reads
  // as software.
  EXPECT_EQ(key_protection_from_json(json::parse(R"({"software": null})")),
            KeyProtection::software);
  // Refused inputs: other capitalisation, empty text, a number, null, an object with a non-null
  // value or with two keys, and an array. For string inputs only, the message must name both
  // accepted spellings.
  for (const char* bad : {R"("Hardware")", R"("")", "1", "null", R"({"software": 1})",
                          R"({"hardware": null, "software": null})", R"(["hardware"])"}) {
    const auto read = key_protection_from_json(json::parse(bad));
    ASSERT_FALSE(read.has_value()) << bad;
    if (json::parse(bad).is_string()) {
      EXPECT_NE(read.error().message.find("`hardware`"), std::string::npos) << bad;
      EXPECT_NE(read.error().message.find("`software`"), std::string::npos) << bad;
    }
  }
  EXPECT_EQ(to_text(KeyProtection::hardware), "hardware");
}

}  // namespace
}  // namespace dunverra_core::platform
