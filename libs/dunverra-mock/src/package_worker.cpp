#include "package_worker.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "dunverra/core/manifest/rules.hpp"
#include "dunverra/core/plugin_scan.hpp"

namespace dunverra_mock::package_downloads {

namespace fs = std::filesystem;
using dunverra_cloud::download::DownloadFailure;
using dunverra_cloud::public_api::DownloadGrant;
using dunverra_cloud::public_api::DownloadRequest;
using dunverra_core::hash::Sha256Digest;
using dunverra_core::manifest::release::ArtifactFormat;
using dunverra_core::plugin_scan::PluginSnapshot;
using dunverra_ipc::launcher::DownloadError;
using dunverra_ipc::launcher::DownloadState;
using Clock = std::chrono::steady_clock;
using Failure = DownloadFailure::Kind;

namespace {

constexpr int kAttempts = 3;
constexpr auto kMaxThrottleSleep = std::chrono::seconds(2);
constexpr auto kSpeedSampleEvery = std::chrono::milliseconds(500);
constexpr auto kWatchPoll = std::chrono::milliseconds(500);

struct Installed {
  std::vector<fs::path> plugins;  // never empty
};
struct Failed {
  DownloadError error;
};
struct Stopped {};
using Outcome = std::variant<Installed, Failed, Stopped>;

// Go on to the next step of a run (monostate), or the run's end.
using Step = std::variant<std::monostate, Outcome>;

Control control_of(const WorkerContext& context) {
  return context.control->load(std::memory_order_acquire);
}

// Writes to the task under the list's mutex; a task that left the list is skipped.
template <class Change>
void update_task(const WorkerContext& context, Change change) {
  std::lock_guard lock(context.list->mutex);
  if (Task* task = context.list->find(context.task_id)) change(*task);
}

// The failures of an authorisation, and of a fetch that is not retried.
Outcome outcome_of(const DownloadFailure& failure) {
  switch (failure.kind) {
    case Failure::Network:
    case Failure::LocalFile:
      return Failed{DownloadError::Network};
    case Failure::NotAuthorized:
    case Failure::NotAvailable:
    case Failure::GrantExpired:
      return Failed{DownloadError::NotAuthorized};
    case Failure::InvalidAnswer:
      return Failed{DownloadError::VerificationFailed};
    case Failure::Stopped:
      break;
  }
  return Stopped{};
}

// The grant is for exactly the package the task expects.
bool grant_matches(const DownloadGrant& grant, const PackageSpec& package) {
  if (grant.size_bytes != package.size_bytes) return false;
  const auto digest = Sha256Digest::from_hex(grant.sha256.text());
  return digest && Sha256Digest::ct_eq(*digest, package.sha256);
}

// moved * 1000 / ms, capped at the largest 64-bit value, without overflowing
// on the way.
std::uint64_t bytes_per_second(std::uint64_t moved, std::uint64_t ms) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (moved <= kMax / 1000) return moved * 1000 / ms;
  const std::uint64_t whole = moved / ms;
  if (whole > kMax / 1000) return kMax;
  const std::uint64_t rest = moved % ms;  // below ms
  const std::uint64_t rest_part = rest <= kMax / 1000 ? rest * 1000 / ms : rest / ms * 1000;
  return whole * 1000 > kMax - rest_part ? kMax : whole * 1000 + rest_part;
}

// One fetch attempt's progress: keeps the bandwidth limit, measures the speed
// and writes both into the task; false stops the fetch.
class AttemptProgress {
 public:
  explicit AttemptProgress(const WorkerContext& context) : context_(context) {}

  bool operator()(std::uint64_t bytes) {
    if (!first_) {
      first_ = bytes;
      // The speed counts only what this run transfers, not what a resumed
      // partial file already held.
      sample_bytes_ = bytes;
    }
    last_ = bytes;
    throttle(bytes);
    const std::optional<std::uint64_t> speed = sample(bytes);

    std::lock_guard lock(context_.list->mutex);
    Task* task = context_.list->find(context_.task_id);
    if (task == nullptr) return false;
    task->bytes_done = std::max(task->bytes_done, bytes);
    if (speed) task->speed = *speed;
    return control_of(context_) == Control::run && !context_.list->stopping.load();
  }

  // The file moved forward during this attempt.
  bool moved() const { return first_ && last_ > *first_; }

 private:
  // Sleeps until the bytes sent in this attempt fit the limit, which is read
  // again after every sleep, so that a lifted or raised limit applies at once.
  // A single write can be far ahead of a low limit, so the wait may take many
  // sleeps; each is short, so that a pause or cancel ends the wait soon.
  void throttle(std::uint64_t bytes) const {
    const std::uint64_t sent = bytes > *first_ ? bytes - *first_ : 0;
    for (;;) {
      const std::uint64_t limit = context_.limit->load(std::memory_order_relaxed);
      if (limit == 0) return;
      const auto wait = budget(sent, limit) - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  Clock::now() - started_);
      if (wait <= std::chrono::milliseconds::zero()) return;
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(wait, kMaxThrottleSleep));
      if (control_of(context_) != Control::run || context_.list->stopping.load()) return;
    }
  }

  // The time that `sent` bytes take at `limit` bytes per second.
  static std::chrono::milliseconds budget(std::uint64_t sent, std::uint64_t limit) {
    const std::uint64_t ms = sent > std::numeric_limits<std::uint64_t>::max() / 1000
                                 ? std::numeric_limits<std::uint64_t>::max() / limit
                                 : sent * 1000 / limit;
    return std::chrono::milliseconds(
        std::min<std::uint64_t>(ms, std::numeric_limits<std::int64_t>::max() / 2));
  }

  std::optional<std::uint64_t> sample(std::uint64_t bytes) {
    const auto now = Clock::now();
    if (now - sample_at_ < kSpeedSampleEvery) return std::nullopt;
    const auto ms = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - sample_at_).count(), 1);
    const std::uint64_t moved = bytes > sample_bytes_ ? bytes - sample_bytes_ : 0;
    sample_at_ = now;
    sample_bytes_ = bytes;
    return bytes_per_second(moved, static_cast<std::uint64_t>(ms));
  }

  const WorkerContext& context_;
  std::optional<std::uint64_t> first_;
  std::uint64_t last_ = 0;
  Clock::time_point started_ = Clock::now();
  Clock::time_point sample_at_ = started_;
  std::uint64_t sample_bytes_ = 0;
};

// Up to three authorisations, each followed by a fetch into the partial
// file; continues to verification when the partial file is complete.
Step download(const WorkerContext& context, const DownloadRequest& request, const fs::path& part) {
  const auto& downloader = context.engine->downloader;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const auto grant = downloader.authorize(request);
    if (!grant) return outcome_of(grant.error());
    if (!grant_matches(*grant, context.package)) return Failed{DownloadError::VerificationFailed};

    AttemptProgress progress(context);
    const auto fetched = downloader.fetch(*grant, part, std::ref(progress));
    if (fetched) return std::monostate{};
    const DownloadFailure& failure = fetched.error();
    switch (failure.kind) {
      case Failure::GrantExpired:
        continue;
      case Failure::Network:
        // A customer's grant may have ended with the connection: a new grant
        // continues, but only when this one was making progress.
        if (grant->account.value_or(false) && progress.moved()) continue;
        return Failed{DownloadError::Network};
      case Failure::InvalidAnswer: {
        // Not the granted file: the downloader has emptied the partial file,
        // which holds nothing to resume from.
        std::error_code ignored;
        fs::remove(part, ignored);
        return Failed{DownloadError::VerificationFailed};
      }
      default:
        return outcome_of(failure);
    }
  }
  return Failed{DownloadError::NotAuthorized};
}

// Size and SHA-256 of the partial file, then its move to the package path.
Step verify(const WorkerContext& context, const fs::path& part, const fs::path& package) {
  if (control_of(context) == Control::cancel) return Stopped{};
  update_task(context, [](Task& task) {
    task.state = DownloadState::Verifying;
    task.speed = 0;
  });
  std::error_code error;
  if (!is_package(part, context.package)) {
    fs::remove(part, error);
    return Failed{DownloadError::VerificationFailed};
  }
  fs::rename(part, package, error);
  if (error) return Failed{DownloadError::Network};
  return std::monostate{};
}

// The plug-in extensions an installation of the package shows up as; none
// when this platform cannot install the package's format.
std::vector<std::string_view> watched_extensions(const PackageSpec& package) {
  using dunverra_core::target::Os;
  const bool macos_package =
      package.format == ArtifactFormat::pkg || package.format == ArtifactFormat::dmg;
  const bool windows_package =
      package.format == ArtifactFormat::exe || package.format == ArtifactFormat::msi;
  if (package.os == Os::macos && macos_package) return {"vst3", "component"};
  if (package.os == Os::windows && windows_package) return {"vst3"};
  return {};
}

// Polls the plug-in folders until a bundle changed or the watch ends.
Outcome changed_plugins(const WorkerContext& context,
                        const std::vector<std::string_view>& extensions,
                        const std::vector<PluginSnapshot>& before) {
  const auto& folders = context.engine->plugin_dirs;
  const auto deadline = Clock::now() + context.engine->install_wait;
  for (;;) {
    std::vector<fs::path> changed;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
      auto found = PluginSnapshot::take(folders, extensions[i]).changed_since(before[i]);
      changed.insert(changed.end(), found.begin(), found.end());
    }
    if (!changed.empty()) return Installed{std::move(changed)};
    if (Clock::now() >= deadline) return Failed{DownloadError::InstallFailed};
    if (context.list->stopping.load()) return Stopped{};
    std::this_thread::sleep_for(kWatchPoll);
  }
}

Outcome install(const WorkerContext& context, const fs::path& package) {
  const std::uint64_t size = context.package.size_bytes;
  update_task(context, [size](Task& task) {
    task.state = DownloadState::Installing;
    task.bytes_done = size;
  });
  if (control_of(context) == Control::cancel) return Stopped{};

  const auto extensions = watched_extensions(context.package);
  if (extensions.empty()) return Failed{DownloadError::InstallFailed};
  std::vector<PluginSnapshot> before;
  for (const auto extension : extensions) {
    before.push_back(PluginSnapshot::take(context.engine->plugin_dirs, extension));
  }

  const auto ran = context.engine->installer->run_installer(package, context.package.sha256);
  if (!ran) {
    using dunverra_core::platform::InstallerError;
    if (std::holds_alternative<InstallerError::DigestMismatch>(ran.error().cause)) {
      std::error_code ignored;
      fs::remove(package, ignored);
      return Failed{DownloadError::VerificationFailed};
    }
    if (std::holds_alternative<InstallerError::Declined>(ran.error().cause)) {
      return Failed{DownloadError::InstallDeclined};
    }
    return Failed{DownloadError::InstallFailed};
  }
  // 3010 asks for a restart: the installation itself succeeded.
  if (ran->code != 0 && ran->code != 3010) return Failed{DownloadError::InstallFailed};
  return changed_plugins(context, extensions, before);
}

// A complete package already on disk: a free one installs at once; a paid
// one needs a grant for exactly that package first.
Outcome reuse(const WorkerContext& context, const fs::path& package) {
  if (context.package.paid) {
    const auto request = request_of(context);
    if (!request) return Failed{request.error()};
    const auto grant = context.engine->downloader.authorize(*request);
    if (!grant) return outcome_of(grant.error());
    if (!grant_matches(*grant, context.package)) return Failed{DownloadError::VerificationFailed};
  }
  return install(context, package);
}

Outcome perform(const WorkerContext& context) {
  // The product id names folders: one that could not be sent in a request
  // could also name a folder outside the packages folder.
  if (!dunverra_core::manifest::rules::is_product_id(context.product_id)) {
    return Failed{DownloadError::NotAuthorized};
  }
  const fs::path package = package_path(context.engine->packages_dir, context.product_id,
                                        context.version, context.package.format);
  const fs::path part = part_path(package);
  std::error_code error;
  fs::create_directories(package.parent_path(), error);
  if (error) return Failed{DownloadError::Network};

  if (is_package(package, context.package)) return reuse(context, package);

  fs::remove(package, error);
  const auto request = request_of(context);
  if (!request) return Failed{request.error()};
  if (auto step = download(context, *request, part); auto* end = std::get_if<Outcome>(&step)) {
    return std::move(*end);
  }
  if (auto step = verify(context, part, package); auto* end = std::get_if<Outcome>(&step)) {
    return std::move(*end);
  }
  return install(context, package);
}

void apply(const WorkerContext& context, Outcome outcome) {
  std::unique_lock lock(context.list->mutex);
  // Read under the list's mutex, which cancel also holds: either the cancel
  // came first and the partial file is this worker's to delete, or it comes
  // after `running` is cleared and the cancel deletes it.
  if (control_of(context) == Control::cancel) {
    lock.unlock();
    remove_unfinished(package_path(context.engine->packages_dir, context.product_id,
                                   context.version, context.package.format));
    context.running->store(false, std::memory_order_release);
    return;
  }
  if (Task* task = context.list->find(context.task_id)) {
    if (auto* installed = std::get_if<Installed>(&outcome)) {
      task->state = DownloadState::Completed;
      task->bytes_done = context.package.size_bytes;
      task->plugins = std::move(installed->plugins);
    } else if (const auto* failed = std::get_if<Failed>(&outcome)) {
      task->state = DownloadState::Failed;
      task->error = failed->error;
    }
    task->speed = 0;
  }
  context.running->store(false, std::memory_order_release);
}

}  // namespace

tl::expected<DownloadRequest, DownloadError> request_of(const WorkerContext& context) {
  using dunverra_cloud::types::ProductId;
  using dunverra_cloud::types::Semver;
  if (!dunverra_core::manifest::rules::is_product_id(context.product_id)) {
    return tl::unexpected(DownloadError::NotAuthorized);
  }
  auto product_id = ProductId::try_from(context.product_id);
  auto version = Semver::try_from(context.version.to_string());
  if (!product_id || !version) return tl::unexpected(DownloadError::NotAuthorized);
  return DownloadRequest{*std::move(product_id), *std::move(version), context.package.os,
                         context.package.arch};
}

void run(const WorkerContext& context) {
  Outcome outcome = Stopped{};
  try {
    outcome = perform(context);
  } catch (const std::exception&) {
    // Out of memory or a failing file-system call that throws: the task
    // fails, and the running flag is still cleared below.
    outcome = Failed{DownloadError::Network};
  }
  apply(context, std::move(outcome));
}

}  // namespace dunverra_mock::package_downloads
