/*
 * Implements the libcurl-based HttpClient and Transfer. HttpClient::create initialises libcurl
 * once per process, requires TLS support, and sets up a share handle with one mutex per kind of
 * shared data, so DNS and TLS-session caches are shared across transfers. start creates a
 * Transfer, configures and adds it to a pooled multi handle (begin), then drives it on the calling
 * thread until the answer's head arrives. After that, the caller reads status and headers and
 * pulls the body through read. read drains the buffer filled by the write callback, resumes a
 * paused transfer and drives libcurl again. Destroying a Transfer returns its multi handle to the
 * client's pool.
 */
#include "transport.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace dunverra_cloud::client::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Body bytes held ahead of the reader before the transfer pauses.
constexpr std::size_t kBufferCap = 256 * 1024;
// Request bodies larger than this (1 MiB) get their answer timeout from
// request_timeout(body_length) instead of the setting.
constexpr std::size_t kLargeBody = 1048576;

// The init result is kept, so every later create fails with the same error if the first
// initialisation failed.
std::once_flag global_init_once;
CURLcode global_init_result = CURLE_OK;

bool is_visible_ascii(std::string_view value) {
  // Accepts tab and printable ASCII 0x20–0x7E; control characters and bytes at 0x80 or above fail
  // whether char is signed or not.
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// Only A–Z are changed; header names are stored and compared in this lower-case form.
std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Both ends are trimmed of spaces and tabs, and the end also of CR and LF, since libcurl hands
// each header line over with its CRLF.
std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Only the stored name is lowered, so callers must pass name already in lower case, as "accept"
// and "content-type" are.
bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& header) { return lower_ascii(header.first) == name; });
}

// 30000 ms becomes "30 s", while 4500 ms stays "4500 ms".
std::string seconds_text(std::chrono::milliseconds duration) {
  return duration.count() % 1000 == 0 ? std::to_string(duration.count() / 1000) + " s"
                                      : std::to_string(duration.count()) + " ms";
}

}  // namespace

std::chrono::milliseconds answer_timeout(const TransportSettings& settings,
                                         std::size_t body_length) {
  // A body of exactly 1048576 bytes still uses the setting; 1048577 bytes switches to
  // request_timeout.
  if (body_length > kLargeBody) return request_timeout(body_length);
  return settings.request_timeout;
}

HttpClient::HttpClient(bool allow_plain_http, TransportSettings settings, CURLSH* share)
    : allow_plain_http_(allow_plain_http), settings_(std::move(settings)), share_(share) {}

tl::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(
    bool allow_plain_http, TransportSettings settings) {
  // Installs the TLS layer's default provider, once per process.
  std::call_once(global_init_once,
                 [] { global_init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_init_result != CURLE_OK) {
    return tl::unexpected(std::string(curl_easy_strerror(global_init_result)));
  }
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // https is always among the allowed protocols, so a build without TLS could not serve any
  // request.
  if ((info->features & CURL_VERSION_SSL) == 0) {
    return tl::unexpected(std::string("the HTTP library has no TLS support"));
  }
  CURLSH* share = curl_share_init();
  if (share == nullptr) return tl::unexpected(std::string("cannot create the shared state"));
  // The constructor is private, so the object is built with new and then handed to a shared_ptr.
  std::shared_ptr<HttpClient> client(new HttpClient(allow_plain_http, std::move(settings), share));
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &HttpClient::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &HttpClient::unlock);
  // The client is the user data, so the static lock and unlock reach its mutexes. The client owns
  // the share handle and frees it in its destructor.
  curl_share_setopt(share, CURLSHOPT_USERDATA, client.get());
  // Only DNS results and TLS sessions are shared; connections live in each multi handle's cache.
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return client;
}

HttpClient::~HttpClient() {
  // Multi handles still on loan need no cleanup here, because every Transfer holds a shared_ptr to
  // this client, so the client outlives them all.
  for (CURLM* multi : idle_multis_) curl_multi_cleanup(multi);
  curl_share_cleanup(share_);
}

void HttpClient::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // The access kind is ignored, so shared and exclusive access both lock the mutex for that kind
  // of data.
  static_cast<HttpClient*>(self)->share_locks_[data].lock();
}

void HttpClient::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<HttpClient*>(self)->share_locks_[data].unlock();
}

// Reuses the most recently returned handle, whose connection cache may still hold a live
// connection. Otherwise it creates a new one outside the lock, which can be null.
CURLM* HttpClient::take_multi() {
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_multis_.empty()) {
      CURLM* multi = idle_multis_.back();
      idle_multis_.pop_back();
      return multi;
    }
  }
  return curl_multi_init();
}

void HttpClient::give_back(CURLM* multi) {
  // At most 8 idle handles are kept; any handle returned beyond that is cleaned up along with its
  // connections.
  constexpr std::size_t kMaxIdle = 8;
  std::lock_guard lock(pool_mutex_);
  if (idle_multis_.size() < kMaxIdle) {
    idle_multis_.push_back(multi);
  } else {
    curl_multi_cleanup(multi);
  }
}

tl::expected<std::unique_ptr<Transfer>, std::string> HttpClient::start(TransferRequest request) {
  // A request without a body counts as length 0, so it gets the request_timeout setting.
  const auto timeout = answer_timeout(settings_, request.body ? request.body->size() : 0);
  // shared_from_this needs the client to be owned by a shared_ptr, which create ensures.
  auto transfer = std::make_unique<Transfer>(shared_from_this(), std::move(request));
  // On failure the Transfer is destroyed here, and its destructor frees whatever begin had set up.
  if (auto begun = transfer->begin(); !begun) return tl::unexpected(std::move(begun.error()));
  if (auto head = transfer->wait_for_head(timeout); !head) {
    return tl::unexpected(std::move(head.error()));
  }
  return transfer;
}

Transfer::Transfer(std::shared_ptr<HttpClient> owner, TransferRequest request)
    : owner_(std::move(owner)), request_(std::move(request)) {}

Transfer::~Transfer() {
  // multi_ is null when begin failed before the handle was added, so there is nothing to remove or
  // return.
  if (multi_ != nullptr) {
    // An unfinished transfer closes its connection here; a finished one
    // leaves it in the multi handle's cache for the next request.
    curl_multi_remove_handle(multi_, easy_);
    owner_->give_back(multi_);
  }
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  // curl_slist_free_all accepts a null list, as when begin failed early.
  curl_slist_free_all(header_list_);
}

tl::expected<void, std::string> Transfer::begin() {
  easy_ = curl_easy_init();
  if (easy_ == nullptr) return tl::unexpected(std::string("cannot create a transfer"));
  const TransportSettings& settings = owner_->settings();
  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_URL, request_.url.c_str());
  // The error buffer is a member, so it stays valid for as long as the easy handle.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer_);
  // Set because transfers run on several threads, where libcurl's signal-based timeouts cannot be
  // used.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent.data());  // a literal: NUL-terminated
  // Redirects are not followed, so a 3xx answer reaches the caller as it is.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // No proxy, whatever the environment says.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  // Plain http is allowed only when the client was created with allow_plain_http.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, owner_->allow_plain_http() ? "http,https" : "https");
  // TLS 1.2 is the minimum accepted version.
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings.extra_ca_pem) {
    // With CURL_BLOB_NOCOPY libcurl reads the PEM in place. settings_ belongs to the client, which
    // owner_ keeps alive for the whole transfer.
    curl_blob blob{const_cast<char*>(settings.extra_ca_pem->data()), settings.extra_ca_pem->size(),
                   CURL_BLOB_NOCOPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
  }
  // Only the connect phase has a libcurl timeout; the waits after it are bounded by drive's
  // deadlines.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_SHARE, owner_->share());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kBufferCap));

  const bool has_body = request_.body.has_value();
  const std::string& method = request_.method;
  // HEAD asks for no body, and a GET without a body is a plain GET. Any other case is sent as POST
  // fields under its method. For example, a bodyless DELETE gets an empty body emplaced and sends
  // Content-Length 0.
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && !has_body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    // The body is kept inside request_, which the Transfer owns, because libcurl reads POSTFIELDS
    // from this memory rather than copying it.
    const std::string& body = request_.body ? *request_.body : request_.body.emplace();
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
  }

  // The caller's headers in its order; libcurl's own defaults are dropped so
  // that nothing else is claimed on the caller's behalf.
  const Headers& headers = *request_.headers;
  for (const auto& [name, value] : headers) {
    // In libcurl, "Name;" sends a header with an empty value, while "Name:" with nothing after it
    // would remove the header.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    header_list_ = curl_slist_append(header_list_, line.c_str());
  }
  // "Accept:" and "Content-Type:" with no value remove libcurl's defaults. "Expect:" stops the
  // 100-continue wait before sending a body.
  if (!has_header(headers, "accept")) header_list_ = curl_slist_append(header_list_, "Accept:");
  if (has_body && !has_header(headers, "content-type")) {
    header_list_ = curl_slist_append(header_list_, "Content-Type:");
  }
  header_list_ = curl_slist_append(header_list_, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list_);
  // The caller's headers are only borrowed; the list above holds copies, so the pointer is dropped
  // to avoid any later use.
  request_.headers = nullptr;  // not needed past this point

  multi_ = owner_->take_multi();
  if (multi_ == nullptr) return tl::unexpected(std::string("cannot create a transfer"));
  // On failure the multi handle goes back to the pool and multi_ is cleared, so the destructor
  // does not remove or return it again.
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    owner_->give_back(multi_);
    multi_ = nullptr;
    return tl::unexpected(std::string("cannot start the transfer"));
  }
  return {};
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  static_cast<Transfer*>(self)->header_line(std::string_view(data, size * count));
  // Returning the full size tells libcurl the line was consumed; any other count would abort the
  // transfer.
  return size * count;
}

void Transfer::header_line(std::string_view line) {
  line = trim_whitespace(line);
  // Each status line resets the head. After "HTTP/1.1 100 Continue" and then "HTTP/1.1 200 OK",
  // only the 200's headers remain, with the status taken from libcurl.
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an earlier informational answer is forgotten.
    headers_.clear();
    head_done_ = false;
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    status_ = static_cast<std::uint16_t>(code);
    return;
  }
  if (line.empty()) {
    // The blank line ends the head only for a final status of 200 or above; an informational
    // head's blank line is ignored.
    if (status_ >= 200) head_done_ = true;
    return;
  }
  const auto colon = line.find(':');
  // Lines without a colon are skipped.
  if (colon == std::string_view::npos) return;
  const std::string_view value = trim_whitespace(line.substr(colon + 1));
  // A value with a control or non-ASCII byte drops the whole header, not just the offending
  // characters.
  if (!is_visible_ascii(value)) return;
  // Names are lower-cased and duplicates are kept in arrival order.
  headers_.emplace_back(lower_ascii(line.substr(0, colon)), std::string(value));
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  // The check comes before appending, so the buffer can exceed the cap by at most one chunk. A
  // full buffer pauses the transfer and leaves that chunk with libcurl.
  if (transfer.buffered() >= kBufferCap) {
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps this chunk until resumed
  }
  // Once the reader has taken everything, the buffer restarts from empty instead of growing.
  if (transfer.buffer_pos_ == transfer.buffer_.size()) {
    transfer.buffer_.clear();
    transfer.buffer_pos_ = 0;
  }
  transfer.buffer_.append(data, size * count);
  return size * count;
}

std::string Transfer::transfer_error() const {
  // libcurl's detailed message is preferred when it wrote one; otherwise the text for the stored
  // result code is used.
  return error_buffer_[0] != '\0' ? std::string(error_buffer_)
                                  : std::string(curl_easy_strerror(result_));
}

template <class Ready>
tl::expected<void, std::string> Transfer::drive(std::chrono::milliseconds timeout, Ready ready,
                                                const char* waiting_for) {
  // The deadline is per call: one for the head, and a fresh one for each read of the body.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int running = 0;
    const CURLMcode code = curl_multi_perform(multi_, &running);
    if (code != CURLM_OK) return tl::unexpected(std::string(curl_multi_strerror(code)));
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      // Only the DONE message for this Transfer's own easy handle sets done_ and result_.
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
        done_ = true;
        result_ = message->data.result;
      }
    }
    // Success here only means the wait is over; callers check head_done_, buffered() or result_ to
    // tell what happened.
    if (ready() || done_) return {};
    const auto now = Clock::now();
    if (now >= deadline) {
      return tl::unexpected("timed out waiting for " + std::string(waiting_for) + " (" +
                            seconds_text(timeout) + ")");
    }
    // The extra millisecond keeps the poll from waking just short of the deadline, and each wait
    // is capped at 1 s. With 2500 ms left it waits 1000 ms; with under 1 ms left it waits 1.
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    const int wait_ms = static_cast<int>(std::min<long long>(remaining, 1000));
    curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
  }
}

tl::expected<void, std::string> Transfer::wait_for_head(std::chrono::milliseconds timeout) {
  auto driven = drive(
      timeout, [this] { return head_done_; }, "the answer");
  if (!driven) return driven;
  // Reached when libcurl finished, or failed, without a blank line after a final status.
  if (!head_done_) {
    // The transfer ended before a complete head arrived.
    return tl::unexpected(done_ && result_ != CURLE_OK ? transfer_error()
                                                       : std::string("no answer"));
  }
  curl_off_t length = -1;
  // libcurl reports -1 when the length is unknown, and content_length_ then stays empty.
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    content_length_ = static_cast<std::uint64_t>(length);
  }
  return {};
}

std::size_t Transfer::take(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(out.size(), buffered());
  std::memcpy(out.data(), buffer_.data() + buffer_pos_, n);
  buffer_pos_ += n;
  return n;
}

tl::expected<std::size_t, std::string> Transfer::read(std::span<std::uint8_t> out) {
  // An empty span returns 0, which callers cannot tell from the end of the body.
  if (out.empty()) return 0;
  if (buffered() > 0) return take(out);
  // A failure is stored, so every later read reports the same error.
  if (failure_) return tl::unexpected(*failure_);
  // The buffer is already drained here, so it is reset before resuming. Resuming may call on_body
  // at once with the held chunk.
  if (paused_) {
    paused_ = false;
    buffer_.clear();
    buffer_pos_ = 0;
    curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over the held chunk at once
    if (buffered() > 0) return take(out);
  }
  if (!done_) {
    // Each read gets its own request_timeout, counted from the start of that read.
    auto driven = drive(
        owner_->settings().request_timeout, [this] { return buffered() > 0; }, "the body");
    if (!driven) {
      failure_ = std::move(driven.error());
      return tl::unexpected(*failure_);
    }
    if (buffered() > 0) return take(out);
  }
  // The transfer ended with a libcurl error after the buffered data was used up.
  if (result_ != CURLE_OK) {
    failure_ = transfer_error();
    return tl::unexpected(*failure_);
  }
  // 0 marks the end of the body once the transfer completed without error.
  return 0;
}

}  // namespace dunverra_cloud::client::detail
