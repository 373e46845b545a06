/*
 * Tests the product-action rules: `compatibility` picks a release decision, and `product_actions`
 * turns a product's releases, entitlement, listing status, download activity, installed version
 * and connectivity into a state, a primary call to action, secondary actions, a reason and the
 * installed and available versions. Each case starts from a fresh `Fixture` holding a default
 * product and host. A setup callback edits that fixture, `Fixture::run` evaluates it, and
 * `run_cases` compares the result with a value built by `expected`. The last tests pin the JSON
 * forms of `ProductActions`, `Reason` and `Entitlement`, including the parse errors for
 * entitlement text.
 */
#include "dunverra/core/actions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "release_fixtures.hpp"

namespace dunverra_core::actions {
namespace {

using manifest::product::Access;
using manifest::product::ProductKind;
using manifest::product::ProductStatus;
using manifest::release::Artifact;
using manifest::release::Channel;
using manifest::release::ReleaseManifest;
using release_fixtures::build;
using release_fixtures::release;
using release_fixtures::v;
using target::Arch;
using target::HostArch;
using target::Os;
using target::OsVersion;
using version::Version;

using S = LibraryState;
using P = PrimaryAction;
using A = SecondaryAction;
using R = ReasonCode;

// Matches the fixture host (macOS on arm64), so releases built from it are installable. `kWindows`
// never matches the host, which gives releases that exist but cannot be installed here.
const Artifact kMacArm = build(Os::macos, Arch::arm64);
const Artifact kWindows = build(Os::windows, Arch::x64);

// A plug-in, paid, published, with releases 1.0.0 and 2.0.0 for this Mac.
struct Fixture {
  // The 9.0.0 release is the newest but belongs to product "other". It must be filtered out by
  // product id, which is why the default cases expect 2.0.0 as the available version.
  std::vector<ReleaseManifest> releases = {release("1.0.0", {kMacArm}), release("2.0.0", {kMacArm}),
                                           release("9.0.0", {kMacArm}, Channel::stable, "other")};
  // Left at their defaults, the unlisted members give the paid, published plug-in described above.
  // The host is macOS 14.5 on arm64.
  ProductActionInputs inputs{
      .product_id = "aurora",
      .releases = {},
      .installed = std::nullopt,
      .host = {OsVersion::parse("14.5").value(), Os::macos, HostArch::arm64},
  };
  // Copies `releases` into the inputs just before evaluating, so setups replace `f.releases`. A
  // setup that wrote `f.inputs.releases` directly would be overwritten here.
  ProductActions run() {
    inputs.releases = releases;
    return product_actions(inputs);
  }
};

// Builds the expected result in member order. A null `installed` or `available` becomes
// `std::nullopt`, and any other text is parsed into a version with `v`.
ProductActions expected(S state, P action, bool enabled, std::vector<A> secondary, Reason reason,
                        const char* installed, const char* available) {
  return ProductActions{state,
                        Cta{action, enabled},
                        std::move(secondary),
                        std::move(reason),
                        installed ? std::optional(v(installed)) : std::nullopt,
                        available ? std::optional(v(available)) : std::nullopt};
}

// Overload for reasons that carry only a code, such as `R::up_to_date`. It wraps the code in
// `Reason` and forwards to the full form.
ProductActions expected(S state, P action, bool enabled, std::vector<A> secondary, R code,
                        const char* installed, const char* available) {
  return expected(state, action, enabled, std::move(secondary), Reason(code), installed, available);
}

// One table row: a label printed on failure, a setup that edits the fixture, and the exact result
// wanted.
struct Case {
  const char* name;
  std::function<void(Fixture&)> setup;
  ProductActions want;
};

// Builds a new `Fixture` for each case so that one setup's edits never reach the next case. On a
// mismatch it prints the case name and both results as ordered JSON, so the differing member is
// easy to spot.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Fixture fixture;
    c.setup(fixture);
    const ProductActions got = fixture.run();
    nlohmann::ordered_json got_json = got;
    nlohmann::ordered_json want_json = c.want;
    EXPECT_EQ(got, c.want) << c.name << "\n got: " << got_json.dump()
                           << "\nwant: " << want_json.dump();
  }
}

// Shorthands for the setups.
auto with(std::function<void(ProductActionInputs&)> change) {
  // Adapts an edit of the inputs alone into a fixture setup. `change` is captured by value, so the
  // returned lambda can outlive the argument.
  return [change](Fixture& f) { change(f.inputs); };
}

TEST(Compatibility, DecidesFromTheProductsReleases) {
  const auto mac_host = [](const char* os_version) {
    return target::HostTarget{OsVersion::parse(os_version).value(), Os::macos, HostArch::arm64};
  };
  const auto unavailable = [](Reason reason) { return Decision{decision::Unavailable{reason}}; };
  // The rows show the decision rules. A bundle ignores its releases. When beta is not allowed, the
  // reason comes from the newest stable release. For example, in "newest stable names the
  // obstacle" 2.0.0 is Windows-only, so the reason is no_build_for_os(macos) rather than the arm64
  // gap in 1.0.0. When beta is allowed, 3.0.0-rc.1 becomes the newest and reports the architecture
  // instead. With equal versions, the first one listed decides. Two identical matching builds
  // count as ambiguous.
  const struct {
    const char* name;
    std::vector<ReleaseManifest> releases;
    bool allow_beta;
    ProductKind kind;
    Decision want;
  } cases[] = {
      {"bundle ignores releases", {}, false, ProductKind::bundle, Decision{decision::Bundle{}}},
      {"newest installable",
       {release("1.0.0", {kMacArm}), release("1.1.0", {kMacArm})},
       false,
       ProductKind::plugin,
       Decision{decision::Available{v("1.1.0")}}},
      {"no releases of its own",
       {release("1.0.0", {kMacArm}, Channel::stable, "other")},
       false,
       ProductKind::plugin,
       unavailable(Reason(R::no_releases))},
      {"only beta releases",
       {release("1.0.0-beta.1", {kWindows}, Channel::beta)},
       false,
       ProductKind::plugin,
       unavailable(Reason(R::beta_only))},
      {"installable only as beta",
       {release("1.0.0", {kWindows}), release("2.0.0-beta.1", {kMacArm}, Channel::beta)},
       false,
       ProductKind::plugin,
       unavailable(Reason(R::beta_only))},
      {"newest stable names the obstacle",
       {release("1.0.0", {build(Os::macos, Arch::x64)}), release("2.0.0", {kWindows}),
        release("3.0.0", {kWindows}, Channel::beta)},
       false,
       ProductKind::plugin,
       unavailable(Reason::no_build_for_os(Os::macos))},
      {"with beta the newest of all names it",
       {release("2.0.0", {kWindows}),
        release("3.0.0-rc.1", {build(Os::macos, Arch::x64)}, Channel::beta)},
       true,
       ProductKind::plugin,
       unavailable(Reason::architecture_not_supported(HostArch::arm64))},
      {"first of equal versions",
       {release("2.0.0", {kWindows}), release("2.0.0", {build(Os::macos, Arch::x64)})},
       false,
       ProductKind::plugin,
       unavailable(Reason::no_build_for_os(Os::macos))},
      {"os too old keeps the text",
       {release("1.0.0", {build(Os::macos, Arch::arm64, "15.0")})},
       false,
       ProductKind::plugin,
       unavailable(Reason::os_too_old("15.0"))},
      {"ambiguous builds",
       {release("1.0.0", {kMacArm, kMacArm})},
       false,
       ProductKind::standalone,
       unavailable(Reason(R::ambiguous_artifacts))},
  };
  for (const auto& c : cases) {
    // Designated initializers must follow the member order of `ProductActionInputs`, so `kind` and
    // `allow_beta` come after `host`.
    const ProductActionInputs inputs{.product_id = "aurora",
                                     .releases = c.releases,
                                     .installed = std::nullopt,
                                     .host = mac_host("14.5"),
                                     .kind = c.kind,
                                     .allow_beta = c.allow_beta};
    const Decision decision = compatibility(inputs);
    EXPECT_EQ(decision, c.want) << c.name;
    // Checks that `incompatibility()` returns a value exactly when the decision is `Unavailable`,
    // and is empty for `Available` and `Bundle`.
    EXPECT_EQ(decision.incompatibility().has_value(),
              std::holds_alternative<decision::Unavailable>(c.want.outcome))
        << c.name;
  }
}

TEST(ProductActions, ListingGateWinsOverEverything) {
  std::vector<Case> cases;
  // Three hidden statuses times three entitlements gives nine cases. Each also sets a download, an
  // installed version, a site page and offline, and the result must still be the disabled
  // unavailable action with no secondary actions. Both versions are still reported.
  for (ProductStatus status :
       {ProductStatus::draft, ProductStatus::scheduled, ProductStatus::hidden}) {
    for (Entitlement entitlement :
         {Entitlement::active, Entitlement::signed_out, Entitlement::revoked}) {
      cases.push_back(
          {"unlisted", with([=](ProductActionInputs& in) {
             in.status = status;
             in.entitlement = entitlement;
             in.activity = DownloadActivity::downloading;
             in.installed = v("1.0.0");
             in.site_page = true;
             in.offline = true;
           }),
           expected(S::unavailable, P::unavailable, false, {}, R::not_listed, "1.0.0", "2.0.0")});
    }
  }
  run_cases(cases);
}

TEST(ProductActions, RevokedPendingAndOwnedBundles) {
  run_cases({
      {"revoked, installed, site page", with([](ProductActionInputs& in) {
         // A revoked license disables the primary action. Uninstall is offered only because a
         // version is installed, and view_on_site only because `site_page` is set.
         in.entitlement = Entitlement::revoked;
         in.installed = v("1.0.0");
         in.site_page = true;
       }),
       expected(S::revoked, P::license_revoked, false, {A::uninstall, A::view_on_site}, R::revoked,
                "1.0.0", "2.0.0")},
      {"revoked, not installed",
       with([](ProductActionInputs& in) { in.entitlement = Entitlement::revoked; }),
       expected(S::revoked, P::license_revoked, false, {}, R::revoked, nullptr, "2.0.0")},
      {"pending, installed standalone", with([](ProductActionInputs& in) {
         // A pending standalone keeps `open` as a secondary action. The plug-in case that follows
         // gets no `open` and, without a site page, has no secondary actions at all.
         in.entitlement = Entitlement::pending_verification;
         in.kind = ProductKind::standalone;
         in.installed = v("2.0.0");
         in.site_page = true;
       }),
       expected(S::pending_verification, P::pending_verification, false, {A::open, A::view_on_site},
                R::pending_verification, "2.0.0", "2.0.0")},
      {"pending, installed plug-in", with([](ProductActionInputs& in) {
         in.entitlement = Entitlement::pending_verification;
         in.installed = v("2.0.0");
       }),
       expected(S::pending_verification, P::pending_verification, false, {},
                R::pending_verification, "2.0.0", "2.0.0")},
      {"owned bundle, installed given", with([](ProductActionInputs& in) {
         // An owned bundle ignores the installed version and offline, reports neither version, and
         // keeps `view_included` enabled.
         in.entitlement = Entitlement::active;
         in.kind = ProductKind::bundle;
         in.installed = v("1.0.0");
         in.site_page = true;
         in.offline = true;
       }),
       expected(S::owned, P::view_included, true, {A::view_on_site}, R::bundle_includes_products,
                nullptr, nullptr)},
  });
}

TEST(ProductActions, OwnedProductByDownloadActivity) {
  // `site_page` is set for every activity, so each expectation ends in view_on_site. The state
  // still follows the installed relation: 1.0.0 against 2.0.0 gives updatable, and 2.0.0 against
  // 2.0.0 gives installed.
  const auto owned = [](DownloadActivity activity, const char* installed) {
    return with([=](ProductActionInputs& in) {
      in.entitlement = Entitlement::active;
      in.activity = activity;
      in.site_page = true;
      if (installed) in.installed = v(installed);
    });
  };
  using D = DownloadActivity;
  // The queued, downloading, paused and failed states offer cancel_download. Verifying and
  // installing do not, so they get only `site`.
  const std::vector<A> cancel = {A::cancel_download, A::view_on_site};
  const std::vector<A> site = {A::view_on_site};
  run_cases({
      {"queued", owned(D::queued, nullptr),
       expected(S::owned, P::queued, false, cancel, R::queued, nullptr, "2.0.0")},
      {"downloading an update", owned(D::downloading, "1.0.0"),
       expected(S::updatable, P::pause, true, cancel, R::download_in_progress, "1.0.0", "2.0.0")},
      {"paused", owned(D::paused, nullptr),
       expected(S::owned, P::resume, true, cancel, R::download_paused, nullptr, "2.0.0")},
      {"verifying", owned(D::verifying, nullptr),
       expected(S::owned, P::verifying, false, site, R::verifying, nullptr, "2.0.0")},
      {"installing over the same version", owned(D::installing, "2.0.0"),
       expected(S::installed, P::installing, false, site, R::installing, "2.0.0", "2.0.0")},
      {"failed", owned(D::failed, nullptr),
       expected(S::owned, P::retry, true, cancel, R::download_failed, nullptr, "2.0.0")},
      {"paused while no build is left",
       [](Fixture& f) {
         // With no build left, the state becomes not_compatible and resume is disabled, but the
         // reason stays the download one. `site_page` is left false, so cancel_download is the
         // only secondary action.
         f.releases = {release("2.0.0", {kWindows})};
         f.inputs.entitlement = Entitlement::active;
         f.inputs.activity = D::paused;
       },
       expected(S::not_compatible, P::resume, false, {A::cancel_download}, R::download_paused,
                nullptr, nullptr)},
      {"failed while no build is left",
       [](Fixture& f) {
         // Empty releases behave like a Windows-only list: retry is disabled and the download
         // reason is kept.
         f.releases = {};
         f.inputs.entitlement = Entitlement::active;
         f.inputs.activity = D::failed;
       },
       expected(S::not_compatible, P::retry, false, {A::cancel_download}, R::download_failed,
                nullptr, nullptr)},
  });
}

TEST(ProductActions, OwnedProductWithoutActivityByInstalledRelation) {
  // `site_page` stays false, so none of these cases list view_on_site. `windows_only` below sets
  // it.
  const auto owned = [](ProductKind kind, const char* installed) {
    return with([=](ProductActionInputs& in) {
      in.entitlement = Entitlement::active;
      in.kind = kind;
      if (installed) in.installed = v(installed);
    });
  };
  // Replaces the releases with one Windows build, so nothing is installable and the available
  // version is null.
  const auto windows_only = [](ProductKind kind, const char* installed) {
    return [=](Fixture& f) {
      f.releases = {release("2.0.0", {kWindows})};
      f.inputs.entitlement = Entitlement::active;
      f.inputs.kind = kind;
      f.inputs.site_page = true;
      if (installed) f.inputs.installed = v(installed);
    };
  };
  // `K` is the plug-in kind and `app` the standalone kind. Plug-ins show a disabled `installed`
  // action where applications show an enabled `open`, and an updatable application also lists
  // `open` among its secondary actions.
  const auto K = ProductKind::plugin;
  const auto app = ProductKind::standalone;
  // In "installed is newer", 3.0.0-beta.1 ranks above 2.0.0 despite being a pre-release, so the
  // reason is installed_is_newer, not update_available.
  run_cases({
      {"ready to install", owned(K, nullptr),
       expected(S::owned, P::install, true, {}, R::ready_to_install, nullptr, "2.0.0")},
      {"not compatible", windows_only(K, nullptr),
       expected(S::not_compatible, P::not_compatible, false, {A::view_on_site},
                Reason::no_build_for_os(Os::macos), nullptr, nullptr)},
      {"up to date plug-in", owned(K, "2.0.0"),
       expected(S::installed, P::installed, false, {A::uninstall}, R::up_to_date, "2.0.0",
                "2.0.0")},
      {"up to date application", owned(app, "2.0.0"),
       expected(S::installed, P::open, true, {A::uninstall}, R::up_to_date, "2.0.0", "2.0.0")},
      {"update available", owned(K, "1.0.0"),
       expected(S::updatable, P::update, true, {A::uninstall}, R::update_available, "1.0.0",
                "2.0.0")},
      {"update available application", owned(app, "1.0.0"),
       expected(S::updatable, P::update, true, {A::open, A::uninstall}, R::update_available,
                "1.0.0", "2.0.0")},
      {"installed is newer", owned(app, "3.0.0-beta.1"),
       expected(S::installed, P::open, true, {A::uninstall}, R::installed_is_newer, "3.0.0-beta.1",
                "2.0.0")},
      {"installed, nothing available", windows_only(app, "1.0.0"),
       expected(S::installed, P::open, true, {A::uninstall, A::view_on_site},
                Reason::no_build_for_os(Os::macos), "1.0.0", nullptr)},
      {"installed plug-in, nothing available", windows_only(K, "1.0.0"),
       expected(S::installed, P::installed, false, {A::uninstall, A::view_on_site},
                Reason::no_build_for_os(Os::macos), "1.0.0", nullptr)},
  });
}

TEST(ProductActions, NotOwnedSignedOutOrAccountUnavailable) {
  // Defaults give a plug-in that is not installed. Across these rows, whenever the primary action
  // is buy_on_site, view_on_site is absent from the secondary actions even when a site page
  // exists.
  const auto inputs = [](Entitlement entitlement, Access access, bool site_page,
                         const char* installed = nullptr, ProductKind kind = ProductKind::plugin) {
    return with([=](ProductActionInputs& in) {
      in.entitlement = entitlement;
      in.access = access;
      in.site_page = site_page;
      in.kind = kind;
      if (installed) in.installed = v(installed);
    });
  };
  using E = Entitlement;
  // Without a site page, buy_on_site is disabled and the reason becomes no_site_page. An installed
  // older application that is not owned still shows updatable with `open` and `uninstall`.
  run_cases({
      {"free, signed out, site page", inputs(E::signed_out, Access::free, true),
       expected(S::ownership_unknown, P::sign_in, true, {A::view_on_site}, R::signed_out, nullptr,
                "2.0.0")},
      {"free, not claimed", inputs(E::not_owned, Access::free, false),
       expected(S::not_owned, P::claim_free, true, {}, R::not_claimed, nullptr, "2.0.0")},
      {"paid, signed out, site page, installed plug-in",
       inputs(E::signed_out, Access::paid, true, "2.0.0"),
       expected(S::installed, P::buy_on_site, true, {A::sign_in, A::uninstall}, R::signed_out,
                "2.0.0", "2.0.0")},
      {"paid, signed out, no site page, installed plug-in",
       inputs(E::signed_out, Access::paid, false, "2.0.0"),
       expected(S::installed, P::buy_on_site, false, {A::sign_in, A::uninstall}, R::no_site_page,
                "2.0.0", "2.0.0")},
      {"paid, not owned, site page", inputs(E::not_owned, Access::paid, true),
       expected(S::not_owned, P::buy_on_site, true, {}, R::not_owned, nullptr, "2.0.0")},
      {"paid, not owned, older application installed",
       inputs(E::not_owned, Access::paid, true, "1.0.0", ProductKind::standalone),
       expected(S::updatable, P::buy_on_site, true, {A::open, A::uninstall}, R::not_owned, "1.0.0",
                "2.0.0")},
      {"account unavailable", inputs(E::account_unavailable, Access::free, true),
       expected(S::ownership_unknown, P::account_unavailable, false, {A::view_on_site},
                R::account_unavailable, nullptr, "2.0.0")},
      {"not owned bundle", inputs(E::not_owned, Access::paid, true, "1.0.0", ProductKind::bundle),
       expected(S::not_owned, P::buy_on_site, true, {}, R::not_owned, nullptr, nullptr)},
      {"signed out, not compatible",
       [](Fixture& f) {
         // Host 14.5 is below the required "15", so the reason is os_too_old with the text exactly
         // as given. Signing in is still offered.
         f.releases = {release("1.0.0", {build(Os::macos, Arch::arm64, "15")})};
         f.inputs.entitlement = E::signed_out;
         f.inputs.site_page = true;
       },
       expected(S::not_compatible, P::not_compatible, false, {A::sign_in, A::view_on_site},
                Reason::os_too_old("15"), nullptr, nullptr)},
      {"installed, not compatible, account unavailable",
       [](Fixture& f) {
         // The installed version keeps the state at installed, and the account reason takes
         // precedence over the compatibility one. The available version stays null.
         f.releases = {release("1.0.0", {kWindows})};
         f.inputs.entitlement = E::account_unavailable;
         f.inputs.installed = v("1.0.0");
       },
       expected(S::installed, P::account_unavailable, false, {A::uninstall}, R::account_unavailable,
                "1.0.0", nullptr)},
  });
}

TEST(ProductActions, ArchivedProducts) {
  // Every archived setup has a site page, which is why view_on_site appears in the cases that
  // offer secondary actions.
  const auto archived = [](Entitlement entitlement, const char* installed,
                           ProductKind kind = ProductKind::plugin) {
    return with([=](ProductActionInputs& in) {
      in.status = ProductStatus::archived;
      in.entitlement = entitlement;
      in.kind = kind;
      in.site_page = true;
      if (installed) in.installed = v(installed);
    });
  };
  using E = Entitlement;
  // An owned archived product is handled as if published. For the other entitlements, the reason
  // is `archived`, and an installed application can still be opened.
  run_cases({
      {"owned behaves like published", archived(E::active, "1.0.0"),
       expected(S::updatable, P::update, true, {A::uninstall, A::view_on_site}, R::update_available,
                "1.0.0", "2.0.0")},
      {"not owned, not installed", archived(E::not_owned, nullptr),
       expected(S::unavailable, P::unavailable, false, {A::view_on_site}, R::archived, nullptr,
                "2.0.0")},
      {"signed out, installed application",
       archived(E::signed_out, "2.0.0", ProductKind::standalone),
       expected(S::installed, P::open, true, {A::sign_in, A::uninstall, A::view_on_site},
                R::archived, "2.0.0", "2.0.0")},
      {"account unavailable, installed plug-in", archived(E::account_unavailable, "2.0.0"),
       expected(S::installed, P::installed, false, {A::uninstall, A::view_on_site}, R::archived,
                "2.0.0", "2.0.0")},
      {"not owned bundle", archived(E::not_owned, nullptr, ProductKind::bundle),
       expected(S::unavailable, P::unavailable, false, {A::view_on_site}, R::archived, nullptr,
                nullptr)},
      {"not owned, no build",
       [](Fixture& f) {
         // No build and no site page: the state is not_compatible, but the primary action stays
         // `unavailable` with the archived reason and no secondary actions.
         f.releases = {release("1.0.0", {kWindows})};
         f.inputs.status = ProductStatus::archived;
         f.inputs.entitlement = E::not_owned;
       },
       expected(S::not_compatible, P::unavailable, false, {}, R::archived, nullptr, nullptr)},
  });
}

TEST(ProductActions, OfflineDisablesWhatNeedsTheService) {
  // Defaults give a paid plug-in with a site page and no download, so every case starts offline
  // with view_on_site available.
  const auto offline = [](Entitlement entitlement, const char* installed,
                          DownloadActivity activity = DownloadActivity::none,
                          ProductKind kind = ProductKind::plugin, Access access = Access::paid,
                          bool site_page = true) {
    return with([=](ProductActionInputs& in) {
      in.offline = true;
      in.entitlement = entitlement;
      in.activity = activity;
      in.kind = kind;
      in.access = access;
      in.site_page = site_page;
      if (installed) in.installed = v(installed);
    });
  };
  using E = Entitlement;
  using D = DownloadActivity;
  const std::vector<A> site = {A::view_on_site};
  // Actions that need the service (install, update, resume, retry, sign in, claim, buy) are
  // disabled and report `offline`. A reason that already disables the action, such as no_site_page
  // or a download with no build, is kept instead.
  run_cases({
      {"install", offline(E::active, nullptr),
       expected(S::owned, P::install, false, site, R::offline, nullptr, "2.0.0")},
      {"update", offline(E::active, "1.0.0"),
       expected(S::updatable, P::update, false, {A::uninstall, A::view_on_site}, R::offline,
                "1.0.0", "2.0.0")},
      {"resume", offline(E::active, nullptr, D::paused),
       expected(S::owned, P::resume, false, {A::cancel_download, A::view_on_site}, R::offline,
                nullptr, "2.0.0")},
      {"retry", offline(E::active, nullptr, D::failed),
       expected(S::owned, P::retry, false, {A::cancel_download, A::view_on_site}, R::offline,
                nullptr, "2.0.0")},
      {"sign in", offline(E::signed_out, nullptr, D::none, ProductKind::plugin, Access::free),
       expected(S::ownership_unknown, P::sign_in, false, site, R::offline, nullptr, "2.0.0")},
      {"claim", offline(E::not_owned, nullptr, D::none, ProductKind::plugin, Access::free),
       expected(S::not_owned, P::claim_free, false, site, R::offline, nullptr, "2.0.0")},
      {"buy", offline(E::not_owned, nullptr),
       expected(S::not_owned, P::buy_on_site, false, {}, R::offline, nullptr, "2.0.0")},
      {"buy without site page keeps its reason",
       offline(E::not_owned, nullptr, D::none, ProductKind::plugin, Access::paid, false),
       expected(S::not_owned, P::buy_on_site, false, {}, R::no_site_page, nullptr, "2.0.0")},
      {"resume without a build keeps its reason",
       [](Fixture& f) {
         // Fixture `site_page` stays false here, so only cancel_download remains.
         f.releases = {};
         f.inputs.offline = true;
         f.inputs.entitlement = E::active;
         f.inputs.activity = D::paused;
       },
       expected(S::not_compatible, P::resume, false, {A::cancel_download}, R::download_paused,
                nullptr, nullptr)},
      {"pause stays", offline(E::active, nullptr, D::downloading),
       expected(S::owned, P::pause, true, {A::cancel_download, A::view_on_site},
                R::download_in_progress, nullptr, "2.0.0")},
      {"open stays", offline(E::active, "2.0.0", D::none, ProductKind::standalone),
       expected(S::installed, P::open, true, {A::uninstall, A::view_on_site}, R::up_to_date,
                "2.0.0", "2.0.0")},
  });
}

TEST(ProductActions, BetaReleasesFollowTheChannel) {
  // The only release is a beta build for this host: it is not_compatible with reason beta_only
  // unless `allow_beta` is set, and then it becomes the available version.
  const auto beta_only = [](bool allow_beta) {
    return [=](Fixture& f) {
      f.releases = {release("1.0.0-beta.1", {kMacArm}, Channel::beta)};
      f.inputs.entitlement = Entitlement::active;
      f.inputs.allow_beta = allow_beta;
    };
  };
  run_cases({
      {"beta not allowed", beta_only(false),
       expected(S::not_compatible, P::not_compatible, false, {}, R::beta_only, nullptr, nullptr)},
      {"beta allowed", beta_only(true),
       expected(S::owned, P::install, true, {}, R::ready_to_install, nullptr, "1.0.0-beta.1")},
  });
}

TEST(ProductActionsJson, MembersInDeclaredOrder) {
  const ProductActions actions =
      expected(S::not_compatible, P::not_compatible, false, {A::sign_in, A::view_on_site},
               Reason::os_too_old("13.0"), nullptr, "1.2.0-rc.1");
  // Members serialize in declaration order. A missing version is written as null, and the extra
  // member of a reason depends on its code: `required` for os_too_old, `os` for no_build_for_os
  // and `arch` for architecture_not_supported.
  EXPECT_EQ(
      nlohmann::ordered_json(actions).dump(),
      R"({"state":"not_compatible","primary":{"action":"not_compatible","enabled":false},)"
      R"("secondary":["sign_in","view_on_site"],"reason":{"code":"os_too_old","required":"13.0"},)"
      R"("installed_version":null,"available_version":"1.2.0-rc.1"})");
  EXPECT_EQ(nlohmann::ordered_json(Reason::no_build_for_os(Os::macos)).dump(),
            R"({"code":"no_build_for_os","os":"macos"})");
  EXPECT_EQ(nlohmann::ordered_json(Reason::architecture_not_supported(HostArch::x64)).dump(),
            R"({"code":"architecture_not_supported","arch":"x64"})");
  EXPECT_EQ(nlohmann::ordered_json(Reason(R::up_to_date)).dump(), R"({"code":"up_to_date"})");
}

TEST(EntitlementJson, ReadsTheSixTexts) {
  EXPECT_EQ(entitlement_from_json("pending_verification"), Entitlement::pending_verification);
  // Besides a bare string, an object keyed by the variant name with a null value is also accepted.
  EXPECT_EQ(entitlement_from_json(nlohmann::json{{"revoked", nullptr}}), Entitlement::revoked);
  EXPECT_EQ(entitlement_from_json_text(R"("account_unavailable")"),
            Entitlement::account_unavailable);
  const std::string list =
      "one of `signed_out`, `not_owned`, `active`, `revoked`, `pending_verification`, "
      "`account_unavailable`";
  // An unknown name and a non-string value produce different messages, but both end with the same
  // list of the six names.
  EXPECT_EQ(entitlement_from_json("owned").error().message,
            "unknown variant `owned`, expected " + list);
  EXPECT_EQ(entitlement_from_json(2).error().message,
            "invalid type: integer `2`, expected variant identifier " + list);
  // The text form parses JSON, so an unquoted name is not a valid string and is rejected.
  EXPECT_FALSE(entitlement_from_json_text("active"));
  EXPECT_EQ(nlohmann::json(Entitlement::not_owned).dump(), R"("not_owned")");
}

}  // namespace
}  // namespace dunverra_core::actions
