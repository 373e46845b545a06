/*
 * Serves HTTP/1.1 over loopback TCP, optionally wrapped in OpenSSL TLS. The constructor binds and
 * listens, then an accept thread gives each connection a thread of its own that runs serve. serve
 * reads requests one at a time, records each in requests_ under mutex_, calls the handler, and
 * writes the answer with write_response, which applies the Fault delays, drops and false lengths.
 * Every pause waits on stopping_changed_, so the destructor, which sets stopping_ and shuts every
 * socket down, ends a stalled response at once.
 */
#include "dunverra/testing/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "dunverra/core/ascii.hpp"

namespace dunverra_testing::http_server {
namespace {

// The head is rejected only after the buffer has already passed this size, so pending can grow to
// about 64 KiB plus one read before the request fails.
constexpr std::size_t kMaxHead = 64 * 1024;

using dunverra_core::ascii::iequals;

// Only spaces and tabs are stripped; used on header values, not names.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 412:
      return "Precondition Failed";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      // Any code not listed is sent with the word Status as its phrase.
      return "Status";
  }
}

bool status_has_body(int status) {
  // 1xx, 204 and 304 carry no body: 101 gives false, 200 gives true.
  return !(status < 200 || status == 204 || status == 304);
}

// A body sent after a status that has none cannot be framed: the client
// would read it as the start of its next answer, so the connection ends.
bool ends_connection(const Response& response) {
  // With omit_length the body has no declared end, so only closing the connection can mark it.
  return response.close || response.omit_length ||
         (!status_has_body(response.status) && !response.body.empty());
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, signs, trailing characters such as "12a", and values that overflow 64
  // bits.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// "bytes=N-" or "bytes=N-M"; the end is inclusive and absent for "N-".
struct ByteRange {
  std::uint64_t first;
  std::optional<std::uint64_t> last;
};

// "bytes=10-19" gives 10 and 19, and "bytes=10-" gives 10 with no end. The suffix form "bytes=-5",
// a list such as "bytes=0-1,5-6", and "bytes=5-3" all give nullopt, so ranged answers 200 with the
// whole content.
std::optional<ByteRange> parse_range(std::string_view value) {
  constexpr std::string_view kPrefix = "bytes=";
  if (value.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  value.remove_prefix(kPrefix.size());
  const auto dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = parse_number(value.substr(0, dash));
  if (!first) return std::nullopt;
  const auto rest = value.substr(dash + 1);
  if (rest.empty()) return ByteRange{*first, std::nullopt};
  const auto last = parse_number(rest);
  if (!last || *last < *first) return std::nullopt;
  return ByteRange{*first, last};
}

void ssl_context_free(void* context) {
  SSL_CTX_free(static_cast<SSL_CTX*>(context));
}

std::shared_ptr<void> make_tls_context(const TlsIdentity& identity) {
  // The shared_ptr owns the context from here on, so every later throw still frees it.
  std::shared_ptr<void> context(SSL_CTX_new(TLS_server_method()), ssl_context_free);
  auto* ctx = static_cast<SSL_CTX*>(context.get());
  if (ctx == nullptr) throw std::runtime_error("SSL_CTX_new failed");
  std::unique_ptr<BIO, decltype(&BIO_free)> certs(
      BIO_new_mem_buf(identity.certificate_pem.data(),
                      static_cast<int>(identity.certificate_pem.size())),
      BIO_free);
  // The first PEM block is the leaf; any blocks after it are read below as chain certificates.
  X509* leaf = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr);
  if (leaf == nullptr || SSL_CTX_use_certificate(ctx, leaf) != 1) {
    // SSL_CTX_use_certificate keeps its own reference, so the leaf is released on both paths;
    // X509_free accepts null.
    X509_free(leaf);
    throw std::runtime_error("cannot load the server certificate");
  }
  X509_free(leaf);
  while (X509* extra = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr)) {
    SSL_CTX_add_extra_chain_cert(ctx, extra);  // takes ownership
  }
  // The chain loop ends when reading past the last block fails, which leaves an error on OpenSSL's
  // queue; clearing it keeps that error from showing up in later calls.
  ERR_clear_error();
  std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(
      BIO_new_mem_buf(identity.private_key_pem.data(),
                      static_cast<int>(identity.private_key_pem.size())),
      BIO_free);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr);
  const bool key_ok = key != nullptr && SSL_CTX_use_PrivateKey(ctx, key) == 1;
  // As with the leaf, the context holds its own reference to the key.
  EVP_PKEY_free(key);
  if (!key_ok) throw std::runtime_error("cannot load the server key");
  return context;
}

}  // namespace

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  // Linear search; a later duplicate header is never returned.
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

Response Response::json(int status, std::string body) {
  return bytes(status, std::move(body), "application/json");
}

Response Response::bytes(int status, std::string body, std::string content_type) {
  Response response;
  response.status = status;
  response.headers.emplace_back("content-type", std::move(content_type));
  response.body = std::move(body);
  return response;
}

// For 100 bytes of content, "bytes=90-200" clamps the end to 99 and answers 206 with "bytes
// 90-99/100" and a 10-byte body. "bytes=100-" answers 416.
Response ranged(const Request& request, std::string_view content, std::string_view etag,
                std::string_view content_type) {
  Response response;
  response.headers.emplace_back("content-type", std::string(content_type));
  response.headers.emplace_back("accept-ranges", "bytes");
  if (!etag.empty()) response.headers.emplace_back("etag", std::string(etag));

  const auto range_header = request.header("range");
  const auto if_range = request.header("if-range");
  // If-range is compared byte for byte with `etag`, so any other validator disables the range and
  // the whole content is sent.
  const bool range_applies = range_header && (!if_range || *if_range == etag);
  const auto range = range_applies ? parse_range(*range_header) : std::nullopt;
  const std::uint64_t size = content.size();
  if (!range) {
    response.status = 200;
    response.body = std::string(content);
    return response;
  }
  // Empty content makes every range unsatisfiable, since any start is at least 0.
  if (range->first >= size) {
    response.status = 416;
    response.headers.emplace_back("content-range", "bytes */" + std::to_string(size));
    return response;
  }
  // size is at least 1 here, so size - 1 cannot wrap.
  const std::uint64_t last = std::min(range->last.value_or(size - 1), size - 1);
  response.status = 206;
  response.headers.emplace_back("content-range", "bytes " + std::to_string(range->first) + "-" +
                                                     std::to_string(last) + "/" +
                                                     std::to_string(size));
  response.body = std::string(content.substr(range->first, last - range->first + 1));
  return response;
}

// Owned by connections_ through a unique_ptr; its thread holds only a reference, so a Connection
// is destroyed only after that thread is joined.
struct Server::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  // Pipelined bytes beyond one request stay here and feed the next read_request.
  std::string pending;  // bytes read past the previous request
  // Set by the connection's thread as its last step, so accept_loop knows it can join the thread
  // without blocking.
  std::atomic<bool> finished{false};
  std::thread thread;

  ~Connection() {
    // The SSL object is freed before the descriptor it uses is closed.
    if (ssl != nullptr) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  // Bytes read, 0 at the end of the stream or on an error.
  std::size_t read_some(char* buffer, std::size_t size) {
    if (ssl != nullptr) {
      // SSL_read gives 0 or less both on a clean close and on an error, and both map to 0.
      const int n = SSL_read(ssl, buffer, static_cast<int>(size));
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, size, 0);
      // Only EINTR is retried; any other error is reported as the end of the stream.
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return 0;
    }
  }

  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n;
      if (ssl != nullptr) {
        n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
      } else {
        // MSG_NOSIGNAL keeps a peer that has hung up from raising SIGPIPE on this send.
        n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // Only the plain socket path retries on EINTR.
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until the blank line, then splits the request line on its first two spaces, so "GET /a?b
  // HTTP/1.1" gives method GET and target "/a?b". The version is not checked. A header line
  // without a colon fails the whole request. Only content-length frames a body; without one the
  // body is empty.
  std::optional<Request> read_request() {
    std::size_t head_end;
    char buffer[16384];
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (pending.size() > kMaxHead) return std::nullopt;
      const std::size_t n = read_some(buffer, sizeof buffer);
      if (n == 0) return std::nullopt;
      pending.append(buffer, n);
    }
    Request request;
    std::string_view head(pending.data(), head_end);
    const auto line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
      return std::nullopt;
    }
    request.method = std::string(request_line.substr(0, first_space));
    request.target =
        std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
    while (!rest.empty()) {
      const auto end = rest.find("\r\n");
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      request.headers.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(trim(line.substr(colon + 1))));
    }
    // Drops the head and its four-byte "\r\n\r\n" terminator, keeping whatever follows.
    pending.erase(0, head_end + 4);
    const auto length_text = request.header("content-length");
    const auto length = length_text ? parse_number(*length_text) : std::optional<std::uint64_t>(0);
    if (!length) return std::nullopt;
    while (pending.size() < *length) {
      const std::size_t n = read_some(buffer, sizeof buffer);
      if (n == 0) return std::nullopt;
      pending.append(buffer, n);
    }
    request.body = pending.substr(0, *length);
    pending.erase(0, *length);
    return request;
  }
};

Server::Server(Handler handler, std::optional<TlsIdentity> tls, std::uint16_t port)
    : handler_(std::move(handler)) {
  // A client that hangs up mid-response must not kill the test process.
  ::signal(SIGPIPE, SIG_IGN);
  // The TLS context is built first, so a bad identity throws before any socket exists.
  if (tls) tls_context_ = make_tls_context(*tls);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::system_error(errno, std::system_category(), "socket");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    // errno is saved before close can overwrite it. The destructor never runs for a constructor
    // that throws, so the socket is closed here.
    const int error = errno;
    ::close(listen_fd_);
    throw std::system_error(error, std::system_category(), "bind/listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, once every member the loop reads is set.
  accept_thread_ = std::thread([this] { accept_loop(); });
}

Server::~Server() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting the sockets down wakes connection threads blocked in recv or SSL_read.
    for (auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
  }
  stopping_changed_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Joins happen without holding mutex_, because connection threads take it to record requests and
  // to pause.
  accept_thread_.join();
  // No new connection can appear now that the accept thread is gone.
  for (auto& connection : connections_) connection->thread.join();
  ::close(listen_fd_);
}

std::string Server::base_url() const {
  return std::string(tls_context_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<Request> Server::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t Server::connections_accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool Server::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // Returns false as soon as stopping_ is set, even before the wait starts. A zero duration
  // returns at once.
  return !stopping_changed_.wait_for(lock, duration, [this] { return stopping_; });
}

void Server::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // stopping_ is checked after accept4 returns, under the lock, so a connection that arrives
    // during shutdown is closed rather than served.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    // Reap the connections that have ended so a long run does not pile them up.
    std::erase_if(connections_, [](const std::unique_ptr<Connection>& connection) {
      if (!connection->finished) return false;
      connection->thread.join();
      return true;
    });
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    ++accepted_;
    // The reference stays valid after the move, because the unique_ptr keeps the object at a fixed
    // address.
    Connection& ref = *connection;
    connections_.push_back(std::move(connection));
    ref.thread = std::thread([this, &ref] {
      serve(ref);
      ::shutdown(ref.fd, SHUT_RDWR);
      ref.finished = true;
    });
  }
}

void Server::serve(Connection& connection) {
  if (tls_context_) {
    connection.ssl = SSL_new(static_cast<SSL_CTX*>(tls_context_.get()));
    SSL_set_fd(connection.ssl, connection.fd);
    if (SSL_accept(connection.ssl) != 1) return;  // e.g. the client refused our certificate
  }
  for (;;) {
    auto request = connection.read_request();
    if (!request) return;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, and the lock is released first so a handler that calls
      // requests() does not deadlock.
      requests_.push_back(*request);
    }
    const Response response = handler_(*request);
    // A false return from write_response means a fault dropped the connection, a write failed, or
    // the server is stopping.
    if (!write_response(connection, *request, response) || ends_connection(response)) return;
  }
}

bool Server::write_response(Connection& connection, const Request& request,
                            const Response& response) {
  const Fault& fault = response.fault;
  if (fault.stall_before_head.count() > 0 && !pause(fault.stall_before_head)) return false;

  // A HEAD answer carries the same head, including the full content-length, but no body.
  const bool head_only = request.method == "HEAD";
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     std::string(reason_phrase(response.status)) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // A declared length replaces the computed one, even when omit_length is set.
  if (fault.declared_length) {
    head += "content-length: " + std::to_string(*fault.declared_length) + "\r\n";
  } else if (!response.omit_length && status_has_body(response.status) &&
             !find_header(response.headers, "content-length")) {
    head += "content-length: " + std::to_string(response.body.size()) + "\r\n";
  }
  // A connection header the handler already set is kept as it is.
  if (ends_connection(response) && !find_header(response.headers, "connection")) {
    head += "connection: close\r\n";
  }
  head += "\r\n";
  if (!connection.write_all(head)) return false;
  if (head_only) return true;

  const std::string_view body = response.body;
  std::size_t offset = 0;
  bool stalled = false;
  // For a 10-byte body with trickle_bytes 4 and stall_at 6, the loop writes bytes 0-4, then 4-6,
  // stalls, then writes 6-10 and returns true. A drop_at equal to the body size drops only after
  // the whole body; a larger one is never reached.
  for (;;) {
    if (fault.drop_at && offset == *fault.drop_at) return false;
    if (fault.stall_at && !stalled && offset == *fault.stall_at) {
      stalled = true;
      if (!pause(fault.stall_for)) return false;
    }
    if (offset >= body.size()) return true;
    std::size_t end = body.size();
    if (fault.trickle_bytes > 0) end = std::min(end, offset + fault.trickle_bytes);
    // Pieces are cut at drop_at and stall_at so that offset lands exactly on them.
    if (fault.drop_at && *fault.drop_at > offset) end = std::min(end, *fault.drop_at);
    if (fault.stall_at && !stalled && *fault.stall_at > offset)
      end = std::min(end, *fault.stall_at);
    // The trickle pause comes before every piece, the first one included.
    if (fault.trickle_bytes > 0 && !pause(fault.trickle_delay)) return false;
    if (!connection.write_all(body.substr(offset, end - offset))) return false;
    offset = end;
  }
}

}  // namespace dunverra_testing::http_server
