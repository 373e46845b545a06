/*
 * Tests the loopback OAuth sign-in pieces: error texts, PKCE values and random state, form and
 * query encoding, the authorization URL, the fixed HTML answer, port binding, the redirect wait
 * and the browser phase. The wait tests use real TCP connections to 127.0.0.1. Waiting binds a
 * free port and runs the wait on its own thread with a state, a deadline and a shared cancel flag.
 * The test code plays the browser with raw HTTP requests and compares each reply byte for byte
 * with pages built by the same answer_head and answer_body the server uses. The browser-phase
 * tests replace SystemBrowser with fakes that either follow the URL to the listener or fail.
 */
#include "dunverra/cloud/oauth.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <thread>

namespace dunverra_cloud::oauth {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// A TCP socket on 127.0.0.1, closed when it goes.
struct ClientSocket {
  int fd = -1;
  explicit ClientSocket(std::uint16_t port) {
    // SOCK_CLOEXEC keeps the descriptor out of any child process started during the test.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is only recorded, so construction goes on and later send or recv calls on
    // fd fail on their own.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~ClientSocket() { ::close(fd); }
  void send(std::string_view bytes) const {
    // MSG_NOSIGNAL makes a send to a peer that has gone return an error instead of raising
    // SIGPIPE, which would end the whole test binary. The whole buffer must be accepted in one
    // call.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Everything until the server closes the connection.
  std::string read_all() const {
    std::string out;
    char chunk[4096];
    ssize_t got;
    while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0) out.append(chunk, got);
    return out;
  }
};

// Whether anything listens on 127.0.0.1 at `port`.
bool listening(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On loopback a port with no listener refuses at once, so this answers without waiting. The
  // tests use it to show the listener has closed its socket.
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Sends one request per connection. The reply is complete because read_all only returns once the
// server closes the connection.
std::string round_trip(std::uint16_t port, std::string_view request) {
  ClientSocket client(port);
  client.send(request);
  return client.read_all();
}

// Builds each expected reply from the server's own head and body builders. The head takes the
// body's byte length for Content-Length.
std::string page(std::string_view status, std::string_view title, std::string_view message) {
  const std::string body = answer_body(title, message);
  return answer_head(status, body.size()) + body;
}

const std::string kCompleted = page("200 OK", "Accesso completato",
                                    "Puoi chiudere questa pagina e tornare a DUNVERRA DESKTOP.");
const std::string kCancelled = page("200 OK", "Accesso annullato",
                                    "Puoi chiudere questa pagina e tornare a DUNVERRA DESKTOP.");
const std::string kForeign =
    page("400 Bad Request", "Richiesta non valida",
         "Questa risposta non appartiene all'accesso in corso. Riprova da DUNVERRA DESKTOP.");
const std::string kInvalid =
    page("400 Bad Request", "Richiesta non valida", "Torna a DUNVERRA DESKTOP e riprova.");
const std::string kNotFound = page("404 Not Found", "Pagina non trovata", "");

// A minimal HTTP/1.1 GET request: a request line, a Host header and the empty line that ends the
// head.
std::string get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// A listener on a free port, waiting on its own thread.
struct Waiting {
  // The wait thread reads this flag through `this`. Setting it ends the wait with Denied.
  std::atomic<bool> cancel{false};
  std::uint16_t port = 0;
  // Declared after cancel, so it is destroyed first. A std::async future blocks in its destructor
  // until the thread ends, which keeps cancel alive for the whole wait.
  std::future<tl::expected<std::string, OAuthError>> result;

  // The default state "S" matches the callbacks the tests send. The 60 s limit is far beyond any
  // test, so only a redirect or the cancel flag ends the wait. Binding the list {0} lets the OS
  // pick any free port, and port() reports which one.
  explicit Waiting(std::string state = "S", std::chrono::milliseconds limit = 60s) {
    const std::uint16_t any[] = {0};
    auto listener = Loopback::bind(any);
    EXPECT_TRUE(listener.has_value());
    port = listener->port();
    // std::launch::async forces a separate thread, so the test can connect while the wait runs.
    result = std::async(std::launch::async,
                        [this, listener = std::move(*listener), state, limit]() mutable {
                          // The listener is moved into the lambda and consumed by the rvalue wait,
                          // so its port is given up when the wait returns.
                          return std::move(listener).wait(state, limit, cancel);
                        });
  }
  tl::expected<std::string, OAuthError> outcome() {
    // A wait still pending after 10 s is recorded as a failure, but get() below still blocks until
    // the thread ends.
    EXPECT_EQ(result.wait_for(10s), std::future_status::ready);
    return result.get();
  }
};

TEST(OAuthError, DisplaysItsFixedTexts) {
  using Kind = OAuthError::Kind;
  // Fixed kinds use fixed texts. browser and unexpected add their detail after a colon, and
  // refused adds the status in parentheses.
  EXPECT_EQ(OAuthError::of(Kind::NoFreePort).message(), "no free callback port on 127.0.0.1");
  EXPECT_EQ(OAuthError::browser("x").message(), "the browser cannot be opened: x");
  EXPECT_EQ(OAuthError::of(Kind::TimedOut).message(), "the sign-in was not completed in time");
  EXPECT_EQ(OAuthError::of(Kind::Denied).message(), "the sign-in was denied or cancelled");
  EXPECT_EQ(OAuthError::of(Kind::StateMismatch).message(),
            "the callback does not match this sign-in");
  EXPECT_EQ(OAuthError::of(Kind::InvalidCallback).message(), "the callback is not valid");
  EXPECT_EQ(OAuthError::unreachable("HTTP 503").message(),
            "the sign-in service cannot be reached: HTTP 503");
  EXPECT_EQ(OAuthError::refused(401).message(), "the sign-in service refused the request (401)");
  EXPECT_EQ(OAuthError::unexpected("y").message(),
            "the sign-in service answered something unexpected: y");
}

TEST(Pkce, TheChallengeIsTheBase64urlSha256OfTheVerifier) {
  // RFC 7636 appendix B.
  EXPECT_EQ(s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const auto first = pkce();
  const auto second = pkce();
  ASSERT_TRUE(first && second);
  // 43 is the unpadded base64url length of 32 bytes, just as the 24 bytes of random(24) give the
  // 32 characters checked below.
  EXPECT_EQ(first->verifier.size(), 43u);
  EXPECT_EQ(first->challenge, s256_challenge(first->verifier));
  // Two calls giving different verifiers shows that each call draws fresh randomness.
  EXPECT_NE(first->verifier, second->verifier);
  const auto state = random(24);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->size(), 32u);
  // Only the base64url alphabet may appear, so there is no '=' padding.
  EXPECT_EQ(
      state->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
}

TEST(FormEncoding, KeepsTheUnreservedSetAndEscapesEverythingElse) {
  // Letters, digits and "*-._" stay as they are and a space becomes '+'. '~' is escaped too, and é
  // is escaped as its two UTF-8 bytes.
  EXPECT_EQ(form_encode("aZ09*-._ ~/:é"), "aZ09*-._+%7E%2F%3A%C3%A9");
  const std::pair<std::string, std::string> pairs[] = {{"a b", "1&2"}, {"c", ""}};
  // Pairs are joined with '&'. An empty value still yields "name=".
  EXPECT_EQ(form_body(pairs), "a+b=1%262&c=");
}

TEST(QueryValue, DecodesTheFirstPairOfThatName) {
  struct Case {
    std::string_view query, name;
    std::optional<std::string> value;
  };
  // The first pair wins over later duplicates, and a bare name gives an empty value. Names are
  // percent-decoded before they are compared. A lone %FF is not valid UTF-8 and comes out as the
  // replacement character, while the incomplete "%2" stays literal. A name that only starts with
  // "code" or an empty query gives nullopt.
  const Case cases[] = {
      {"code=a+b%2Fc", "code", "a b/c"},
      {"code=1&code=2", "code", "1"},
      {"x=1&&code", "code", ""},
      {"st%61te=s", "state", "s"},
      {"code=%FF%2", "code", "\xEF\xBF\xBD%2"},
      {"codex=1", "code", std::nullopt},
      {"", "code", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(query_value(c.query, c.name), c.value);
  }
}

TEST(AuthorizeUrl, AppendsTheSixPairsInOrderToTheSite) {
  const auto url =
      authorize_url("https://account.dunverra.com//", redirect_uri(48218), "CHALLENGE", "STATE");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url,
            "https://account.dunverra.com/desktop/authorize?response_type=code&client_id="
            "dunverra-launcher&redirect_uri=http%3A%2F%2F127.0.0.1%3A48218%2Fcallback&"
            "code_challenge=CHALLENGE&code_challenge_method=S256&state=STATE");
  // A site that does not parse as a URL is reported as Unexpected.
  const auto bad = authorize_url("not a url", redirect_uri(1), "c", "s");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, OAuthError::Kind::Unexpected);
}

TEST(AnswerPage, IsTheFixedHeadAndOneLineOfHtml) {
  // 321 is the byte length of the body with an empty message. The head allows only inline style,
  // forbids caching and referrers, and closes the connection.
  EXPECT_EQ(kNotFound,
            "HTTP/1.1 404 Not Found\r\n"
            "Content-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 321\r\n"
            "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n"
            "Cache-Control: no-store\r\n"
            "Referrer-Policy: no-referrer\r\n"
            "Connection: close\r\n"
            "\r\n"
            "<!doctype html><html lang=\"it\"><meta charset=\"utf-8\"><title>DUNVERRA DESKTOP"
            "</title><body style=\"font-family:system-ui,sans-serif;background:#0b0b0c;"
            "color:#f2f2f2;display:grid;place-items:center;height:100vh;margin:0\"><main style="
            "\"max-width:32rem;text-align:center\"><h1>Pagina non trovata</h1><p></p></main>"
            "</body></html>");
}

TEST(LoopbackWait, EachRedirectEndsTheWaitAsItsStateErrorAndCodeSay) {
  using Kind = OAuthError::Kind;
  // 512 is the longest code accepted. The last case adds one more character and gets
  // InvalidCallback.
  const std::string code512(512, 'c');
  struct Case {
    std::string target;
    std::string page;
    tl::expected<std::string, OAuthError> result;
  };
  // Pair order does not matter. '+' decodes to a space, %2B to '+' and %41 to 'A'. State is judged
  // first, so a missing or wrong state is foreign even when an error is present. An error pair,
  // even an empty one, beats a code. A missing, empty or 513-character code is invalid.
  const Case cases[] = {
      {"/callback?state=S&code=abc", kCompleted, "abc"},
      {"/callback?code=a+b%2B%41&state=S", kCompleted, "a b+A"},
      {"/callback?state=S&code=" + code512, kCompleted, code512},
      {"/callback?state=T&code=abc", kForeign, tl::unexpected(OAuthError::of(Kind::StateMismatch))},
      {"/callback?code=abc", kForeign, tl::unexpected(OAuthError::of(Kind::StateMismatch))},
      {"/callback?state=S&error=access_denied", kCancelled,
       tl::unexpected(OAuthError::of(Kind::Denied))},
      {"/callback?error=&state=S&code=abc", kCancelled,
       tl::unexpected(OAuthError::of(Kind::Denied))},
      {"/callback?state=X&error=access_denied", kForeign,
       tl::unexpected(OAuthError::of(Kind::StateMismatch))},
      {"/callback?state=S", kInvalid, tl::unexpected(OAuthError::of(Kind::InvalidCallback))},
      {"/callback?state=S&code=", kInvalid, tl::unexpected(OAuthError::of(Kind::InvalidCallback))},
      {"/callback?state=S&code=" + code512 + "c", kInvalid,
       tl::unexpected(OAuthError::of(Kind::InvalidCallback))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Each case needs a fresh listener because every one of these redirects ends the wait.
    Waiting waiting;
    EXPECT_EQ(round_trip(waiting.port, get(c.target)), c.page);
    EXPECT_EQ(waiting.outcome(), c.result);
    EXPECT_FALSE(listening(waiting.port));  // a second redirect finds nobody
  }
}

TEST(LoopbackWait, OtherRequestsAreAnsweredAndTheWaitGoesOn) {
  Waiting waiting;
  // Other paths, non-GET methods and a request line without a target get 404. A callback target
  // that is not a plain path gets the invalid page. None of these ends the wait, which
  // wait_for(0s) confirms before the real redirect.
  EXPECT_EQ(round_trip(waiting.port, get("/favicon.ico")), kNotFound);
  EXPECT_EQ(round_trip(waiting.port, "POST /callback?state=S&code=abc HTTP/1.1\r\n\r\n"),
            kNotFound);
  EXPECT_EQ(round_trip(waiting.port, get(":99999/callback?state=S&code=abc")), kInvalid);
  EXPECT_EQ(round_trip(waiting.port, "GET\r\n\r\n"), kNotFound);
  EXPECT_EQ(waiting.result.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(round_trip(waiting.port, get("/callback?state=S&code=done")), kCompleted);
  EXPECT_EQ(waiting.outcome(), "done");
}

TEST(LoopbackWait, APeerThatResetsBeforeItsAnswerDoesNotEndTheProcessOrTheWait) {
  Waiting waiting;
  // Each pass sends a head plus 16 KiB that are never read, then closes with a reset when
  // impatient goes out of scope. Three such peers in a row must not stop the later redirect from
  // being served.
  for (int i = 0; i < 3; ++i) {
    ClientSocket impatient(waiting.port);
    impatient.send(get("/favicon.ico") + std::string(16384, 'x'));
    const linger reset{1, 0};  // close with a reset: the answer meets a dead socket
    ::setsockopt(impatient.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  EXPECT_EQ(round_trip(waiting.port, get("/callback?state=S&code=after")), kCompleted);
  EXPECT_EQ(waiting.outcome(), "after");
}

TEST(LoopbackWait, AHeadWithoutItsEndIsJudgedOnceEightKilobytesHaveArrived) {
  Waiting waiting;
  ClientSocket client(waiting.port);
  // The head is never ended by an empty line. After the 9000 padding bytes, more than 8 KiB have
  // arrived, so the server judges the complete request line it already holds.
  client.send("GET /callback?state=S&code=long HTTP/1.1\r\nX-Padding: ");
  client.send(std::string(9000, 'p'));
  EXPECT_EQ(client.read_all(), kCompleted);
  EXPECT_EQ(waiting.outcome(), "long");
}

TEST(LoopbackWait, ASilentClientIsJudgedAfterTheReadTimeoutOnAnEmptyLine) {
  Waiting waiting;
  ClientSocket silent(waiting.port);
  const auto started = std::chrono::steady_clock::now();
  // The client sends nothing. After the connection's read timeout (at least 4.9 s here), the empty
  // request is judged and answered 404.
  EXPECT_EQ(silent.read_all(), kNotFound);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 4900ms);
  // A 404 leaves the wait running, so only the cancel flag can end it.
  waiting.cancel = true;
  EXPECT_EQ(waiting.outcome(), tl::unexpected(OAuthError::of(OAuthError::Kind::Denied)));
}

// A peer that sends one byte of a request every 50 ms, for 15 s at most,
// until the server closes the connection or the test ends.
struct Trickler {
  ClientSocket socket;
  std::atomic<bool> stop{false};
  std::thread thread;
  explicit Trickler(std::uint16_t port) : socket(port) {
    thread = std::thread([this] {
      // 27 bytes of request line, 8 of header name and 265 of padding make 300 bytes; at 50 ms
      // each that is 15 s. The head never ends, so only the server's read timeout can judge it.
      const std::string request = "GET /favicon.ico HTTP/1.1\r\nX-Slow: " + std::string(265, 'x');
      for (const char byte : request) {
        // Stops once the destructor sets stop, or once a send fails after the server has closed
        // the connection.
        if (stop || ::send(socket.fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  // Joins before the members are destroyed, because the thread sends on socket.fd and the socket
  // is closed after this body runs.
  ~Trickler() {
    stop = true;
    thread.join();
  }
};

TEST(LoopbackWait, ATricklingPeerHoldsNeitherTheCancelNorTheDeadline) {
  {
    Waiting cancelled;
    Trickler trickler(cancelled.port);
    // Still pending after 500 ms shows the trickle does not end the wait. The cancel flag then
    // ends it while the connection is still open.
    ASSERT_EQ(cancelled.result.wait_for(500ms), std::future_status::timeout);
    cancelled.cancel = true;
    EXPECT_EQ(cancelled.outcome(), tl::unexpected(OAuthError::of(OAuthError::Kind::Denied)));
  }
  {
    // The 1 s deadline passes while the trickler is still in the middle of its request.
    Waiting expiring("S", 1s);
    Trickler trickler(expiring.port);
    EXPECT_EQ(expiring.outcome(), tl::unexpected(OAuthError::of(OAuthError::Kind::TimedOut)));
  }
  {
    // Judged once its one read time-out is over, not after 8 KiB at its pace.
    Waiting waiting;
    Trickler trickler(waiting.port);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(trickler.socket.read_all(), kNotFound);
    // Bounded by one read timeout plus a margin, well under the 15 s the whole trickle would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kConnectionReadTimeout + 5s);
    EXPECT_EQ(round_trip(waiting.port, get("/callback?state=S&code=after")), kCompleted);
    EXPECT_EQ(waiting.outcome(), "after");
  }
}

TEST(LoopbackWait, IdleConnectionsDoNotHoldUpTheRedirect) {
  Waiting waiting;
  std::vector<std::unique_ptr<ClientSocket>> idle;
  // 40 connections that never send. The browser's answer must arrive before one read timeout has
  // passed, which would not happen if each idle connection were waited on in turn ahead of it.
  for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<ClientSocket>(waiting.port));
  ClientSocket browser(waiting.port);
  const timeval bounded{20, 0};  // ends the test's read even when the fault is back
  ::setsockopt(browser.fd, SOL_SOCKET, SO_RCVTIMEO, &bounded, sizeof bounded);
  const auto started = std::chrono::steady_clock::now();
  browser.send(get("/callback?state=S&code=real"));
  EXPECT_EQ(browser.read_all(), kCompleted);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kConnectionReadTimeout);
  EXPECT_EQ(waiting.outcome(), "real");
}

TEST(LoopbackWait, EndsAtTheDeadlineOrTheCancelFlagAndReleasesThePort) {
  // A 200 ms deadline gives TimedOut. Binding the same port again right after shows that the port
  // was given up.
  Waiting expiring("S", 200ms);
  EXPECT_EQ(expiring.outcome(), tl::unexpected(OAuthError::of(OAuthError::Kind::TimedOut)));
  const std::uint16_t same[] = {expiring.port};
  EXPECT_TRUE(Loopback::bind(same).has_value());

  Waiting cancelled;
  // The flag is set right away, and the wait still ends with Denied whether or not it had started.
  cancelled.cancel.store(true, std::memory_order_release);
  EXPECT_EQ(cancelled.outcome(), tl::unexpected(OAuthError::of(OAuthError::Kind::Denied)));
}

// A listening socket that keeps a port busy, as another program would.
struct Blocker {
  // Held in an optional so a test can reset it and free the port while the Blocker itself lives
  // on.
  std::optional<Loopback> listener;
  Blocker() {
    const std::uint16_t any[] = {0};
    auto bound = Loopback::bind(any);
    EXPECT_TRUE(bound);
    listener.emplace(std::move(*bound));
  }
  std::uint16_t port() const { return listener->port(); }
};

TEST(LoopbackBind, TakesTheFirstFreePortOfTheList) {
  Blocker first, second;
  // Free the second port for the listener to find.
  const std::uint16_t free_port = second.port();
  second.listener.reset();
  // The first port is still busy, so bind skips it and takes free_port. A list that is all busy,
  // or empty, gives NoFreePort.
  const std::uint16_t ports[] = {first.port(), free_port};
  const auto listener = Loopback::bind(ports);
  ASSERT_TRUE(listener);
  EXPECT_EQ(listener->port(), free_port);

  const std::uint16_t busy[] = {first.port(), listener->port()};
  EXPECT_EQ(Loopback::bind(busy).error(), OAuthError::of(OAuthError::Kind::NoFreePort));
  EXPECT_EQ(Loopback::bind({}).error(), OAuthError::of(OAuthError::Kind::NoFreePort));
}

// A browser that follows the authorization URL straight to the listener
// with whatever query `answer` makes of the URL's state.
class RedirectingBrowser : public dunverra_core::platform::SystemBrowser {
 public:
  // Builds the callback query from the state found in the opened URL.
  std::function<std::string(const std::string& state)> answer;
  std::vector<std::string> opened;
  std::string page;
  std::thread visit;

  ~RedirectingBrowser() override {
    if (visit.joinable()) visit.join();
  }
  tl::expected<void, dunverra_core::platform::PlatformError> open_url(
      std::string_view url) override {
    opened.emplace_back(url);
    // If there is no '?', find gives npos and the +1 wraps to 0, so the whole URL is taken.
    const std::string query(url.substr(url.find('?') + 1));
    const std::string redirect = *query_value(query, "redirect_uri");
    const std::string state = *query_value(query, "state");
    const auto port = static_cast<std::uint16_t>(std::stoi(redirect.substr(17)));
    // The visit runs on its own thread, so open_url returns at once as a real browser launch
    // would. page is written there and read only after join.
    visit = std::thread([this, port, target = "/callback?" + answer(state)] {
      page = round_trip(port, get(target));
    });
    return {};
  }
};

TEST(BrowserPhase, OpensTheAuthorizationUrlAndReturnsWhatTheTokenExchangeNeeds) {
  Blocker taken;
  // The probe binds a port the OS hands out and frees it again at scope exit, so spare names a
  // port that was just free.
  const std::uint16_t spare = [] {
    Blocker probe;
    return probe.port();
  }();
  // The first port is taken, so the phase has to fall back to spare, as checked below.
  const OAuthConfig config{"https://account.dunverra.com/", {taken.port(), spare}};
  RedirectingBrowser browser;
  browser.answer = [](const std::string& state) { return "code=xyz&state=" + state; };
  std::atomic<bool> cancel{false};
  const auto grant = browser_phase(config, browser, cancel);
  ASSERT_TRUE(grant) << grant.error().message();
  EXPECT_EQ(grant->code, "xyz");
  EXPECT_EQ(grant->redirect_uri, redirect_uri(spare));
  EXPECT_EQ(grant->state.size(), 32u);
  ASSERT_EQ(browser.opened.size(), 1u);
  // Rebuilding the URL from the grant ties the returned verifier to the challenge that was sent
  // and confirms the same state and redirect URI.
  EXPECT_EQ(browser.opened[0], *authorize_url(config.site, grant->redirect_uri,
                                              s256_challenge(grant->verifier), grant->state));
  // Joined before reading page, because the visit thread writes it.
  browser.visit.join();
  EXPECT_EQ(browser.page, kCompleted);
}

class BrokenBrowser : public dunverra_core::platform::SystemBrowser {
 public:
  int calls = 0;
  tl::expected<void, dunverra_core::platform::PlatformError> open_url(std::string_view) override {
    ++calls;
    return tl::unexpected(dunverra_core::platform::PlatformError::failed("open", "exit status 3"));
  }
};

TEST(BrowserPhase, FailsBeforeTheBrowserWithoutAPortAndReleasesThePortWhenTheBrowserFails) {
  Blocker taken;
  BrokenBrowser browser;
  std::atomic<bool> cancel{false};
  // With no free port the phase fails before calling the browser, as calls staying 0 shows.
  EXPECT_EQ(browser_phase({"https://a.example", {taken.port()}}, browser, cancel).error(),
            OAuthError::of(OAuthError::Kind::NoFreePort));
  EXPECT_EQ(browser.calls, 0);

  const std::uint16_t port = [] {
    Blocker probe;
    return probe.port();
  }();
  // The browser's PlatformError text is wrapped in a browser error. The rebind that follows shows
  // the port was freed after the failure.
  EXPECT_EQ(browser_phase({"https://a.example", {port}}, browser, cancel).error(),
            OAuthError::browser("open failed: exit status 3"));
  const std::uint16_t again[] = {port};
  EXPECT_TRUE(Loopback::bind(again));
}

}  // namespace
}  // namespace dunverra_cloud::oauth
