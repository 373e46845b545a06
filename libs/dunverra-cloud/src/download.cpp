/*
 * Downloads a granted package into a partial file that survives between runs, and resumes with a
 * byte range when the file already holds a prefix. PackageDownloader::authorize first asks the
 * service for a grant. fetch then opens the file through PartialFile and sends Range and If-Range
 * headers tied to the grant's SHA-256 tag. It checks the status, Content-Range and ETag before
 * writing any body bytes. Signed requests need the environment name, which is learned once from
 * the health endpoint and cached under a mutex. When the bytes on disk are shown to belong to no
 * valid prefix, the file is emptied before failing, so the next run starts from zero.
 */
#include "dunverra/cloud/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>
#include <variant>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/hash.hpp"
#include "support.hpp"

namespace dunverra_cloud::download {
namespace {

using Kind = DownloadFailure::Kind;

// Reads errno, so it must be called right after the failing system call, before anything else can
// change errno.
tl::unexpected<DownloadFailure> file_failure() {
  return tl::unexpected(DownloadFailure::local_file(support::errno_text()));
}

// Accepts only a whole-text unsigned decimal: "123" gives 123, while "", "12a", "+5", "-1" and
// values above 2^64-1 give nullopt, because from_chars must succeed and consume every character.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Strips ASCII whitespace from both ends; a text made only of spaces becomes empty.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Adds the owner write bit only to a regular file owned by the effective user, keeping its other
// mode bits. lstat does not follow a symlink, so a link is refused. Returns true only when chmod
// succeeded.
bool give_owner_write(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
         ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

// The partial file: opened for reading and writing, never truncated on open.
class PartialFile {
 public:
  // A file of ours left without its write bits (a package still locked
  // when a run ended) gets the owner's write bit back first.
  static tl::expected<PartialFile, DownloadFailure> open(const std::filesystem::path& path) {
    // O_CREAT without O_TRUNC keeps the bytes of an earlier run, which is what makes resuming
    // possible; the 0666 mode is still reduced by the umask.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Only a permission refusal is retried, and only once, after the owner write bit was restored.
    if (fd < 0 && errno == EACCES && give_owner_write(path)) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) return file_failure();
    PartialFile file(fd);
    struct stat info {};
    // A file that opened without the owner write bit gets it back; a failing fstat or fchmod is
    // ignored because the descriptor is already open for writing.
    if (::fstat(fd, &info) == 0 && (info.st_mode & S_IWUSR) == 0) {
      ::fchmod(fd, (info.st_mode & 07777) | S_IWUSR);
    }
    return file;
  }
  // The source is left at -1 so only one destructor closes the descriptor; move assignment is
  // deleted, so an object never changes descriptors.
  PartialFile(PartialFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PartialFile& operator=(PartialFile&&) = delete;
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // The size on disk, which fetch takes as the number of bytes already downloaded.
  tl::expected<std::uint64_t, DownloadFailure> length() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return file_failure();
    return static_cast<std::uint64_t>(info.st_size);
  }
  // Cut to `length` and continue writing there.
  tl::expected<void, DownloadFailure> truncate_at(std::uint64_t length) {
    // The seek is needed because writes go to the current offset, not to the end of the file.
    // Resetting both counters restarts the write-back window at `length`.
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(length), SEEK_SET) < 0) {
      return file_failure();
    }
    position_ = written_back_ = length;
    return {};
  }
  tl::expected<void, DownloadFailure> write_all(std::span<const std::uint8_t> bytes) {
    auto written = support::write_all(fd_, bytes).map_error(DownloadFailure::local_file);
    if (!written) return written;
    position_ += bytes.size();
    // Example: once 8 MiB have been written past written_back_, a write-back of that whole span is
    // started and the window begins again.
    if (position_ - written_back_ >= kWritebackWindow) start_writeback();
    return {};
  }
  tl::expected<void, DownloadFailure> sync() {
    if (::fsync(fd_) != 0) return file_failure();
    return {};
  }

 private:
  // Bytes after which the disk is asked to start writing them.
  static constexpr std::uint64_t kWritebackWindow = 8u << 20;

  explicit PartialFile(int fd) : fd_(fd) {}

  // Starts (without waiting) the disk writes of what came since the last
  // call, so that the one flush at the end does not wait for the whole
  // package. Only a hint: the flush reports any failure.
  void start_writeback() {
#if defined(__linux__)
    ::sync_file_range(fd_, static_cast<off_t>(written_back_),
                      static_cast<off_t>(position_ - written_back_), SYNC_FILE_RANGE_WRITE);
#endif
    // The mark moves on every platform, including those where no hint is sent, so the window
    // arithmetic is the same everywhere.
    written_back_ = position_;
  }

  // Owned descriptor, -1 after a move.
  int fd_;
  std::uint64_t position_ = 0;      // where the next write goes
  std::uint64_t written_back_ = 0;  // disk writes asked for up to here
};

// Empties the partial file, then fails with `failure` (or with the reason
// the file could not be emptied).
tl::unexpected<DownloadFailure> discard(PartialFile& file, DownloadFailure failure) {
  // If emptying fails, that file error is returned in place of `failure`.
  if (auto emptied = file.truncate_at(0); !emptied) return tl::unexpected(emptied.error());
  return tl::unexpected(std::move(failure));
}

// A 206 answer must carry exactly the rest of the granted file.
bool range_continues(const std::optional<std::string>& header, std::uint64_t resume,
                     std::uint64_t size) {
  if (!header) return false;
  const auto range = content_range(*header);
  // Example: resume 1000 of a 5000-byte file needs "bytes 1000-4999/5000". Any other start, end or
  // total is refused, as is an answer with no Content-Range header.
  return range && range->start == resume && range->end == size - 1 && range->total == size;
}

}  // namespace

// Only the Network, InvalidAnswer and LocalFile kinds append `detail`. The empty return after the
// switch covers a kind value outside the enumerators.
std::string DownloadFailure::message() const {
  switch (kind) {
    case Kind::Network:
      return "network: " + detail;
    case Kind::NotAuthorized:
      return "not authorized";
    case Kind::NotAvailable:
      return "not available";
    case Kind::GrantExpired:
      return "grant no longer valid";
    case Kind::InvalidAnswer:
      return "invalid answer: " + detail;
    case Kind::LocalFile:
      return "local file: " + detail;
    case Kind::Stopped:
      return "stopped";
  }
  return {};
}

std::optional<ContentRange> content_range(std::string_view value) {
  value = trim(value);
  constexpr std::string_view kUnit = "bytes ";
  if (!value.starts_with(kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  const auto slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view range = value.substr(0, slash);
  const auto dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto start = decimal(range.substr(0, dash));
  const auto end = decimal(range.substr(dash + 1));
  const auto total = decimal(value.substr(slash + 1));
  if (!start || !end || !total) return std::nullopt;
  return ContentRange{*start, *end, *total};
}

// 401 and 403 become NotAuthorized. 408, 429 and every 5xx become network failures carrying the
// status text. Any other status, including a 3xx or an unexpected 2xx, is an invalid answer.
DownloadFailure status_failure(std::uint16_t status) {
  if (status == 401 || status == 403) return DownloadFailure::of(Kind::NotAuthorized);
  if (status == 408 || status == 429 || (status >= 500 && status <= 599)) {
    return DownloadFailure::network(support::http_status(status));
  }
  return DownloadFailure::invalid(support::http_status(status));
}

// The last step uses std::get, which throws bad_variant_access if the error holds neither Network,
// Invalid nor Status.
DownloadFailure from_fetch(const client::FetchError& error) {
  if (const auto* network = std::get_if<client::FetchError::Network>(&error.value)) {
    return DownloadFailure::network(network->text);
  }
  if (const auto* invalid = std::get_if<client::FetchError::Invalid>(&error.value)) {
    return DownloadFailure::invalid(invalid->text);
  }
  return status_failure(std::get<client::FetchError::Status>(error.value).status);
}

// environment_ starts with no name; the first signed request fills it in.
PackageDownloader::PackageDownloader(client::ApiClient client,
                                     std::shared_ptr<const signer::DeviceSigner> signer)
    : client_(std::move(client)),
      signer_(std::move(signer)),
      environment_(std::make_unique<LearnedEnvironment>()) {}

tl::expected<PackageDownloader, DownloadFailure> PackageDownloader::create(
    client::ApiClient client, std::shared_ptr<const signer::DeviceSigner> signer) {
  // A signer is optional, but a signer that is given must be a test-download key, otherwise
  // creation fails.
  if (signer && !signer->test_download()) {
    return tl::unexpected(DownloadFailure::invalid("not a test-download key"));
  }
  return PackageDownloader(std::move(client), std::move(signer));
}

// Rvalue-qualified: it consumes the downloader and returns it with the customer token source
// attached.
PackageDownloader PackageDownloader::with_customer(std::shared_ptr<AccessToken> customer) && {
  customer_ = std::move(customer);
  return std::move(*this);
}

// Yields no header both when there is no customer and when the customer has no access token at the
// moment.
std::optional<client::Header> PackageDownloader::bearer() const {
  if (!customer_) return std::nullopt;
  auto token = customer_->access_token();
  if (!token) return std::nullopt;
  return client::Header{"authorization", "Bearer " + *token};
}

tl::expected<client::Headers, DownloadFailure> PackageDownloader::signature(
    std::string_view method, std::string_view path, std::string_view body) const {
  // Without a signer the request goes unsigned, with no extra headers.
  if (!signer_) return client::Headers{};
  const std::uint64_t now = support::unix_now();
  std::string environment;
  {
    // The lock is held across the health call, so concurrent signers make one request. A failed
    // health check leaves the name unset, so the next call tries again.
    std::lock_guard lock(environment_->mutex);
    if (!environment_->name) {
      auto health = client_.health();
      if (!health) return tl::unexpected(from_fetch(health.error()));
      environment_->name = std::string(dunverra_core::to_text(health->environment));
    }
    environment = *environment_->name;
  }
  // The signature covers the SHA-256 hex of the exact body; fetch signs an empty body for its GET.
  const std::string digest = dunverra_core::hash::sha256_bytes(body).to_hex();
  auto headers =
      signer_->headers(environment, method, path, "", digest, std::nullopt, std::nullopt, now);
  // A signer failure is reported as a local-file failure carrying the signer's message.
  if (!headers) return tl::unexpected(DownloadFailure::local_file(headers.error().message()));
  return client::Headers(headers->begin(), headers->end());
}

tl::expected<public_api::DownloadGrant, DownloadFailure> PackageDownloader::authorize(
    const public_api::DownloadRequest& request) const {
  std::string body;
  public_api::write_download_request(request, body);
  // The signature is made over these body bytes, which are then moved unchanged into send;
  // changing the body in between would break the signature.
  auto headers = signature("POST", kAuthorizePath, body);
  if (!headers) return tl::unexpected(std::move(headers.error()));
  // Without a token the request still goes out; the service decides.
  if (auto pair = bearer()) headers->push_back(std::move(*pair));
  headers->emplace_back("content-type", "application/json");
  headers->emplace_back("accept", "application/json");
  auto answer =
      client_.send("POST", kAuthorizePath, *headers, std::move(body), client::kAuthorizeLimit);
  if (!answer) return tl::unexpected(from_fetch(answer.error()));
  // 404 means the package is not available; only 201 counts as a grant, and every other status
  // goes through status_failure.
  if (answer->status == 404) return tl::unexpected(DownloadFailure::of(Kind::NotAvailable));
  if (answer->status != 201) return tl::unexpected(status_failure(answer->status));
  auto grant = public_api::read_download_grant(answer->body);
  if (!grant) return tl::unexpected(DownloadFailure::invalid(grant.error().display()));
  return std::move(*grant);
}

tl::expected<void, DownloadFailure> PackageDownloader::fetch(
    const public_api::DownloadGrant& grant, const std::filesystem::path& destination,
    const Progress& progress) const {
  // The quoted digest is both the If-Range value and the ETag the answer must carry, which ties
  // the partial file to exactly this package.
  const std::string expected_tag = "\"" + grant.sha256.text() + "\"";
  const std::uint64_t size = grant.size_bytes;

  auto file = PartialFile::open(destination);
  if (!file) return tl::unexpected(std::move(file.error()));
  auto length = file->length();
  if (!length) return tl::unexpected(std::move(length.error()));
  std::uint64_t resume = *length;
  // A file already of the granted size is taken as complete without contacting the service; its
  // contents are not hashed here.
  if (resume == size) return {};
  // A file longer than the grant cannot be a prefix of it, so it is emptied and the download
  // starts from zero.
  if (resume > size) {
    if (auto emptied = file->truncate_at(0); !emptied) return emptied;
    resume = 0;
  }

  // Checked before any network traffic: a grant that needs signed requests cannot be used without
  // a signer.
  if (grant.signed_requests && !signer_) {
    return tl::unexpected(DownloadFailure::of(Kind::NotAuthorized));
  }
  const std::string path = std::string(kDownloadPath) + grant.grant.text();
  client::Headers headers;
  if (grant.signed_requests) {
    auto signed_headers = signature("GET", path, "");
    if (!signed_headers) return tl::unexpected(std::move(signed_headers.error()));
    headers = std::move(*signed_headers);
  }
  // Unlike authorize, an account grant refuses to go out without a bearer token.
  if (grant.account == true) {
    auto pair = bearer();
    if (!pair) return tl::unexpected(DownloadFailure::of(Kind::NotAuthorized));
    headers.push_back(std::move(*pair));
  }
  // With If-Range the server is expected to send the whole file (200) instead of a range when its
  // tag differs from the one given.
  if (resume > 0) {
    headers.emplace_back("range", "bytes=" + std::to_string(resume) + "-");
    headers.emplace_back("if-range", expected_tag);
  }

  auto answer = client_.open("GET", path, headers, std::nullopt);
  if (!answer) return tl::unexpected(from_fetch(answer.error()));
  switch (answer->status) {
    // A 200 carries the body from byte 0, so the local prefix is dropped by truncate_at below.
    case 200:
      resume = 0;
      break;
    case 206:
      if (!range_continues(answer->header("content-range"), resume, size)) {
        return discard(*file, DownloadFailure::invalid("unexpected range"));
      }
      break;
    case 404:
      // 404 on the download path means the grant no longer works, not that the package is missing.
      return tl::unexpected(DownloadFailure::of(Kind::GrantExpired));
    case 416:
      // The server holds less than we do: what is on disk is not its file.
      return discard(*file, status_failure(answer->status));
    default:
      return tl::unexpected(status_failure(answer->status));
  }
  // A missing ETag compares unequal and counts as another file. The check applies to both 200 and
  // 206.
  if (answer->header("etag") != expected_tag) {
    return discard(*file, DownloadFailure::invalid("another file"));
  }
  // Example: resume 1000 on a 206 keeps the first 1000 bytes and writes from there; on a 200,
  // resume is 0 and the file is cut to empty.
  if (auto positioned = file->truncate_at(resume); !positioned) return positioned;
  // A false return from progress stops the download and keeps the partial file for a later resume.
  if (!progress(resume)) return tl::unexpected(DownloadFailure::of(Kind::Stopped));

  client::BodyReader body = std::move(*answer).into_reader();
  std::vector<std::uint8_t> buffer(kBufferSize);
  std::uint64_t position = resume;
  for (;;) {
    auto got = body.read(buffer);
    // A read error leaves the bytes written so far in place for the next attempt.
    if (!got) return tl::unexpected(DownloadFailure::network(std::move(got.error())));
    if (*got == 0) break;
    // This check keeps position at or below size, so size - position never underflows. Example:
    // size 5000, position 4990 and a 20-byte chunk empties the file.
    if (*got > size - position) {
      return discard(*file, DownloadFailure::invalid("longer than declared"));
    }
    if (auto written = file->write_all({buffer.data(), *got}); !written) return written;
    position += *got;
    if (!progress(position)) return tl::unexpected(DownloadFailure::of(Kind::Stopped));
  }
  // The sync happens even when the body ended short, so the received prefix is durable; a short
  // body is then reported as a network failure.
  if (auto synced = file->sync(); !synced) return synced;
  if (position != size) return tl::unexpected(DownloadFailure::network("connection closed early"));
  return {};
}

}  // namespace dunverra_cloud::download
