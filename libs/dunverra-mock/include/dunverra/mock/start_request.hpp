// What the backend hands to a downloads engine to start a task, and what an
// engine hands back when an installation finished, and the activity code a
// task gives its product. Shared by the simulated engine and the package engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dunverra/core/hash.hpp"
#include "dunverra/core/manifest/release.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/core/version.hpp"
#include "dunverra/ipc/launcher/state_records.hpp"

namespace dunverra_mock {

// The package a task fetches and checks: taken from the artifact selected for
// the host.
struct PackageSpec {
  dunverra_core::hash::Sha256Digest sha256;
  std::uint64_t size_bytes = 0;
  dunverra_core::manifest::release::ArtifactFormat format{};
  dunverra_core::target::Arch arch{};
  dunverra_core::target::Os os{};
  bool paid = true;  // false only for a product whose access is "free"
};

struct StartRequest {
  std::string product_id;
  std::string title;
  dunverra_core::version::Version version;
  dunverra_ipc::launcher::DownloadKind kind{};
  std::optional<PackageSpec> package;  // read by the package engine only
  // Read by the simulated engine only:
  std::uint64_t size_bytes = 0;
  bool fail_download = false;
  bool fail_verification = false;
};

// An installation that finished: the backend records it as the installed version.
struct Completed {
  std::string product_id;
  dunverra_core::version::Version version;
  bool operator==(const Completed&) const = default;
};

// The download activity that a task in `state` gives its product in the
// product-actions decision: 1 queued, 2 downloading, 3 paused, 4 verifying,
// 5 installing, 6 failed; none for a finished task.
constexpr std::optional<std::uint8_t> activity_code(dunverra_ipc::launcher::DownloadState state) {
  using dunverra_ipc::launcher::DownloadState;
  switch (state) {
    case DownloadState::Queued:
      return 1;
    case DownloadState::Downloading:
      return 2;
    case DownloadState::Paused:
      return 3;
    case DownloadState::Verifying:
      return 4;
    case DownloadState::Installing:
      return 5;
    case DownloadState::Failed:
      return 6;
    case DownloadState::Completed:
    case DownloadState::Cancelled:
      break;
  }
  return std::nullopt;
}

}  // namespace dunverra_mock
