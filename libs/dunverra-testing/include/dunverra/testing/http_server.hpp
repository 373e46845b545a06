// A small HTTP/1.1 server on 127.0.0.1 for tests and local stand-in services.
// It sends exactly the status, headers (in the given order) and bytes a
// handler returns, answers byte ranges only when the handler asks it to
// (`ranged`), and can misbehave on purpose (`Fault`): stall, trickle, drop the
// connection, or declare a wrong length. Optionally it speaks TLS.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace dunverra_testing::http_server {

using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

// The first header of that name, compared without regard to ASCII case.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  Headers headers;     // names and values exactly as received, in order
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    return find_header(headers, name);
  }
  std::string path() const { return target.substr(0, target.find('?')); }
};

// Ways to misbehave while sending a response; body offsets count body bytes.
struct Fault {
  std::chrono::milliseconds stall_before_head{0};  // silence before the status line
  std::optional<std::size_t> stall_at;             // silence once this much body is sent...
  std::chrono::milliseconds stall_for{0};          // ...for this long
  std::optional<std::size_t> drop_at;              // close the connection here
  std::optional<std::uint64_t> declared_length;    // content-length to claim instead
  std::size_t trickle_bytes = 0;                   // send the body in pieces this big...
  std::chrono::milliseconds trickle_delay{0};      // ...with this pause before each
};

struct Response {
  int status = 200;
  Headers headers;  // sent in this order, byte for byte
  std::string body;
  Fault fault;
  // A content-length is added unless the headers carry one, the status has
  // no body, or `omit_length` is set (then the body ends with the connection).
  bool omit_length = false;
  bool close = false;  // close the connection after this response

  static Response json(int status, std::string body);
  static Response bytes(int status, std::string body, std::string content_type);
};

// Answers `request` from `content` as a server that supports byte ranges:
// "range: bytes=N-" or "bytes=N-M" (honoured only while an "if-range" names
// `etag`) gives 206 with "content-range", a start past the end gives 416
// with "bytes */size", anything else 200 with the whole content. `etag`
// (quotes included) is sent as "etag" when not empty.
Response ranged(const Request& request, std::string_view content, std::string_view etag,
                std::string_view content_type = "application/octet-stream");

// A certificate chain and its private key, PEM encoded.
struct TlsIdentity {
  std::string certificate_pem;
  std::string private_key_pem;
};

class Server {
 public:
  using Handler = std::function<Response(const Request&)>;

  // Listens on 127.0.0.1 (`port` 0 picks a free one) and serves each
  // connection on its own thread until destroyed. Throws when it cannot listen.
  explicit Server(Handler handler, std::optional<TlsIdentity> tls = std::nullopt,
                  std::uint16_t port = 0);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string base_url() const;
  // Every request received so far, in order of arrival.
  std::vector<Request> requests() const;
  std::size_t connections_accepted() const;

 private:
  struct Connection;
  void accept_loop();
  void serve(Connection& connection);
  bool write_response(Connection& connection, const Request& request, const Response& response);
  // Sleeps unless the server stops first; false when it is stopping.
  bool pause(std::chrono::milliseconds duration);

  Handler handler_;
  std::shared_ptr<void> tls_context_;  // SSL_CTX, when serving TLS
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::vector<Request> requests_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::size_t accepted_ = 0;

  std::thread accept_thread_;  // joined by the destructor
};

}  // namespace dunverra_testing::http_server
