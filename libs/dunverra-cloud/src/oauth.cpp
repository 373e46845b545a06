/*
 * Runs a desktop OAuth sign-in with PKCE through the system browser and a loopback HTTP listener,
 * then calls the token and logout endpoints. browser_phase binds the first free configured port
 * and builds the authorize URL from a fresh verifier challenge and a random state. It then opens
 * the browser and waits on the listener. Loopback::wait reads many request heads side by side on
 * non-blocking sockets in one poll loop, judging each when complete or when its read time-out
 * passes; the first request to /callback decides the outcome. AuthServer posts form-encoded bodies
 * to exchange the code, refresh or revoke tokens, and maps statuses onto OAuthError kinds.
 */
#include "dunverra/cloud/oauth.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "dunverra/core/hash.hpp"
#include "dunverra/core/utf8.hpp"
#include "support.hpp"
#include "url.hpp"

namespace dunverra_cloud::oauth {
namespace {

// Counts of random bytes before base64url encoding, for the state and the PKCE verifier.
constexpr std::size_t kStateBytes = 24;
constexpr std::size_t kVerifierBytes = 32;
constexpr int kBacklog = 16;

// Status lines and the page texts shown in the browser after the callback.
constexpr std::string_view kOk = "200 OK";
constexpr std::string_view kBadRequest = "400 Bad Request";
constexpr std::string_view kNotFound = "404 Not Found";
constexpr std::string_view kInvalidTitle = "Richiesta non valida";
constexpr std::string_view kRetryMessage = "Torna a DUNVERRA DESKTOP e riprova.";
constexpr std::string_view kForeignMessage =
    "Questa risposta non appartiene all'accesso in corso. Riprova da DUNVERRA DESKTOP.";
constexpr std::string_view kCloseMessage =
    "Puoi chiudere questa pagina e tornare a DUNVERRA DESKTOP.";

// Owns one socket descriptor.
class Socket {
 public:
  // Closes the descriptor on destruction unless it was released.
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Returns -1 for a character that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" as a space, valid percent escapes as their byte, then lossy UTF-8.
std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      // A "%" without two valid hex digits after it is kept literally, so "%zz" stays "%zz".
      bytes += c;
    }
  }
  return dunverra_core::utf8::encode(dunverra_core::utf8::decode(bytes));
}

// Writes all of `bytes` unless the peer goes; never raises SIGPIPE.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // An interrupted send is retried; any other failure, or a send of 0 bytes, drops the rest
    // silently.
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Content-Length is the body's byte size, and each connection gets exactly one answer.
void respond(int fd, std::string_view status, std::string_view title, std::string_view message) {
  const std::string body = answer_body(title, message);
  send_all(fd, answer_head(status, body.size()));
  send_all(fd, body);
}

// The text up to the first LF, with a trailing CR removed.
std::string_view request_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The n-th piece of `line` split at single spaces, empty when there is none.
std::string_view piece(std::string_view line, std::size_t n) {
  // Example: for "GET /callback?x HTTP/1.1", n 1 gives "/callback?x". Consecutive spaces produce
  // empty pieces.
  for (std::size_t i = 0; i < n; ++i) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return {};
    line.remove_prefix(space + 1);
  }
  return line.substr(0, line.find(' '));
}

bool is_loopback_peer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    // Any 127.x.y.z address counts as loopback, not only 127.0.0.1.
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

// A connection whose request head is still arriving. Each gets one read
// time-out in all, however its bytes trickle in, and many are read side by
// side, so that no peer holds up the browser's redirect or the wait.
struct Pending {
  // Accepted non-blocking socket; the pending list owns it until it is judged or closed.
  int fd;
  std::string head;
  std::chrono::steady_clock::time_point judged_at;  // then taken as it stands
};

// Connections whose heads are read at once; a further one ends the oldest.
constexpr std::size_t kMaxPending = 64;

bool head_complete(const std::string& head) {
  // A head that reaches kHeadLimit without a blank line is still judged, taken as it stands.
  return head.find("\r\n\r\n") != std::string::npos || head.size() >= kHeadLimit;
}

// Takes what the peer has sent; false once nothing more will come (the
// head's end, its size limit, the peer's end or an error).
bool read_more(Pending& pending) {
  char chunk[kReadSize];
  while (!head_complete(pending.head)) {
    const ssize_t got = ::recv(pending.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    // true means the peer may still send more, so keep polling it.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) return false;
    pending.head.append(chunk, static_cast<std::size_t>(got));
  }
  return false;
}

int milliseconds_until(std::chrono::steady_clock::time_point when,
                       std::chrono::steady_clock::time_point now) {
  if (when <= now) return 0;
  // Rounds up, so a poll timed from this value does not wake just before the instant and spin; a
  // past instant gives 0.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

// A listening socket, or -1.
int bind_port(std::uint16_t port) {
  // IPv4 only. SO_REUSEADDR lets a recently used port be bound again, and its failure is ignored.
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return -1;
  const int on = 1;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), kBacklog) != 0) {
    return -1;
  }
  // Released so that the Socket's destructor does not close the descriptor being returned.
  return socket.release();
}

}  // namespace

// Only Browser, Unreachable and Unexpected append `detail`, and only Refused shows `status`.
std::string OAuthError::message() const {
  switch (kind) {
    case Kind::NoFreePort:
      return "no free callback port on 127.0.0.1";
    case Kind::Browser:
      return "the browser cannot be opened: " + detail;
    case Kind::TimedOut:
      return "the sign-in was not completed in time";
    case Kind::Denied:
      return "the sign-in was denied or cancelled";
    case Kind::StateMismatch:
      return "the callback does not match this sign-in";
    case Kind::InvalidCallback:
      return "the callback is not valid";
    case Kind::Unreachable:
      return "the sign-in service cannot be reached: " + detail;
    case Kind::Refused:
      return "the sign-in service refused the request (" + std::to_string(status) + ")";
    case Kind::Unexpected:
      return "the sign-in service answered something unexpected: " + detail;
  }
  return {};
}

// Draws `count` bytes from the system source and base64url-encodes them; a random failure becomes
// Unexpected.
tl::expected<std::string, OAuthError> random(std::size_t count) {
  auto bytes = support::system_random(count);
  if (!bytes) return tl::unexpected(OAuthError::unexpected(bytes.error().message()));
  return support::base64url(*bytes);
}

// S256 challenge: base64url of the SHA-256 of the verifier's text.
std::string s256_challenge(std::string_view verifier) {
  return support::base64url(dunverra_core::hash::sha256_bytes(verifier).bytes());
}

tl::expected<Pkce, OAuthError> pkce() {
  auto verifier = random(kVerifierBytes);
  if (!verifier) return tl::unexpected(std::move(verifier.error()));
  std::string challenge = s256_challenge(*verifier);
  return Pkce{std::move(*verifier), std::move(challenge)};
}

// Form encoding: letters, digits and * - . _ are kept, a space becomes "+", and every other byte
// becomes upper-case %XX. Example: "a b/c" gives "a+b%2Fc".
std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// Joins name=value pairs with "&" in the given order; an empty span gives an empty body.
std::string form_body(std::span<const std::pair<std::string, std::string>> pairs) {
  std::string body;
  for (const auto& [name, value] : pairs) {
    if (!body.empty()) body += '&';
    body += form_encode(name);
    body += '=';
    body += form_encode(value);
  }
  return body;
}

// Returns the first pair whose decoded name matches. A pair without "=" gives an empty value, and
// an absent name gives nullopt. Example: "state=x&code=a%2Bb" with name "code" gives "a+b".
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    if (form_decode(pair.substr(0, equals)) != name) continue;
    return equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
  }
  return std::nullopt;
}

// The /callback path here is the one answer_callback requires.
std::string redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/callback";
}

tl::expected<std::string, OAuthError> authorize_url(std::string_view site,
                                                    std::string_view redirect,
                                                    std::string_view challenge,
                                                    std::string_view state) {
  while (!site.empty() && site.back() == '/') site.remove_suffix(1);
  auto url = url::parse(std::string(site) + std::string(kAuthorizePath));
  if (!url) return tl::unexpected(OAuthError::unexpected(std::move(url.error())));
  const std::pair<std::string, std::string> pairs[] = {
      {"response_type", "code"},
      {"client_id", std::string(kClientId)},
      {"redirect_uri", std::string(redirect)},
      {"code_challenge", std::string(challenge)},
      {"code_challenge_method", "S256"},
      {"state", std::string(state)},
  };
  // The pairs are appended to the URL's text: the parser would write their
  // escapes in lower case.
  const auto fragment = url::part(url->get(), CURLUPART_FRAGMENT);
  curl_url_set(url->get(), CURLUPART_FRAGMENT, nullptr, 0);
  auto text = url::part(url->get(), CURLUPART_URL);
  if (!text) return tl::unexpected(OAuthError::unexpected("the URL cannot be written"));
  *text += url::part(url->get(), CURLUPART_QUERY) ? '&' : '?';
  *text += form_body(pairs);
  if (fragment) *text += "#" + *fragment;
  return std::move(*text);
}

// Connection: close matches the one-answer-per-connection handling, and the policy allows only the
// inline styles the page uses.
std::string answer_head(std::string_view status, std::size_t body_length) {
  std::string head = "HTTP/1.1 " + std::string(status) + "\r\n";
  head += "Content-Type: text/html; charset=utf-8\r\n";
  head += "Content-Length: " + std::to_string(body_length) + "\r\n";
  head += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n";
  head += "Cache-Control: no-store\r\n";
  head += "Referrer-Policy: no-referrer\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

// Title and message are inserted as HTML as given; every call in this file passes constant text.
std::string answer_body(std::string_view title, std::string_view message) {
  std::string body =
      "<!doctype html><html lang=\"it\"><meta charset=\"utf-8\"><title>DUNVERRA DESKTOP</title>"
      "<body style=\"font-family:system-ui,sans-serif;background:#0b0b0c;color:#f2f2f2;"
      "display:grid;place-items:center;height:100vh;margin:0\">"
      "<main style=\"max-width:32rem;text-align:center\"><h1>";
  body += title;
  body += "</h1><p>";
  body += message;
  body += "</p></main></body></html>";
  return body;
}

// The head is re-encoded as UTF-8 before the request line is split. A nullopt result (bad target,
// wrong method or path) answers the request and keeps the wait going. The state is checked before
// "error" or "code", so a mismatched state ends the wait as StateMismatch and never as Denied or
// as a code.
CallbackOutcome answer_callback(int fd, std::string_view head, std::string_view expected_state) {
  const std::string text = dunverra_core::utf8::encode(dunverra_core::utf8::decode(head));
  const std::string_view line = request_line(text);
  const std::string_view method = piece(line, 0);
  const std::string target(piece(line, 1));

  // The target is appended to a fixed base so that an origin-form path parses.
  const auto url = url::parse("http://127.0.0.1" + target);
  if (!url) {
    respond(fd, kBadRequest, kInvalidTitle, kRetryMessage);
    return std::nullopt;
  }
  if (method != "GET" || url::part(url->get(), CURLUPART_PATH) != "/callback") {
    respond(fd, kNotFound, "Pagina non trovata", "");
    return std::nullopt;
  }
  const std::string query = url::part(url->get(), CURLUPART_QUERY).value_or("");
  const auto state = query_value(query, "state");
  if (!state || *state != expected_state) {
    respond(fd, kBadRequest, kInvalidTitle, kForeignMessage);
    return tl::unexpected(OAuthError::of(OAuthError::Kind::StateMismatch));
  }
  // Once the state matches, any "error" parameter, even an empty one, means the sign-in was
  // denied.
  if (query_value(query, "error")) {
    respond(fd, kOk, "Accesso annullato", kCloseMessage);
    return tl::unexpected(OAuthError::of(OAuthError::Kind::Denied));
  }
  auto code = query_value(query, "code");
  // An empty code, a missing one or one longer than kMaxCodeBytes is refused.
  if (!code || code->empty() || code->size() > kMaxCodeBytes) {
    respond(fd, kBadRequest, kInvalidTitle, kRetryMessage);
    return tl::unexpected(OAuthError::of(OAuthError::Kind::InvalidCallback));
  }
  respond(fd, kOk, "Accesso completato", kCloseMessage);
  return std::move(*code);
}

// Ports are tried in order and the first that binds wins. getsockname gives the real port, which
// matters when port 0 is listed; if it fails, the requested number is kept. An empty list fails
// with NoFreePort.
tl::expected<Loopback, OAuthError> Loopback::bind(std::span<const std::uint16_t> ports) {
  for (const std::uint16_t port : ports) {
    const int fd = bind_port(port);
    if (fd < 0) continue;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    std::uint16_t actual = port;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
      actual = ntohs(bound.sin_port);
    }
    return Loopback(fd, actual);
  }
  return tl::unexpected(OAuthError::of(OAuthError::Kind::NoFreePort));
}

Loopback::~Loopback() {
  if (fd_ >= 0) ::close(fd_);
}

tl::expected<std::string, OAuthError> Loopback::wait(std::string_view expected_state,
                                                     std::chrono::milliseconds limit,
                                                     const std::atomic<bool>& cancel) && {
  using Clock = std::chrono::steady_clock;
  // Taking the descriptor out means a Loopback is waited on at most once, and the listener closes
  // on every return path.
  const Socket listener(std::exchange(fd_, -1));
  const int flags = ::fcntl(listener.get(), F_GETFL);
  // A non-blocking listener lets the accept loop below stop at EAGAIN instead of blocking.
  if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return tl::unexpected(OAuthError::unreachable(support::errno_text()));
  }
  const auto deadline = Clock::now() + limit;
  std::vector<Pending> pending;  // oldest first
  const auto close_all = [&pending] {
    for (const Pending& connection : pending) ::close(connection.fd);
    pending.clear();
  };
  // Answers and closes pending[i]; the outcome ends the wait when it has one.
  const auto judge = [&](std::size_t i) {
    // The connection is moved out and erased before the answer, and its Socket closes it after the
    // answer, whatever the outcome.
    const Pending connection = std::move(pending[i]);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    const Socket closing(connection.fd);
    return answer_callback(connection.fd, connection.head, expected_state);
  };
  std::vector<pollfd> polled;
  for (;;) {
    // The poll timeout never exceeds kListenerPause, so the cancel flag is seen at least that
    // often.
    if (cancel.load(std::memory_order_acquire)) {
      close_all();
      return tl::unexpected(OAuthError::of(OAuthError::Kind::Denied));
    }
    auto now = Clock::now();
    if (now >= deadline) {
      close_all();
      return tl::unexpected(OAuthError::of(OAuthError::Kind::TimedOut));
    }
    // A head whose time-out has passed is judged even if incomplete. After a judgement, i does not
    // advance, because the erase moved the next entry into i.
    for (std::size_t i = 0; i < pending.size();) {
      if (now < pending[i].judged_at) {
        ++i;
      } else if (auto outcome = judge(i)) {
        close_all();
        return std::move(*outcome);
      }
    }

    // Wake for the listener, any pending head, the next judgement, the
    // deadline, and often enough to see the cancel flag.
    int timeout =
        std::min(static_cast<int>(kListenerPause.count()), milliseconds_until(deadline, now));
    // polled[0] is the listener and polled[k] is pending[k-1]; the loop below relies on this
    // mapping.
    polled.assign(1, pollfd{listener.get(), POLLIN, 0});
    for (const Pending& connection : pending) {
      polled.push_back(pollfd{connection.fd, POLLIN, 0});
      timeout = std::min(timeout, milliseconds_until(connection.judged_at, now));
    }
    // An interrupted poll falls through with every revents still at its initial zero.
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
      close_all();
      return tl::unexpected(OAuthError::unreachable(support::errno_text()));
    }

    // Heads first (the listener's news joins after them, so indices hold).
    for (std::size_t i = polled.size() - 1; i >= 1; --i) {
      // read_more returning false means the head is done or the peer is gone, so the connection is
      // judged now.
      if (polled[i].revents == 0 || read_more(pending[i - 1])) continue;
      if (auto outcome = judge(i - 1)) {
        close_all();
        return std::move(*outcome);
      }
    }
    // No new connection, so go around again.
    if ((polled[0].revents & POLLIN) == 0) continue;
    // One timestamp serves every connection accepted in this burst.
    now = Clock::now();
    for (;;) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      const int fd = ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        // A signal, or a peer that gave up before it was accepted: the
        // listener itself is fine.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        close_all();
        return tl::unexpected(OAuthError::unreachable(support::errno_text()));
      }
      // Connections from non-loopback peers are closed without being read.
      if (!is_loopback_peer(peer)) {
        ::close(fd);
        continue;
      }
      // Example: with 64 heads pending, a 65th connection closes the oldest unanswered one.
      if (pending.size() >= kMaxPending) {
        ::close(pending.front().fd);
        pending.erase(pending.begin());
      }
      // The read deadline is fixed at accept time, so trickling bytes do not extend it.
      pending.push_back(Pending{fd, {}, now + kConnectionReadTimeout});
    }
  }
}

// The bind comes first so the redirect URI carries the real port. If the browser cannot be opened,
// the listener is destroyed and its socket closed. The result bundles the code with the verifier,
// redirect URI and state that exchange must send back.
tl::expected<BrowserGrant, OAuthError> browser_phase(
    const OAuthConfig& config, dunverra_core::platform::SystemBrowser& browser,
    const std::atomic<bool>& cancel, std::chrono::milliseconds limit) {
  auto listener = Loopback::bind(config.ports);
  if (!listener) return tl::unexpected(std::move(listener.error()));
  std::string redirect = redirect_uri(listener->port());
  auto codes = pkce();
  if (!codes) return tl::unexpected(std::move(codes.error()));
  auto state = random(kStateBytes);
  if (!state) return tl::unexpected(std::move(state.error()));
  const auto url = authorize_url(config.site, redirect, codes->challenge, *state);
  if (!url) return tl::unexpected(url.error());
  if (auto opened = browser.open_url(*url); !opened) {
    return tl::unexpected(OAuthError::browser(opened.error().message()));
  }
  auto code = std::move(*listener).wait(*state, limit, cancel);
  if (!code) return tl::unexpected(std::move(code.error()));
  return BrowserGrant{std::move(*code), std::move(codes->verifier), std::move(redirect),
                      std::move(*state)};
}

// Trailing slashes are dropped before the client is created for the site.
tl::expected<AuthServer, OAuthError> AuthServer::create(OAuthConfig config) {
  std::string_view site = config.site;
  while (!site.empty() && site.back() == '/') site.remove_suffix(1);
  auto client = client::ApiClient::create(site);
  if (!client) return tl::unexpected(OAuthError::unexpected(client.error().message()));
  return AuthServer(std::move(*client), std::move(config));
}

tl::expected<client::RawResponse, OAuthError> AuthServer::post(std::string_view path,
                                                               client::Headers headers,
                                                               std::string body) const {
  // The accept header is placed first, ahead of the caller's headers.
  headers.insert(headers.begin(), {"accept", "application/json"});
  auto answer = client_.send("POST", path, headers, std::move(body), kSiteAnswerLimit);
  if (answer) return std::move(*answer);
  const client::FetchError& error = answer.error();
  // Network errors become Unreachable and every other fetch error becomes Unexpected.
  if (error.is_network()) return tl::unexpected(OAuthError::unreachable(error.display()));
  return tl::unexpected(OAuthError::unexpected(error.display()));
}

tl::expected<sites::Tokens, OAuthError> AuthServer::token(
    std::span<const std::pair<std::string, std::string>> pairs, std::uint64_t now) const {
  auto answer =
      post(kTokenPath, {{"content-type", "application/x-www-form-urlencoded"}}, form_body(pairs));
  if (!answer) return tl::unexpected(std::move(answer.error()));
  const std::uint16_t status = answer->status;
  if (status == 200) {
    auto token = sites::read_token(answer->body);
    if (!token) return tl::unexpected(OAuthError::unexpected(token.error().display()));
    // The token answer is turned into Tokens, stamped with the caller's `now`.
    return sites::tokens_from(*token, now);
  }
  // Any 4xx is a refusal carrying its status; every other non-200 status, including 3xx and 5xx,
  // counts as unreachable.
  if (status >= 400 && status <= 499) return tl::unexpected(OAuthError::refused(status));
  return tl::unexpected(OAuthError::unreachable(support::http_status(status)));
}

tl::expected<sites::Tokens, OAuthError> AuthServer::exchange(std::string_view code,
                                                             std::string_view verifier,
                                                             std::string_view redirect_uri,
                                                             std::string_view state,
                                                             std::uint64_t now) const {
  // Sends the redirect URI and state used for the authorize URL, and the verifier the server
  // checks against the challenge it received.
  const std::pair<std::string, std::string> pairs[] = {
      {"grant_type", "authorization_code"},
      {"client_id", std::string(kClientId)},
      {"code", std::string(code)},
      {"code_verifier", std::string(verifier)},
      {"redirect_uri", std::string(redirect_uri)},
      {"state", std::string(state)},
  };
  return token(pairs, now);
}

tl::expected<sites::Tokens, OAuthError> AuthServer::refresh(std::string_view refresh_token,
                                                            std::uint64_t now) const {
  const std::pair<std::string, std::string> pairs[] = {
      {"grant_type", "refresh_token"},
      {"client_id", std::string(kClientId)},
      {"refresh_token", std::string(refresh_token)},
  };
  auto tokens = token(pairs, now);
  // Retries exactly once, and only for Unreachable (a network failure or a non-4xx status); a
  // refusal is returned at once.
  if (!tokens && tokens.error().kind == OAuthError::Kind::Unreachable) return token(pairs, now);
  return tokens;
}

tl::expected<void, OAuthError> AuthServer::logout(const sites::Tokens& tokens) const {
  client::Headers headers{{"content-type", "application/x-www-form-urlencoded"}};
  // The bearer header is added only when an access token is present.
  if (!tokens.access_token.empty()) {
    headers.emplace_back("authorization", "Bearer " + tokens.access_token);
  }
  const std::pair<std::string, std::string> pairs[] = {{"refresh_token", tokens.refresh_token}};
  auto answer = post(kLogoutPath, std::move(headers), form_body(pairs));
  if (!answer) return tl::unexpected(std::move(answer.error()));
  // 401, 403 and 404 are treated as a completed logout, just like 200 and 204; any other status
  // becomes Unreachable.
  switch (answer->status) {
    case 200:
    case 204:
    case 401:
    case 403:
    case 404:
      return {};
    default:
      return tl::unexpected(OAuthError::unreachable(support::http_status(answer->status)));
  }
}

}  // namespace dunverra_cloud::oauth
