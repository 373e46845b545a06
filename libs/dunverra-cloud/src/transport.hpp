// The HTTP layer under ApiClient, on libcurl. Each request runs on the calling
// thread through a multi handle taken from a small pool (whose connection
// cache thereby outlives the request); the body is pulled by the caller, with
// at most one buffer of data held ahead of it (the transfer pauses when it is full).
#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/cloud/client.hpp"

namespace dunverra_cloud::client::detail {

struct TransportSettings {
  std::chrono::milliseconds connect_timeout{4000};
  // The wait for an answer without a large body, and for each read of a body.
  std::chrono::milliseconds request_timeout{30000};
  // Trust anchors to use besides the system's (only the test-only factory sets them).
  std::optional<std::string> extra_ca_pem;
};

struct TransferRequest {
  std::string method;
  std::string url;
  const Headers* headers;
  std::optional<std::string> body;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  static tl::expected<std::shared_ptr<HttpClient>, std::string> create(bool allow_plain_http,
                                                                       TransportSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and waits for the head of the answer.
  tl::expected<std::unique_ptr<Transfer>, std::string> start(TransferRequest request);

  const TransportSettings& settings() const { return settings_; }
  CURLSH* share() const { return share_; }
  bool allow_plain_http() const { return allow_plain_http_; }
  CURLM* take_multi();
  void give_back(CURLM* multi);

 private:
  HttpClient(bool allow_plain_http, TransportSettings settings, CURLSH* share);
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  const bool allow_plain_http_;
  const TransportSettings settings_;
  CURLSH* const share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;  // one per kind of shared data
  std::mutex pool_mutex_;                                    // guards idle_multis_
  std::vector<CURLM*> idle_multis_;
};

// One request and its answer, driven only by the thread that uses it.
class Transfer {
 public:
  Transfer(std::shared_ptr<HttpClient> owner, TransferRequest request);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Configures the request and adds it to a multi handle; the reason when it cannot.
  tl::expected<void, std::string> begin();
  tl::expected<void, std::string> wait_for_head(std::chrono::milliseconds timeout);
  tl::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer);

  std::uint16_t status() const { return status_; }
  Headers take_headers() { return std::move(headers_); }
  std::optional<std::uint64_t> content_length() const { return content_length_; }

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  void header_line(std::string_view line);
  std::size_t buffered() const { return buffer_.size() - buffer_pos_; }
  std::size_t take(std::span<std::uint8_t> out);
  // Runs libcurl until `ready()` or the end of the transfer; fails after `timeout`.
  template <class Ready>
  tl::expected<void, std::string> drive(std::chrono::milliseconds timeout, Ready ready,
                                        const char* waiting_for);
  std::string transfer_error() const;

  std::shared_ptr<HttpClient> owner_;
  TransferRequest request_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* header_list_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  std::uint16_t status_ = 0;
  Headers headers_;
  bool head_done_ = false;
  std::optional<std::uint64_t> content_length_;

  std::string buffer_;  // body bytes received and not yet read
  std::size_t buffer_pos_ = 0;
  bool paused_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::optional<std::string> failure_;  // a read that failed fails again
};

// check_base, then an ApiClient whose HTTP client has these settings: the
// program's clients and the test-only factory's are built alike.
tl::expected<ApiClient, ClientError> make_api_client(std::string_view base,
                                                     TransportSettings settings);

// The wait for an answer: request_timeout() for bodies over 1 MiB, else the setting.
std::chrono::milliseconds answer_timeout(const TransportSettings& settings,
                                         std::size_t body_length);

}  // namespace dunverra_cloud::client::detail
