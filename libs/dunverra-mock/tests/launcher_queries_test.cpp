// The read operations through the backend on the demo dataset: what the
// backend hands the queries (rights, installations, downloads, the clock and
// the gate) shows in their answers.
#include <gtest/gtest.h>

#include "launcher_support.hpp"

namespace {

using namespace launcher_support;
using dunverra_core::actions::Entitlement;

// Keeps the ids in the order the answer gave them, so each expectation checks the ordering as well
// as the contents.
std::vector<std::string> ids(const std::vector<ipc::ProductCard>& cards) {
  std::vector<std::string> out;
  for (const auto& card : cards) out.push_back(card.product_id);
  return out;
}

// Same for announcements; it also lets the home page's hero list be compared with its announcement
// list.
std::vector<std::string> ids(const std::vector<ipc::AnnouncementView>& views) {
  std::vector<std::string> out;
  for (const auto& view : views) out.push_back(view.announcement_id);
  return out;
}

TEST(Queries, CatalogByTitleListsPublishedThenArchived) {
  Demo demo;
  ipc::CatalogQuery query;
  query.sort = ipc::CatalogSort::Title;
  const auto page = demo->catalog(query);
  ASSERT_TRUE(page);
  // The ids run alphabetically up to "demo-velluto-comp" and then restart with
  // "demo-cenere-flanger", so title order holds within two groups, not across the whole page; the
  // total of 16 equals the ids listed, so this one page carries every match.
  EXPECT_EQ(
      ids(page->items),
      (std::vector<std::string>{
          "demo-aurora-gate", "demo-brina-delay", "demo-cometa-synth", "demo-costellazione-bundle",
          "demo-eco-free", "demo-faro-eq", "demo-gelo-limiter", "demo-lampo-transient",
          "demo-nimbus-reverb", "demo-orbita-studio", "demo-prisma-beta", "demo-quiete-denoise",
          "demo-scintilla-tuner", "demo-velluto-comp", "demo-cenere-flanger", "demo-coro-antico"}));
  EXPECT_EQ(page->total, 16u);
  // Embedded, because Demo builds the backend with MockLauncherOptions::embedded and this test
  // sets no other catalog.
  EXPECT_EQ(page->source.origin, dunverra_ipc::common::DataOrigin::Embedded);
}

// "owned" follows the backend's entitlements: nothing while signed out.
TEST(Queries, CatalogOwnedNewestFirst) {
  Demo demo;
  ipc::CatalogQuery owned;
  owned.license = {ipc::LicenseFilter::Owned};
  // Signed out there are no rights, so the owned filter yields an empty page rather than an error.
  EXPECT_TRUE(demo->catalog(owned)->items.empty());
  ASSERT_TRUE(demo->sign_in());
  // The order is not by title ("demo-prisma-beta" comes before "demo-brina-delay"), so this pins
  // the backend's separate ordering for owned products.
  EXPECT_EQ(ids(demo->catalog(owned)->items),
            (std::vector<std::string>{"demo-prisma-beta", "demo-quiete-denoise", "demo-brina-delay",
                                      "demo-velluto-comp", "demo-orbita-studio", "demo-faro-eq",
                                      "demo-cometa-synth", "demo-coro-antico"}));
}

TEST(Queries, LibrarySignedOutAndIn) {
  Demo demo;
  const auto signed_out = demo->library();
  ASSERT_TRUE(signed_out);
  EXPECT_EQ(signed_out->session, (ipc::Session{ipc::Session::SignedOut{true}}));
  std::vector<std::string> installed;
  // Signed out, the library still lists what is installed, each row marked signed_out and without
  // a licence source.
  for (const auto& item : signed_out->items) {
    installed.push_back(item.card.product_id);
    EXPECT_EQ(item.entitlement, Entitlement::signed_out);
    EXPECT_EQ(item.license_source, std::nullopt);
  }
  EXPECT_EQ(installed,
            (std::vector<std::string>{"demo-brina-delay", "demo-cometa-synth", "demo-coro-antico",
                                      "demo-nimbus-reverb", "demo-velluto-comp"}));

  ASSERT_TRUE(demo->sign_in());
  const auto signed_in = demo->library();
  ASSERT_TRUE(signed_in);
  // Signed in, the list holds the eight owned products plus "demo-nimbus-reverb" and
  // "demo-lampo-transient", still sorted by id.
  std::vector<std::string> items;
  for (const auto& item : signed_in->items) items.push_back(item.card.product_id);
  EXPECT_EQ(items, (std::vector<std::string>{
                       "demo-brina-delay", "demo-cometa-synth", "demo-coro-antico", "demo-faro-eq",
                       "demo-lampo-transient", "demo-nimbus-reverb", "demo-orbita-studio",
                       "demo-prisma-beta", "demo-quiete-denoise", "demo-velluto-comp"}));
  // The indices follow the sorted list above: 3 is "demo-faro-eq" and 5 is "demo-nimbus-reverb",
  // which stays listed though revoked; any change to the dataset shifts them.
  EXPECT_EQ(signed_in->items[3].license_source, ipc::LicenseSource::Redeem);
  EXPECT_EQ(signed_in->items[5].entitlement, Entitlement::revoked);
}

// At the demo instant: the welcome and Aurora announcements; the one for
// Velluto's owners only once the demo account, which owns it, is signed in.
TEST(Queries, HomeAndAnnouncementsFollowTheSession) {
  Demo demo;
  const auto home = demo->home();
  ASSERT_TRUE(home);
  EXPECT_EQ(ids(home->hero), (std::vector<std::string>{"ann-benvenuto", "ann-aurora-gate"}));
  // Signed out, the announcement list is exactly the hero list and the product section is empty.
  EXPECT_EQ(ids(home->announcements), ids(home->hero));
  EXPECT_TRUE(home->your_products.empty());

  ASSERT_TRUE(demo->sign_in());
  EXPECT_EQ(ids(*demo->announcements()),
            (std::vector<std::string>{"ann-benvenuto", "ann-aurora-gate", "ann-velluto-1-2"}));
  const auto signed_in = demo->home();
  ASSERT_TRUE(signed_in);
  // Only "demo-velluto-comp" is offered as an update; the product page test shows 1.1.0 installed
  // for it.
  EXPECT_EQ(ids(signed_in->updates), (std::vector<std::string>{"demo-velluto-comp"}));
  // Eight, the same count as the owned products listed in CatalogOwnedNewestFirst.
  EXPECT_EQ(signed_in->your_products.size(), 8u);
}

TEST(Queries, ProductPageShowsTheDownloadInProgress) {
  Demo demo;
  // A hidden product answers NotFound rather than an empty page.
  EXPECT_EQ(code_of(demo->product("demo-ombra-verb")), IpcErrorCode::NotFound);  // hidden
  ASSERT_TRUE(demo->sign_in());
  ASSERT_TRUE(demo->start_download("demo-velluto-comp"));
  const auto page = demo->product("demo-velluto-comp");
  ASSERT_TRUE(page);
  // While the download runs, the primary action becomes pause and the installed version is still
  // reported.
  EXPECT_EQ(page->card.actions.primary.action, dunverra_core::actions::PrimaryAction::pause);
  EXPECT_EQ(page->card.actions.installed_version, version("1.1.0"));
}

TEST(Queries, EveryReadPassesTheGate) {
  // No origin, an offline connection and an empty CatalogData: the gate refuses before any data
  // would be read.
  auto source = std::make_shared<FakeSource>(status_of(std::nullopt, ConnectionState::offline),
                                             std::make_shared<CatalogData>());
  Demo demo([&](MockLauncherOptions& options) { options.catalog = source; });
  // code_of also fails the test if a read succeeds, and returns Internal in that case.
  EXPECT_EQ(code_of(demo->home()), IpcErrorCode::Offline);
  EXPECT_EQ(code_of(demo->catalog({})), IpcErrorCode::Offline);
  EXPECT_EQ(code_of(demo->library()), IpcErrorCode::Offline);
  EXPECT_EQ(code_of(demo->product("demo-faro-eq")), IpcErrorCode::Offline);
  EXPECT_EQ(code_of(demo->announcements()), IpcErrorCode::Offline);
}

}  // namespace
