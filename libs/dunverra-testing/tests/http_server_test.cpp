/*
 * Tests the test HTTP server over a real loopback socket, and tests its ranged() helper directly.
 * Each server handler sets `close` because exchange() reads until the peer closes. The tests check
 * the exact bytes written, the request as recorded, injected body faults and range answers.
 */
#include "dunverra/testing/http_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace dunverra_testing::http_server {
namespace {

// Sends `raw` on a fresh connection and returns everything until the server closes.
std::string exchange(std::uint16_t port, const std::string& raw) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // These checks are EXPECT rather than ASSERT because an ASSERT can only return from a void
  // function.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::send(fd, raw.data(), raw.size(), 0), static_cast<ssize_t>(raw.size()));
  std::string received;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) received.append(buffer, n);
  ::close(fd);
  return received;
}

TEST(HttpServer, SendsHeadersInOrderAndRecordsTheRequestAsReceived) {
  Server server([](const Request&) {
    Response response;
    response.status = 201;
    response.headers = {{"Zeta", "1"}, {"alpha", "two  words"}, {"X-Odd", "\x7f"}};
    response.body = "hello";
    response.close = true;
    return response;
  });
  const std::string answer = exchange(server.port(),
                                      "POST /a?b=c HTTP/1.1\r\nHost: x\r\nX-Case: MiXeD\r\n"
                                      "Content-Length: 3\r\n\r\nabc");
  // Headers go out in the handler's order, with case and value bytes untouched. The server appends
  // lower-case content-length and connection after them, and adds the reason phrase for 201.
  EXPECT_EQ(answer,
            "HTTP/1.1 201 Created\r\nZeta: 1\r\nalpha: two  words\r\nX-Odd: \x7f\r\n"
            "content-length: 5\r\nconnection: close\r\n\r\nhello");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/a?b=c");
  EXPECT_EQ(requests[0].path(), "/a");
  // Headers are recorded in arrival order and case, while header() looks a name up regardless of
  // case.
  EXPECT_EQ(requests[0].headers,
            (Headers{{"Host", "x"}, {"X-Case", "MiXeD"}, {"Content-Length", "3"}}));
  EXPECT_EQ(requests[0].header("x-case"), "MiXeD");
  EXPECT_EQ(requests[0].body, "abc");
}

TEST(HttpServer, FaultsCutTheBodyOrClaimAnotherLength) {
  Fault fault;
  // The handler captures `fault` by reference, so each change below applies to the next exchange.
  Server server([&fault](const Request&) {
    Response response = Response::bytes(200, "0123456789", "text/plain");
    response.fault = fault;
    response.close = true;
    return response;
  });
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  fault.drop_at = 4;
  std::string answer = exchange(server.port(), request);
  // drop_at 4 closes the connection after four body bytes, while content-length still claims all
  // ten.
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "0123");
  EXPECT_NE(answer.find("content-length: 10\r\n"), std::string::npos);

  fault = Fault{};
  fault.declared_length = 99;
  answer = exchange(server.port(), request);
  EXPECT_NE(answer.find("content-length: 99\r\n"), std::string::npos);
  // declared_length changes only the header; all ten bytes are still sent.
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "0123456789");

  fault = Fault{};
  fault.trickle_bytes = 3;
  fault.trickle_delay = std::chrono::milliseconds(1);
  answer = exchange(server.port(), request);
  // Trickling sends 3-byte pieces with 1 ms pauses between them, and the body still arrives whole.
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "0123456789");
}

TEST(HttpServer, RangedAnswersFollowTheRangeAndIfRange) {
  const std::string content = "0123456789";
  const std::string etag = "\"abc\"";
  struct Case {
    Headers headers;
    int status;
    std::string body;
    std::optional<std::string> content_range;
  };
  const Case cases[] = {
      {{}, 200, content, std::nullopt},
      {{{"Range", "bytes=4-"}}, 206, "456789", "bytes 4-9/10"},
      {{{"Range", "bytes=2-3"}}, 206, "23", "bytes 2-3/10"},
      {{{"Range", "bytes=8-20"}}, 206, "89", "bytes 8-9/10"},
      {{{"Range", "bytes=4-"}, {"If-Range", "\"abc\""}}, 206, "456789", "bytes 4-9/10"},
      {{{"Range", "bytes=4-"}, {"If-Range", "\"other\""}}, 200, content, std::nullopt},
      {{{"Range", "bytes=10-"}}, 416, "", "bytes */10"},
      {{{"Range", "lines=1-"}}, 200, content, std::nullopt},
  };
  for (const auto& c : cases) {
    Request request;
    request.method = "GET";
    request.headers = c.headers;
    const Response response = ranged(request, content, etag);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(find_header(response.headers, "content-range"), c.content_range);
    // The entity tag is sent on every outcome, including 416.
    EXPECT_EQ(find_header(response.headers, "etag"), etag);
  }
}

}  // namespace
}  // namespace dunverra_testing::http_server
