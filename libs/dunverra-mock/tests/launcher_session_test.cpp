// Sessions per account mode, the customer account through a double, the
// library throttles and the entitlement rules.
#include <gtest/gtest.h>

#include "launcher_support.hpp"

namespace dunverra_mock::queries {
// Declared in ProductEntitlement's own namespace so EXPECT_EQ finds it by argument-dependent
// lookup; two rights are equal only when both the entitlement and the licence source match.
bool operator==(const ProductEntitlement& a, const ProductEntitlement& b) {
  return a.entitlement == b.entitlement && a.license_source == b.license_source;
}
}  // namespace dunverra_mock::queries

namespace {

using namespace launcher_support;
using dunverra_core::actions::Entitlement;
using dunverra_ipc::launcher::DownloadState;
using dunverra_ipc::launcher::LicenseSource;
using dunverra_mock::queries::ProductEntitlement;

// Wraps Demo in the cloud account mode with a SessionDouble as the customer; tests edit customer
// between calls to steer what the backend reads.
struct Cloud {
  explicit Cloud(std::shared_ptr<FakeSource> source = nullptr)
      : customer(std::make_shared<SessionDouble>()) {
    // The lambda runs inside Demo's constructor, so its reference captures of customer and source
    // are still alive when it runs.
    demo = std::make_unique<Demo>([&](MockLauncherOptions& options) {
      options.account_mode = AccountMode::Cloud;
      options.customer = customer;
      options.catalog = source;
    });
  }
  // Forwards to the backend so tests write cloud->session() just as they write demo->session().
  MockLauncherBackend* operator->() { return demo->backend.get(); }
  // Moves the ManualClock that the backend owns; the library throttles below are measured on it.
  void advance(std::uint64_t ms) { demo->clock->advance(ms); }

  std::shared_ptr<SessionDouble> customer;
  std::unique_ptr<Demo> demo;
};

TEST(CloudSession, DisplayNameFromTheLibraryThenTheEmailThenTheDefault) {
  Cloud cloud;
  // The cloud mode reports SignedOut{false} where the demo mode reports SignedOut{true}.
  EXPECT_EQ(cloud->session(), (ipc::Session{ipc::Session::SignedOut{false}}));
  cloud.customer->account = signed_in("ada@example.com");
  // Before any library fetch, the name comes from the account's email.
  EXPECT_EQ(cloud->session(), (ipc::Session{ipc::Session::SignedIn{"ada@example.com", false}}));

  cloud.customer->library_answer = library_of(account_json("Ada", "ada@example.com"), {});
  ASSERT_TRUE(cloud->sign_in());
  // Once sign_in has fetched the library, its display name replaces the email.
  EXPECT_EQ(cloud->session(), (ipc::Session{ipc::Session::SignedIn{"Ada", false}}));

  Cloud nameless;
  nameless.customer->account = signed_in();
  nameless.customer->library_answer = library_of(account_json(std::nullopt, std::nullopt), {});
  // With neither a display name nor an email, the name falls back to "DUNVERRA".
  EXPECT_EQ(nameless->sign_in(), (ipc::Session{ipc::Session::SignedIn{"DUNVERRA", false}}));
}

TEST(CloudSession, SignInNeedsTheAccountSignedIn) {
  Cloud cloud;
  EXPECT_EQ(code_of(cloud->sign_in()), IpcErrorCode::NotSignedIn);
  // The refusal comes before any library request, so the count stays at zero.
  EXPECT_EQ(cloud.customer->library_calls, 0);
}

// Ticks fetch the library once per 300 s, the library and start_download once
// per 30 s, a sign-in always; a failed fetch does not count.
TEST(CloudSession, LibraryThrottles) {
  Cloud cloud;
  cloud.customer->account = signed_in("ada@example.com");
  cloud.customer->library_answer = library_of(account_json("Ada", std::nullopt), {});
  cloud->tick();
  // The first tick fetches at once, since nothing has been fetched yet.
  EXPECT_EQ(cloud.customer->library_calls, 1);

  // Each step moves the clock, makes one call and checks the running total of library requests.
  struct Step {
    std::uint64_t advance_ms;
    std::function<void()> call;
    int calls_after;
  };
  const auto tick = [&] { cloud->tick(); };
  const auto library = [&] { (void)cloud->library(); };
  const auto start = [&] { (void)cloud->start_download("demo-faro-eq"); };
  const auto sign_in = [&] { (void)cloud->sign_in(); };
  // Traced from the tick at 0: library fetches at 30,000; start waits at 59,999 and fetches at
  // 60,000; sign_in fetches again at 60,000; the ticks at 359,999 and 360,000 fall just short of
  // and then reach 300,000 ms after those fetches, so the tick's wait counts from the last fetch
  // of any kind.
  const std::vector<Step> steps{
      {29'999, library, 1},  // the library's own fetch is 29,999 ms old
      {1, library, 2},       // now 30,000 ms: fetched again
      {29'999, start, 2},   {1, start, 3}, {0, sign_in, 4},  // always
      {299'999, tick, 4},   {1, tick, 5},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    cloud.advance(steps[i].advance_ms);
    steps[i].call();
    // The step index names the failing step.
    EXPECT_EQ(cloud.customer->library_calls, steps[i].calls_after) << "step " << i;
  }
}

TEST(CloudSession, AFailedFetchKeepsTheRightsAndIsRetriedByTheNextTick) {
  Cloud cloud;
  cloud.customer->account = signed_in();
  cloud.customer->library_answer =
      library_of(account_json("Ada", std::nullopt), {{.product_id = "demo-faro-eq"}});
  ASSERT_TRUE(cloud->sign_in());
  // A library entry with only a product id defaults to an active purchase, so the right is active.
  EXPECT_EQ(cloud->entitlement("demo-faro-eq").entitlement, Entitlement::active);

  cloud.customer->library_answer =
      tl::unexpected(AccountError::with(AccountError::Kind::Offline, "no route"));
  // 300,000 ms is exactly the tick interval, so this tick fetches and gets the error back.
  cloud.advance(300'000);
  cloud->tick();
  EXPECT_EQ(cloud.customer->library_calls, 2);
  // The right read before the failure is kept.
  EXPECT_EQ(cloud->entitlement("demo-faro-eq").entitlement, Entitlement::active);
  // The clock has not moved: the failed fetch did not restart the 300 s wait, so this tick fetches
  // again.
  cloud->tick();
  EXPECT_EQ(cloud.customer->library_calls, 3);
  // Being offline signs nobody out.
  EXPECT_EQ(cloud->session(), (ipc::Session{ipc::Session::SignedIn{"Ada", false}}));
}

TEST(CloudSession, AFetchThatFindsTheSessionOverFollowsTheAccountAtOnce) {
  Cloud cloud;
  cloud.customer->account = signed_in("ada@example.com");
  ASSERT_EQ(cloud->session(), (ipc::Session{ipc::Session::SignedIn{"ada@example.com", false}}));
  // The account learns of the expiry only through the failed request.
  cloud.customer->library_answer = tl::unexpected(AccountError::of(AccountError::Kind::Expired));
  // The double switches the account to Expired only once a library request has run.
  cloud.customer->status_after_library = AccountStatus{AccountStatus::Expired{}};
  // start_download fetches the library first; finding the session over, it answers NotSignedIn.
  EXPECT_EQ(code_of(cloud->start_download("demo-faro-eq")), IpcErrorCode::NotSignedIn);
  // Exactly one request, the one made by start_download.
  EXPECT_EQ(cloud.customer->library_calls, 1);
  EXPECT_TRUE(cloud->dev_state()->session_expired);  // read before any other synchronisation
}

// An operation that ends abnormally answers "internal" and the backend goes on.
TEST(CloudSession, AnAbnormalEndAnswersInternal) {
  Cloud cloud;
  cloud.customer->account = signed_in("ada@example.com");
  // library() now throws a runtime_error; the backend must turn this into an answer instead of
  // letting it escape.
  cloud.customer->library_throws = true;
  const auto library = cloud->library();
  ASSERT_FALSE(library);
  // The answer is exactly Internal, with the flag false and no details.
  EXPECT_EQ(library.error(), (IpcError{IpcErrorCode::Internal, false, {}}));
  cloud.customer->library_throws = false;
  // The backend keeps answering afterwards, and the session it reports is unchanged.
  EXPECT_EQ(cloud->session(), (ipc::Session{ipc::Session::SignedIn{"ada@example.com", false}}));
}

TEST(CloudSession, ExpiryWhenNobodyWasSignedInHasAnEmptyName) {
  Cloud cloud;
  cloud.customer->account = {AccountStatus::Expired{}};
  // An expiry with no earlier signed-in name carries an empty name.
  EXPECT_EQ(cloud->session(), (ipc::Session{ipc::Session::Expired{""}}));
  cloud.customer->account = {AccountStatus::SignedOut{}};
  EXPECT_EQ(cloud->session(), (ipc::Session{ipc::Session::SignedOut{false}}));
}

TEST(CloudSession, Entitlements) {
  // A free product that the site does not sell is everybody's.
  auto data = std::make_shared<CatalogData>();
  // Products of the dataset loaded by load_or_stop, served through a source the test controls.
  data->products = dunverra_mock::data::load_or_stop().products;
  // A copy of "demo-eco-free" under a new id and without a site slug stands for a free product the
  // site does not sell.
  auto unsold = *std::find_if(data->products.begin(), data->products.end(),
                              [](const auto& p) { return p.product_id == "demo-eco-free"; });
  unsold.product_id = "free-unsold";
  unsold.site_product_slug.reset();
  data->products.push_back(unsold);
  // Live origin and online, so the data above are served as they stand.
  Cloud cloud(
      std::make_shared<FakeSource>(status_of(CatalogOrigin::live, ConnectionState::online), data));
  cloud.customer->account = signed_in();
  // The cases below show the mapping: coupon and pass give Redeem, other gives Purchase even on a
  // revoked entry, the refunded and revoked states give revoked, and held gives
  // pending_verification.
  cloud.customer->library_answer =
      library_of(account_json("Ada", std::nullopt),
                 {
                     {.product_id = "demo-faro-eq", .source = "coupon"},
                     {.product_id = "demo-velluto-comp", .source = "pass", .held = true},
                     {.product_id = "demo-brina-delay", .state = "refunded"},
                     {.product_id = "demo-cometa-synth", .state = "revoked", .source = "other"},
                     {.product_id = "demo-orbita-studio", .source = "free_claim"},
                     {.product_id = "demo-orbita-studio", .source = "other"},  // the later one wins
                 });
  ASSERT_TRUE(cloud->sign_in());
  struct Case {
    std::string product_id;
    ProductEntitlement expected;
  };
  const std::vector<Case> cases{
      {"demo-faro-eq", {Entitlement::active, LicenseSource::Redeem}},
      {"demo-velluto-comp", {Entitlement::pending_verification, LicenseSource::Redeem}},
      {"demo-brina-delay", {Entitlement::revoked, LicenseSource::Purchase}},
      {"demo-cometa-synth", {Entitlement::revoked, LicenseSource::Purchase}},
      {"demo-orbita-studio", {Entitlement::active, LicenseSource::Purchase}},
      {"free-unsold", {Entitlement::active, LicenseSource::FreeClaim}},
      // A free product sold on the site is owned only once the library lists it.
      {"demo-eco-free", {Entitlement::not_owned, std::nullopt}},
      {"demo-aurora-gate", {Entitlement::not_owned, std::nullopt}},
      {"no-such-product", {Entitlement::not_owned, std::nullopt}},
  };
  // The product id names the failing case.
  for (const Case& c : cases)
    EXPECT_EQ(cloud->entitlement(c.product_id), c.expected) << c.product_id;

  // The empty-account switch does not touch the customer's rights.
  ipc::DevStatePatch empty;
  empty.empty_account = true;
  ASSERT_TRUE(cloud->update_dev_state(empty));
  // "demo-faro-eq" stays active from the customer's library, unlike the demo mode, where the same
  // switch clears the owner's bundle rights.
  EXPECT_EQ(cloud->entitlement("demo-faro-eq").entitlement, Entitlement::active);
}

TEST(CloudSession, SimulatedDownloadsAndDemoOperationsAreNotAllowed) {
  Cloud cloud;
  cloud.customer->account = signed_in();
  cloud.customer->library_answer =
      library_of(account_json("Ada", std::nullopt), {{.product_id = "demo-faro-eq"}});
  ASSERT_TRUE(cloud->sign_in());
  // Even with an active right, the cloud mode refuses the simulated download and the free claim.
  EXPECT_EQ(code_of(cloud->start_download("demo-faro-eq")), IpcErrorCode::NotAllowed);
  EXPECT_EQ(code_of(cloud->claim_free_product("demo-eco-free")), IpcErrorCode::NotAllowed);
  // The dataset's installations are not the customer's.
  EXPECT_EQ(cloud->installed_version("demo-velluto-comp"), std::nullopt);
}

TEST(CloudSession, SignOut) {
  Cloud cloud;
  cloud.customer->account = signed_in("ada@example.com");
  cloud.customer->sign_out_fails = true;
  // The account's Unavailable error reaches the caller as Internal, and the session stays signed
  // in.
  const auto failed = cloud->sign_out();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (IpcError{IpcErrorCode::Internal, false, {}}));
  EXPECT_EQ(cloud->session(), (ipc::Session{ipc::Session::SignedIn{"ada@example.com", false}}));

  cloud.customer->sign_out_fails = false;
  EXPECT_EQ(cloud->sign_out(), (ipc::Session{ipc::Session::SignedOut{false}}));
  // Two, because the failed attempt also reached the account.
  EXPECT_EQ(cloud.customer->sign_outs, 2);
}

// The session-expiry switch acts only until the account is read again.
TEST(CloudSession, DevSwitchesLastUntilTheNextSynchronisation) {
  Cloud cloud;
  cloud.customer->account = signed_in("ada@example.com");
  ipc::DevStatePatch expire;
  expire.session_expired = true;
  ASSERT_TRUE(cloud->session());
  // The patch's answer reports the switch as on.
  EXPECT_TRUE(cloud->update_dev_state(expire)->session_expired);
  // Reading the session reads the account again, which still says signed in, so the switch no
  // longer shows.
  EXPECT_EQ(cloud->session(), (ipc::Session{ipc::Session::SignedIn{"ada@example.com", false}}));
}

TEST(DemoSession, SignInOutAndExpiry) {
  Demo demo;
  // The demo mode needs no customer: sign_in succeeds at once under its built-in name.
  EXPECT_EQ(demo->sign_in(), (ipc::Session{ipc::Session::SignedIn{"Utente demo", true}}));
  ASSERT_TRUE(demo->start_download("demo-faro-eq"));
  EXPECT_EQ(demo->sign_out(), (ipc::Session{ipc::Session::SignedOut{true}}));
  // Signing out drops the download started while signed in.
  EXPECT_TRUE(demo->downloads()->empty());
}

TEST(UnavailableAccount, NoSessionAndNoRights) {
  Demo demo([](MockLauncherOptions& options) { options.account_mode = AccountMode::Unavailable; });
  EXPECT_EQ(demo->session(), (ipc::Session{ipc::Session::Unavailable{}}));
  // Signing in is refused, while signing out just reports Unavailable.
  EXPECT_EQ(code_of(demo->sign_in()), IpcErrorCode::NotAllowed);
  EXPECT_EQ(demo->sign_out(), (ipc::Session{ipc::Session::Unavailable{}}));
  // Even "demo-velluto-comp", which the demo account owns, reads account_unavailable; the next
  // check shows the site purchase action disabled as well.
  EXPECT_EQ(demo->entitlement("demo-velluto-comp"),
            (ProductEntitlement{Entitlement::account_unavailable, std::nullopt}));
  // Without an account a product cannot even be bought on the site from here.
  EXPECT_EQ(primary_of(demo->product_actions("demo-aurora-gate")),
            "account_unavailable (disabled)");
}

// Bundles pass their owner's rights to their items, one level deep only.
TEST(DemoEntitlements, BundlesAndTheTestDeviceRule) {
  auto data = std::make_shared<CatalogData>();
  const auto dataset = dunverra_mock::data::load_or_stop();
  data->products = dataset.products;
  const auto base = *std::find_if(data->products.begin(), data->products.end(),
                                  [](const auto& p) { return p.product_id == "demo-aurora-gate"; });
  // Copies "demo-aurora-gate" under a new id and, when items are given, turns the copy into a
  // bundle of them.
  auto product = [&](std::string id, std::vector<std::string> items) {
    auto p = base;
    p.product_id = std::move(id);
    if (!items.empty()) {
      p.kind = dunverra_core::manifest::product::ProductKind::bundle;
      p.bundle_items = std::move(items);
    }
    return p;
  };
  // "demo-velluto-comp" is owned by the demo account; here it is a bundle.
  std::erase_if(data->products, [](const auto& p) { return p.product_id == "demo-velluto-comp"; });
  data->products.push_back(product("demo-velluto-comp", {"item-a", "inner-bundle"}));
  data->products.push_back(product("inner-bundle", {"item-b"}));
  data->products.push_back(product("item-a", {}));
  data->products.push_back(product("item-b", {}));
  auto source = std::make_shared<FakeSource>(
      status_of(CatalogOrigin::embedded, ConnectionState::online), data);
  Demo demo([&](MockLauncherOptions& options) { options.catalog = source; });
  ASSERT_TRUE(demo->sign_in());

  // Direct items of the owned bundle, including the nested bundle itself, get Bundle rights.
  EXPECT_EQ(demo->entitlement("item-a"),
            (ProductEntitlement{Entitlement::active, LicenseSource::Bundle}));
  EXPECT_EQ(demo->entitlement("inner-bundle"),
            (ProductEntitlement{Entitlement::active, LicenseSource::Bundle}));
  // item-b sits in inner-bundle, two levels below the owned bundle, so it is not owned.
  EXPECT_EQ(demo->entitlement("item-b"),
            (ProductEntitlement{Entitlement::not_owned, std::nullopt}));
  // Products outside the bundles keep their rights from the dataset.
  EXPECT_EQ(demo->entitlement("demo-nimbus-reverb"),
            (ProductEntitlement{Entitlement::revoked, LicenseSource::Purchase}));

  ipc::DevStatePatch empty;
  empty.empty_account = true;
  // In the demo mode the empty-account switch removes the owner's right, and with it the rights
  // passed to the bundle's items.
  ASSERT_TRUE(demo->update_dev_state(empty));
  EXPECT_EQ(demo->entitlement("item-a"),
            (ProductEntitlement{Entitlement::not_owned, std::nullopt}));
}

}  // namespace
