#include "dunverra/cloud/account.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "dunverra/standin/browser.hpp"
#include "dunverra/standin/cloud.hpp"
#include "dunverra/standin/signin.hpp"
#include "dunverra/testing/fifo.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_cloud::account {
namespace {

using dunverra_testing::read_file;
using dunverra_testing::write_file;

namespace http = dunverra_testing::http_server;
namespace platform = dunverra_core::platform;
using dunverra_standin::browser::StandinBrowser;
using dunverra_standin::cloud::CloudStandin;
using dunverra_standin::signin::Identity;
using dunverra_standin::signin::SigninStandin;
using ::testing::HasSubstr;
using Kind = AccountError::Kind;
using namespace std::chrono_literals;

// The default identity, set on the site and in the library by every `World`.
const Identity kAlice{"6f1c1e2a-3b4d-4c5e-8f60-718293a4b5c6", "alice@example.com"};
// A second identity, used to switch accounts on sign-in and to answer a refresh for a different
// account.
const Identity kBob{"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "bob@example.com"};

// Builds a library answer with one held item for the given identity. The id and email are spliced
// in raw, so they must not need JSON escaping.
std::string library_json(const Identity& who) {
  return R"({"schema_version":1,"account":{"id":")" + who.account_id + R"(","email":")" +
         who.email +
         R"(","email_verified":true},"items":[{"product_id":"halo-verb","site_product_slug":)"
         R"("halo-verb","state":"active","source":"purchase","held":true}],)"
         R"("checked_at":"2024-05-01T10:00:00Z"})";
}

// While alive, a plain file stands where the data folder was, so that no
// file can be created in it (not even by root); the folder is kept aside
// and put back afterwards.
class DataFolderAway {
 public:
  // Precondition: the folder exists and the ".aside" path does not. The folder is renamed first,
  // and only then is the empty file written at its old path.
  explicit DataFolderAway(std::filesystem::path folder)
      : folder_(std::move(folder)), aside_(folder_.string() + ".aside") {
    std::filesystem::rename(folder_, aside_);
    write_file(folder_, "");
  }
  // The placeholder file is removed before renaming back, since a directory cannot be renamed over
  // an existing file.
  ~DataFolderAway() {
    std::filesystem::remove(folder_);
    std::filesystem::rename(aside_, folder_);
  }
  // Not copyable, so the restore in the destructor runs exactly once.
  DataFolderAway(const DataFolderAway&) = delete;
  DataFolderAway& operator=(const DataFolderAway&) = delete;

 private:
  std::filesystem::path folder_;
  std::filesystem::path aside_;
};

// Seals by prefixing a marker, so a test can read and forge sealed files.
// `failing` makes it answer as a keyring that cannot be reached; `throwing`
// as a broken implementation.
class MarkerStore : public platform::UserSecretStore {
 public:
  static constexpr std::string_view kMarker = "SEALED:";
  // Atomic because account calls may run on another thread, as in the test that signs in through
  // `std::async`.
  std::atomic<bool> failing{false};
  std::atomic<bool> throwing{false};

  static std::string seal(std::string_view plain) {
    return std::string(kMarker) + std::string(plain);
  }

  // `throwing` is checked before `failing`. Only sealing can throw; unsealing never does.
  tl::expected<platform::Bytes, platform::PlatformError> protect(
      std::span<const std::uint8_t> data) override {
    if (throwing) throw std::runtime_error("broken store");
    if (failing) return tl::unexpected(platform::PlatformError::failed("Keychain read", "locked"));
    const std::string sealed = seal({reinterpret_cast<const char*>(data.data()), data.size()});
    return platform::Bytes(sealed.begin(), sealed.end());
  }
  tl::expected<platform::Bytes, platform::PlatformError> unprotect(
      std::span<const std::uint8_t> sealed) override {
    // Data without the marker is answered as a failed authentication, which is how a forged or
    // unsealed file looks to the account.
    if (failing) return tl::unexpected(platform::PlatformError::failed("Keychain read", "locked"));
    const std::string_view text(reinterpret_cast<const char*>(sealed.data()), sealed.size());
    if (!text.starts_with(kMarker)) {
      return tl::unexpected(
          platform::PlatformError::failed("open sealed data", "authentication failed"));
    }
    return platform::Bytes(text.begin() + kMarker.size(), text.end());
  }
};

// The sign-in site, the cloud and a browser on loopback, a data folder, a
// settable clock and a marker store.
struct World {
  SigninStandin site;
  CloudStandin cloud;
  dunverra_testing::TempDir data;
  std::shared_ptr<StandinBrowser> browser;
  std::shared_ptr<MarkerStore> store = std::make_shared<MarkerStore>();
  // Seconds, starting at 1'700'000'000. The shared pointer keeps the clock alive inside the lambda
  // given to each account, and lets a test move time for all of them.
  std::shared_ptr<std::atomic<std::uint64_t>> clock =
      std::make_shared<std::atomic<std::uint64_t>>(1'700'000'000);

  explicit World(bool hold_browser = false)
      : browser(std::make_shared<StandinBrowser>(hold_browser)) {
    site.set_identity(kAlice);
    cloud.set_library("", library_json(kAlice));
  }

  std::filesystem::path file() const { return data.path() / "account.bin"; }

  // Each call makes a new `ApiClient` and account that read the same account file, which is how
  // the tests restart the program.
  std::shared_ptr<CustomerAccount> open() {
    auto api = client::ApiClient::create(cloud.base_url());
    EXPECT_TRUE(api);
    auto account = CustomerAccount::open({site.base_url(), {0}}, std::move(*api), browser, store,
                                         data.path(), [clock = clock] { return clock->load(); });
    EXPECT_TRUE(account) << account.error().message();
    return std::move(*account);
  }

  // `nullopt` when the file does not start with the marker, for example when it was written
  // unsealed.
  std::optional<Stored> stored() const {
    const std::string sealed = read_file(file());
    if (!sealed.starts_with(MarkerStore::kMarker)) return std::nullopt;
    return read_stored(std::string_view(sealed).substr(MarkerStore::kMarker.size()));
  }

  // The code exchange at sign-in counts as one request here, and each refresh adds one.
  std::size_t token_requests() const { return site.requests_to("/api/desktop/v1/token"); }
};

AccountStatus signed_in(const Identity& who) {
  return {AccountStatus::SignedIn{who.account_id, who.email}};
}
const AccountStatus kSignedOut{AccountStatus::SignedOut{}};
const AccountStatus kExpired{AccountStatus::Expired{}};

// A single browser page is shown, the sealed record holds the refresh token, id and email, and
// only one token request is made. The first library call uses the access token from sign-in as its
// Bearer token without refreshing.
TEST(CustomerAccountSignIn, RunsTheWholeBrowserFlowOverLoopbackAndSealsTheSession) {
  World world;
  const auto account = world.open();
  EXPECT_EQ(account->status(), kSignedOut);

  EXPECT_EQ(account->sign_in(), signed_in(kAlice));
  const auto pages = world.browser->pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_THAT(pages[0], HasSubstr("<h1>Accesso completato</h1>"));
  EXPECT_EQ(world.stored(), (Stored{world.site.refresh_token(), kAlice.account_id, kAlice.email}));
  EXPECT_EQ(world.token_requests(), 1u);

  const auto library = account->library();
  ASSERT_TRUE(library) << library.error().message();
  EXPECT_EQ(library->items.at(0).product_id.text(), "halo-verb");
  EXPECT_EQ(world.cloud.requests().back().header("authorization"),
            "Bearer " + world.site.access_token());
  EXPECT_EQ(world.token_requests(), 1u);  // the fresh access token was used as it was
  EXPECT_EQ(account->access_token(), world.site.access_token());
}

// A denied consent yields the `Denied` sign-in error, leaves the status signed out and creates no
// account file.
TEST(CustomerAccountSignIn, ADeniedSignInChangesNothing) {
  World world;
  const auto account = world.open();
  world.site.deny_next();
  EXPECT_EQ(account->sign_in(), tl::unexpected(AccountError::sign_in(
                                    oauth::OAuthError::of(oauth::OAuthError::Kind::Denied))));
  EXPECT_THAT(world.browser->pages().at(0), HasSubstr("<h1>Accesso annullato</h1>"));
  EXPECT_EQ(account->status(), kSignedOut);
  EXPECT_FALSE(std::filesystem::exists(world.file()));
}

// While the first sign-in waits in the held browser, a second one fails at once. Status and
// library still answer, which shows the session lock is not held during the browser wait, and the
// browser opens only once.
TEST(CustomerAccountSignIn, ASecondSignInFailsAtOnceWhileTheFirstWaitsForTheBrowser) {
  World world(/*hold_browser=*/true);
  const auto account = world.open();
  auto first = std::async(std::launch::async, [&] { return account->sign_in(); });
  world.browser->wait_opened(1);
  EXPECT_EQ(account->sign_in(), tl::unexpected(AccountError::of(Kind::SignInInProgress)));
  // The session lock is free meanwhile.
  EXPECT_EQ(account->status(), kSignedOut);
  EXPECT_EQ(account->library(), tl::unexpected(AccountError::of(Kind::NotSignedIn)));
  world.browser->release();
  EXPECT_EQ(first.get(), signed_in(kAlice));
  EXPECT_EQ(world.browser->opened().size(), 1u);
}

// Signing in as the second identity replaces the stored account id.
TEST(CustomerAccountSignIn, AnotherAccountReplacesTheSignedInOne) {
  World world;
  const auto account = world.open();
  ASSERT_TRUE(account->sign_in());
  world.site.set_identity(kBob);
  EXPECT_EQ(account->sign_in(), signed_in(kBob));
  EXPECT_EQ(world.stored()->account_id, kBob.account_id);
}

// With a plain file in place of the folder, saving fails with the system's "Not a directory" text.
// The first identity stays signed in, the old file is unchanged, and the folder holds only that
// file, with no leftover.
TEST(CustomerAccountSignIn, AFileThatCannotBeWrittenEndsItAndKeepsTheSessionAndFile) {
  World world;
  const auto account = world.open();
  ASSERT_TRUE(account->sign_in());
  const std::string before = read_file(world.file());
  world.site.set_identity(kBob);
  {
    DataFolderAway away(world.data.path());
    const auto failed = account->sign_in();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Kind::LocalStorage);
    EXPECT_EQ(failed.error().message(), "local storage: Not a directory");
  }
  EXPECT_EQ(account->status(), signed_in(kAlice));
  EXPECT_EQ(read_file(world.file()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(world.data.path()), {}), 1);
}

// On reopen, the status comes from the file with no request. The first library call refreshes (two
// token requests in all), the site revokes the rotated-out refresh token, and the file gets the
// new one.
TEST(CustomerAccountOpen, ResumesASealedSessionWithoutARequestAndRefreshesOnFirstUse) {
  World world;
  ASSERT_TRUE(world.open()->sign_in());
  const std::string first_refresh = world.site.refresh_token();
  const std::size_t requests = world.site.requests().size();

  const auto restarted = world.open();
  EXPECT_EQ(restarted->status(), signed_in(kAlice));
  EXPECT_EQ(world.site.requests().size(), requests);
  ASSERT_TRUE(restarted->library());
  EXPECT_EQ(world.token_requests(), 2u);
  EXPECT_TRUE(world.site.revoked(first_refresh));
  EXPECT_EQ(world.stored()->refresh_token, world.site.refresh_token());
}

// `kept` means the file still exists afterwards. Unknown extra keys are accepted and a missing
// email is allowed. Any other version, an empty refresh token, a duplicate key, a missing id,
// truncation, trailing bytes and an unsealed file all sign out and delete the file. A store that
// fails now, or a file over `kAccountFileLimit`, signs out but keeps the file. No case makes a
// request to the site.
TEST(CustomerAccountOpen, DeletesABadFileButKeepsOneTheStoreCannotOpenNow) {
  const std::string valid = R"({"v":1,"refresh_token":"drt_x","account_id":"a","email":"e@x"})";
  struct Case {
    std::string name;
    std::string file;
    bool store_fails;
    AccountStatus status;
    bool kept;
  };
  const AccountStatus alice_like{AccountStatus::SignedIn{"a", "e@x"}};
  const Case cases[] = {
      {"valid", MarkerStore::seal(valid), false, alice_like, true},
      {"extra key",
       MarkerStore::seal(
           R"({"v":1,"x":[1],"refresh_token":"drt_x","account_id":"a","email":"e@x"})"),
       false, alice_like, true},
      {"no email", MarkerStore::seal(R"({"v":1,"refresh_token":"drt_x","account_id":"a"})"), false,
       AccountStatus{AccountStatus::SignedIn{"a", std::nullopt}}, true},
      {"version 2", MarkerStore::seal(R"({"v":2,"refresh_token":"drt_x","account_id":"a"})"), false,
       kSignedOut, false},
      {"empty refresh token", MarkerStore::seal(R"({"v":1,"refresh_token":"","account_id":"a"})"),
       false, kSignedOut, false},
      {"key twice", MarkerStore::seal(R"({"v":1,"v":1,"refresh_token":"drt_x","account_id":"a"})"),
       false, kSignedOut, false},
      {"no account id", MarkerStore::seal(R"({"v":1,"refresh_token":"drt_x"})"), false, kSignedOut,
       false},
      {"truncated", MarkerStore::seal(valid.substr(0, 20)), false, kSignedOut, false},
      {"NUL and garbage after the record", MarkerStore::seal(valid + std::string(1, '\0') + "}x"),
       false, kSignedOut, false},
      {"never sealed", valid, false, kSignedOut, false},
      {"store unavailable", MarkerStore::seal(valid), true, kSignedOut, true},
      // Unreadable: larger than the bound (valid JSON padded with white space).
      {"too large", MarkerStore::seal(valid + std::string(kAccountFileLimit, ' ')), false,
       kSignedOut, true},
  };
  // Each case gets a fresh `World`, so no file or store flag carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    write_file(world.file(), c.file);
    // Set before opening, so the unsealing at open is the call that fails.
    world.store->failing = c.store_fails;
    EXPECT_EQ(world.open()->status(), c.status);
    EXPECT_EQ(std::filesystem::exists(world.file()), c.kept);
    EXPECT_TRUE(world.site.requests().empty());
  }
}

// A FIFO at the file's path must not hang the open. It reads as signed out, and the FIFO is left
// in place.
TEST(CustomerAccountOpen, AFifoInPlaceOfTheFileIsUnreadableAtOnce) {
  World world;
  ASSERT_TRUE(dunverra_testing::make_fifo(world.file()));
  const auto account =
      dunverra_testing::without_blocking_on(world.file(), [&] { return world.open(); });
  EXPECT_EQ(account->status(), kSignedOut);
  EXPECT_TRUE(std::filesystem::exists(world.file()));
}

// Plain http to a host that is not loopback is refused when the account is opened, and the message
// quotes the address.
TEST(CustomerAccountOpen, RefusesASiteThatIsNoApiAddress) {
  World world;
  auto api = client::ApiClient::create(world.cloud.base_url());
  const auto account = CustomerAccount::open({"http://example.com", {0}}, *api, world.browser,
                                             world.store, world.data.path());
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error().message(),
            "sign-in: the sign-in service answered something unexpected: the API address must be "
            "https, or http on the loopback interface: http://example.com");
}

// Keys are written in the order v, refresh_token, account_id, email, and a missing email is
// written as null. Reading the result gives back the same record.
TEST(StoredRecord, IsWrittenCompactlyInItsKeyOrder) {
  EXPECT_EQ(write_stored({"drt_r", "a-1", std::nullopt}),
            R"({"v":1,"refresh_token":"drt_r","account_id":"a-1","email":null})");
  EXPECT_EQ(read_stored(write_stored({"drt_r", "a-1", "x@y"})), (Stored{"drt_r", "a-1", "x@y"}));
}

// The margin is 60 seconds. With `expires_in` 3600, at 3539 seconds after sign-in the token is
// reused; at 3540, where 60 seconds remain, it is refreshed. `signed_in_at` is read before
// `sign_in`, which does not move the clock.
TEST(CustomerAccountRefresh, ReusesATokenOnlyWhileItLastsMoreThanTheMargin) {
  World world;
  world.site.set_expires_in(3600);
  const auto account = world.open();
  const std::uint64_t signed_in_at = world.clock->load();
  ASSERT_TRUE(account->sign_in());

  *world.clock = signed_in_at + 3600 - 61;
  EXPECT_TRUE(account->access_token());
  EXPECT_EQ(world.token_requests(), 1u);
  *world.clock = signed_in_at + 3600 - 60;
  const auto refreshed = account->access_token();
  EXPECT_EQ(refreshed, world.site.access_token());
  EXPECT_EQ(world.token_requests(), 2u);
}

TEST(CustomerAccountRefresh, EachRefreshOutcomeLeavesTheSessionAsItShould) {
  // A JSON error body answered with the given HTTP status.
  const auto refusal = [](int status) { return http::Response::json(status, R"({"error":"x"})"); };
  struct Case {
    std::string name;
    std::vector<http::Response> answers;
    std::optional<AccountError> error;  // none: the library comes back
    std::size_t refreshes;
    AccountStatus status;
    bool file_kept;
  };
  // Two 503 answers exhaust both refresh attempts of one call: the call fails `Offline` and the
  // session is kept. After a single 503, the second attempt succeeds. A 400 or 401, or a token
  // answer for another account, ends the session as `Expired` and deletes the file. An answer that
  // cannot be read fails as a sign-in error but keeps the session.
  const Case cases[] = {
      {"unreachable twice",
       {refusal(503), refusal(503)},
       AccountError::with(Kind::Offline, "HTTP 503"),
       2,
       signed_in(kAlice),
       true},
      {"unreachable once", {refusal(503)}, std::nullopt, 2, signed_in(kAlice), true},
      {"refused 400", {refusal(400)}, AccountError::of(Kind::Expired), 1, kExpired, false},
      {"refused 401", {refusal(401)}, AccountError::of(Kind::Expired), 1, kExpired, false},
      {"another account",
       {SigninStandin::token_answer(kBob, 3600)},
       AccountError::of(Kind::Expired),
       1,
       kExpired,
       false},
      {"unreadable answer",
       {http::Response::json(200, R"({"access_token":1})")},
       AccountError::sign_in(oauth::OAuthError::unexpected("the reader's text")),
       1,
       signed_in(kAlice),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    ASSERT_TRUE(world.open()->sign_in());
    const auto account = world.open();  // restarted: the first use refreshes
    // The answers are queued in order for the next token requests.
    for (const auto& answer : c.answers) world.site.replace_next("/api/desktop/v1/token", answer);
    const auto library = account->library();
    if (c.error) {
      ASSERT_FALSE(library);
      // Only the kind is compared, since the message comes from the JSON reader.
      if (c.error->kind == Kind::SignIn) {  // the JSON reader's own text is not ours to fix
        EXPECT_EQ(library.error().oauth->kind, oauth::OAuthError::Kind::Unexpected);
      } else {
        EXPECT_EQ(library.error(), *c.error);
      }
    } else {
      EXPECT_TRUE(library) << library.error().message();
    }
    // The extra 1 is the code exchange made during sign-in.
    EXPECT_EQ(world.token_requests(), 1 + c.refreshes);
    EXPECT_EQ(account->status(), c.status);
    EXPECT_EQ(std::filesystem::exists(world.file()), c.file_kept);
  }
}

// Both attempts of the first call meet 503 and return no token, yet the session stays signed in.
// The next call tries again and succeeds: 4 requests = sign-in + 2 failed + 1.
TEST(CustomerAccountRefresh, AnOfflineRefreshIsTriedAgainByTheNextCall) {
  World world;
  ASSERT_TRUE(world.open()->sign_in());
  const auto account = world.open();
  const auto unavailable = http::Response::json(503, "{}");
  world.site.replace_next("/api/desktop/v1/token", unavailable, 2);
  EXPECT_EQ(account->access_token(), std::nullopt);
  EXPECT_EQ(account->status(), signed_in(kAlice));
  const auto retried = account->access_token();
  EXPECT_EQ(retried, world.site.access_token());
  EXPECT_EQ(world.token_requests(), 4u);
}

// Here the site has already rotated the tokens, but the save fails. The next library call needs no
// token request (the count stays 2). After 7200 seconds, the in-memory refresh token renews the
// session (3 requests), and this time the save writes the newest token.
TEST(CustomerAccountRefresh, RotatedTokensStayInMemoryWhenTheyCannotBeSaved) {
  World world;
  ASSERT_TRUE(world.open()->sign_in());
  const auto account = world.open();
  const std::string old_refresh = world.site.refresh_token();
  {
    DataFolderAway away(world.data.path());
    const auto failed = account->library();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Kind::LocalStorage);
    EXPECT_TRUE(world.site.revoked(old_refresh));
  }

  // The rotated access token serves at once, and the rotated refresh token
  // renews the session later; the old one would now be refused.
  EXPECT_TRUE(account->library());
  EXPECT_EQ(world.token_requests(), 2u);
  *world.clock += 7200;
  EXPECT_TRUE(account->library());
  EXPECT_EQ(world.token_requests(), 3u);
  EXPECT_EQ(account->status(), signed_in(kAlice));
  EXPECT_EQ(world.stored()->refresh_token, world.site.refresh_token());
}

// A single 401 forces one refresh and a retry that succeeds. Two 401s in a row end the session:
// status `Expired`, file deleted, no access token, and later library calls keep failing `Expired`.
TEST(CustomerAccountLibrary, A401IsRetriedOnceWithAFreshTokenThenEndsTheSession) {
  World world;
  const auto account = world.open();
  ASSERT_TRUE(account->sign_in());
  const auto unauthorized = CloudStandin::error(401, "unauthorized", "who are you");

  world.cloud.replace_next("/v1/me/library", unauthorized);
  ASSERT_TRUE(account->library());
  EXPECT_EQ(world.token_requests(), 2u);  // forced refresh of a token that was still fresh

  world.cloud.replace_next("/v1/me/library", unauthorized, 2);
  EXPECT_EQ(account->library(), tl::unexpected(AccountError::of(Kind::Expired)));
  EXPECT_EQ(account->status(), kExpired);
  EXPECT_FALSE(std::filesystem::exists(world.file()));
  EXPECT_EQ(account->access_token(), std::nullopt);
  EXPECT_EQ(account->library(), tl::unexpected(AccountError::of(Kind::Expired)));
}

// 404 and 500 both map to `Unavailable`. A 200 answer lacking fields is an `InvalidAnswer`. None
// of them touches the session or the file.
TEST(CustomerAccountLibrary, OtherRefusalsAreUnavailableAndLeaveTheSession) {
  World world;
  const auto account = world.open();
  ASSERT_TRUE(account->sign_in());
  for (int status : {404, 500}) {
    world.cloud.replace_next("/v1/me/library", CloudStandin::error(status, "internal", "x"));
    EXPECT_EQ(account->library(), tl::unexpected(AccountError::of(Kind::Unavailable)));
  }
  world.cloud.replace_next("/v1/me/library", http::Response::json(200, R"({"schema_version":1})"));
  EXPECT_EQ(account->library().error().kind, Kind::InvalidAnswer);
  EXPECT_EQ(account->status(), signed_in(kAlice));
  EXPECT_TRUE(std::filesystem::exists(world.file()));
}

// A failing logout still signs out. The logout carries the access token as Bearer and the refresh
// token as a form body. A second sign-out sends nothing.
TEST(CustomerAccountSignOut, EndsTheSessionWhateverTheSiteSays) {
  World world;
  const auto account = world.open();
  ASSERT_TRUE(account->sign_in());
  const std::string access = world.site.access_token();
  const std::string refresh = world.site.refresh_token();
  world.site.replace_next("/api/desktop/v1/logout", http::Response::json(500, "{}"));
  EXPECT_EQ(account->sign_out(), kSignedOut);
  EXPECT_EQ(account->status(), kSignedOut);
  EXPECT_FALSE(std::filesystem::exists(world.file()));
  const auto logout = world.site.requests().back();
  EXPECT_EQ(logout.path(), "/api/desktop/v1/logout");
  EXPECT_EQ(logout.header("authorization"), "Bearer " + access);
  EXPECT_EQ(logout.body, "refresh_token=" + refresh);

  const std::size_t requests = world.site.requests().size();
  EXPECT_EQ(account->sign_out(), kSignedOut);
  EXPECT_EQ(world.site.requests().size(), requests);
}

// When sealing throws during a refresh's save, the lock is left unusable. The status then reads
// signed out, library and sign-out fail with `LocalStorage` "lock", and no access token is given.
TEST(CustomerAccountLocks, AHolderThatFailedMidwayLeavesTheSessionUnusable) {
  World world;
  ASSERT_TRUE(world.open()->sign_in());
  const auto account = world.open();
  world.store->throwing = true;  // the refresh's save throws while the session lock is held
  EXPECT_THROW((void)account->library(), std::runtime_error);
  const auto unusable = tl::unexpected(AccountError::with(Kind::LocalStorage, "lock"));
  EXPECT_EQ(account->status(), kSignedOut);
  EXPECT_EQ(account->library(), unusable);
  EXPECT_EQ(account->sign_out(), unusable);
  EXPECT_EQ(account->access_token(), std::nullopt);
}

// Texts with a detail read "<kind>: <detail>"; sign-in errors add the OAuth error's own text after
// "sign-in: ".
TEST(AccountError, DisplaysItsFixedTexts) {
  EXPECT_EQ(AccountError::of(Kind::NotSignedIn).message(), "no one is signed in");
  EXPECT_EQ(AccountError::of(Kind::SignInInProgress).message(), "a sign-in is already in progress");
  EXPECT_EQ(AccountError::of(Kind::Expired).message(), "the session has expired");
  EXPECT_EQ(AccountError::with(Kind::Offline, "x").message(), "offline: x");
  EXPECT_EQ(AccountError::of(Kind::Unavailable).message(), "the service is not available");
  EXPECT_EQ(
      AccountError::sign_in(oauth::OAuthError::of(oauth::OAuthError::Kind::TimedOut)).message(),
      "sign-in: the sign-in was not completed in time");
  EXPECT_EQ(AccountError::with(Kind::InvalidAnswer, "y").message(), "invalid answer: y");
  EXPECT_EQ(AccountError::with(Kind::LocalStorage, "z").message(), "local storage: z");
}

}  // namespace
}  // namespace dunverra_cloud::account
