/*
 * Tests the fixed setup of the launcher's window: the content security policy built around the
 * bundle's hash, the allow and deny permissions for each command, how the main window's capability
 * resolves to grants, and the assets compiled into the program and how they are served. The grants
 * are compared with the IPC contract's command list, so a command added there without a permission
 * fails here.
 */
#include "dunverra/desktop/config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dunverra/desktop/assets.hpp"
#include "dunverra/ipc/launcher/commands.hpp"

namespace dunverra_desktop_launcher::config {
namespace {

TEST(Config, ThePolicyHasItsTenDirectivesInOrderWithTheBundlesHash) {
  // The argument goes verbatim after sha256- in script-src and the other nine directives are
  // fixed, so the string is compared whole, directive order included.
  EXPECT_EQ(content_security_policy("AbC+/="),
            "default-src 'self'; script-src 'self' 'sha256-AbC+/='; style-src 'self'; "
            "img-src 'self' data: http://dnvmedia.localhost dnvmedia:; font-src 'self'; "
            "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; "
            "form-action 'none'; frame-ancestors 'none'");
}

TEST(Config, TheManifestHasAnAllowAndADenyPermissionForEveryCommand) {
  // 52 is one allow and one deny for each of the 26 commands; the set below still counting 52
  // shows no identifier appears twice.
  ASSERT_EQ(kPermissionManifest.size(), 52u);
  std::set<std::string_view> identifiers;
  for (const Permission& permission : kPermissionManifest)
    identifiers.insert(permission.identifier);
  EXPECT_EQ(identifiers.size(), 52u);
  const struct {
    std::string_view identifier;
    std::string_view command;
    bool allow;
  } expected[] = {
      {"allow-get-app-info", "get_app_info", true},
      {"deny-get-app-info", "get_app_info", false},
      {"allow-get-product-actions", "get_product_actions", true},
      {"deny-update-dev-state", "update_dev_state", false},
      {"allow-sign-in", "sign_in", true},
  };
  // A sample of rows: each identifier must exist, name its command in snake case, and carry allow
  // exactly when it starts with allow-.
  for (const auto& row : expected) {
    const auto found = std::find_if(
        kPermissionManifest.begin(), kPermissionManifest.end(),
        [&row](const Permission& permission) { return permission.identifier == row.identifier; });
    ASSERT_NE(found, kPermissionManifest.end()) << row.identifier;
    EXPECT_EQ(found->command, row.command);
    EXPECT_EQ(found->allow, row.allow);
  }
}

TEST(Config, TheMainWindowsCapabilityResolvesToExactlyTheTwentySixCommands) {
  EXPECT_EQ(kMainWindowCapability.identifier, "main-window");
  // The capability lists only allow- permissions; a deny here would remove the command, as the
  // next test shows.
  for (const std::string_view permission : kMainWindowCapability.permissions) {
    EXPECT_TRUE(permission.starts_with("allow-")) << permission;
  }
  const auto grants = resolve(kMainWindowCapability, kPermissionManifest);
  ASSERT_TRUE(grants) << grants.error();
  std::set<std::string_view> granted;
  for (const Grant& grant : *grants) {
    EXPECT_EQ(grant.window, "main");
    granted.insert(grant.command);
  }
  std::set<std::string_view> contract;
  for (const auto& command : dunverra_ipc::launcher::kCommands) contract.insert(command.name);
  // Equality with the contract's names means no command is missing or extra; the size check then
  // rules out a command granted twice.
  EXPECT_EQ(granted, contract);
  EXPECT_EQ(grants->size(), 26u);

  for (const char* name : {"get_app_info", "update_settings"})
    EXPECT_TRUE(is_granted("main", name));
  // Matching is exact: another case, a trailing space, a plugin command, a permission identifier
  // and the empty string are all refused.
  for (const char* name :
       {"Get_app_info", "get_app_info ", "plugin:event|listen", "allow-get-app-info", ""}) {
    EXPECT_FALSE(is_granted("main", name)) << name;
  }
  EXPECT_FALSE(is_granted("other", "get_app_info"));
}

TEST(Config, ADenyInACapabilityWinsAndAnUnknownPermissionIsAnError) {
  const std::array<std::string_view, 3> both = {"allow-sign-in", "deny-sign-in", "allow-get-home"};
  const auto grants = resolve({"test", "main", both}, kPermissionManifest);
  ASSERT_TRUE(grants) << grants.error();
  // The deny takes sign_in away although its allow is listed too, leaving only get_home.
  EXPECT_EQ(*grants, (std::vector<Grant>{{"main", "get_home"}}));

  const std::array<std::string_view, 2> unknown = {"allow-get-home", "allow-window-set-size"};
  // An unknown identifier fails the whole resolution instead of being skipped, and the message
  // names the capability and the permission.
  EXPECT_EQ(resolve({"test", "main", unknown}, kPermissionManifest),
            tl::unexpected(
                std::string("capability test names the unknown permission allow-window-set-size")));
}

TEST(Assets, TheThreeBuiltFilesAreEmbeddedAndServedUnderThePolicy) {
  ASSERT_EQ(assets::table().size(), 3u);
  const auto page = assets::read("/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(page->find("<script>"), std::string::npos);  // nothing inline
  std::size_t scripts = 0;
  for (const assets::Asset& asset : assets::table()) {
    EXPECT_TRUE(asset.path == "/index.html" || asset.path.starts_with("/assets/index-"))
        << asset.path;
    if (asset.path != "/index.html") {
      // Each asset other than the page must appear in the page's text, so every built file is
      // loaded by it.
      EXPECT_NE(page->find(asset.path), std::string::npos) << asset.path;  // the page loads it
    }
    if (asset.content_type == "text/javascript") ++scripts;
    EXPECT_LT(asset.compressed.size(), asset.size);
  }
  EXPECT_EQ(scripts, 1u);
  // 44 characters is the padded base64 form of a 32-byte SHA-256 digest, 11 groups of four, the
  // form the policy's sha256- source takes.
  EXPECT_EQ(assets::bundle_sha256().size(), 44u);

  const HttpResponse root = assets::serve("/", "the policy");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.body, *page);
  EXPECT_EQ(root.headers, (std::vector<std::pair<std::string, std::string>>{
                              {"content-type", "text/html"},
                              {"content-security-policy", "the policy"},
                              {"x-content-type-options", "nosniff"}}));
  // Lookup is by exact path: an unknown name, a folder, a trailing slash or a dot-dot segment each
  // give 404 with an empty body.
  for (const char* path : {"/missing.js", "/assets/", "/index.html/", "/../index.html"}) {
    const HttpResponse missing = assets::serve(path, "the policy");
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_TRUE(missing.body.empty());
  }
}

TEST(Assets, TheWindowIconIsA32By32RgbaPng) {
  const auto png = assets::window_icon_png();
  // 33 bytes reach the end of the first chunk: the 8-byte signature, 4 bytes of length, the 4-byte
  // type IHDR, 13 bytes of data and a 4-byte CRC.
  ASSERT_GT(png.size(), 33u);
  const std::string head(png.begin(), png.begin() + 33);
  EXPECT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(head.substr(12, 4), "IHDR");
  EXPECT_EQ(head.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8));  // 32 x 32
  EXPECT_EQ(head[24], 8);                                                 // bits per channel
  EXPECT_EQ(head[25], 6);  // red, green, blue and alpha
}

}  // namespace
}  // namespace dunverra_desktop_launcher::config
