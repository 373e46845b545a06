// The demo dataset compiled into the program: the catalog documents (products,
// releases, announcements, launcher updates) and the demo account, installed
// versions, devices and audit entries that the backend serves on synthetic
// data. Every backend construction reads and validates all of it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_map>
#include <vector>

#include "dunverra/core/actions.hpp"
#include "dunverra/core/manifest/announcement.hpp"
#include "dunverra/core/manifest/launcher.hpp"
#include "dunverra/core/manifest/product.hpp"
#include "dunverra/core/manifest/release.hpp"
#include "dunverra/core/platform.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/core/version.hpp"
#include "dunverra/ipc/admin.hpp"
#include "dunverra/ipc/launcher/state_records.hpp"

namespace dunverra_mock::data {

// One document: its path ("products/demo-faro-eq.json") and its JSON text.
struct DemoFile {
  std::string_view path;
  std::string_view text;
};

// The embedded documents, sorted by path in byte order.
extern const std::span<const DemoFile> DEMO_FILES;

struct MockEntitlement {
  std::string product_id;
  dunverra_core::actions::Entitlement status;
  dunverra_ipc::launcher::LicenseSource source;
  friend bool operator==(const MockEntitlement&, const MockEntitlement&) = default;
};

struct MockAccount {
  std::string display_name;
  std::vector<MockEntitlement> entitlements;  // in file order
  friend bool operator==(const MockAccount&, const MockAccount&) = default;
};

// Times of devices and audit entries are kept as written, not validated.
struct MockDevice {
  std::string device_id;
  std::string label;
  dunverra_core::target::Os platform;
  dunverra_core::platform::KeyProtection protection;
  dunverra_ipc::admin::DeviceStatus status;
  std::string enrolled_at;
  std::string last_seen_at;
  friend bool operator==(const MockDevice&, const MockDevice&) = default;
};

struct MockAuditEntry {
  std::string at;
  std::string device_id;
  dunverra_ipc::admin::AuditAction action;
  std::string resource;
  dunverra_ipc::admin::AuditResult result;
  friend bool operator==(const MockAuditEntry&, const MockAuditEntry&) = default;
};

// Why a dataset was refused: the failing document's path (or the name of the
// failed cross-check) and what is wrong.
struct DatasetError {
  std::string path;
  std::string message;
  // "<path>: <message>"
  std::string display() const;
  friend bool operator==(const DatasetError&, const DatasetError&) = default;
};

struct MockDataset {
  std::vector<dunverra_core::manifest::product::Product> products;
  std::vector<dunverra_core::manifest::release::ReleaseManifest> releases;
  std::vector<dunverra_core::manifest::announcement::Announcement> announcements;
  std::vector<dunverra_core::manifest::launcher::LauncherUpdateManifest> launcher_updates;
  MockAccount account;
  std::unordered_map<std::string, dunverra_core::version::Version> installed;
  std::vector<MockDevice> devices;
  std::vector<MockAuditEntry> audit_entries;

  // Reads the documents in order (each list in document order), then checks
  // that every product id the releases, bundles, entitlements and installed
  // versions name belongs to a loaded product. The first problem ends it.
  static tl::expected<MockDataset, DatasetError> from_files(std::span<const DemoFile> files);
};

// The dataset of `files`; an invalid one stops the program with the message
// "invalid demo dataset: " and the error's display (a "[dunverra] " line on
// standard error). The backend calls it with DEMO_FILES, which always load: a
// failure here is a broken build.
MockDataset load_or_stop(std::span<const DemoFile> files = DEMO_FILES);

}  // namespace dunverra_mock::data
