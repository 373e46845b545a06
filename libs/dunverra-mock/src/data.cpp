/*
 * Builds the demo dataset from an in-memory list of files, stopping at the first fault. A Loader
 * takes the files in the given order: it picks a reader from each path before parsing, parses the
 * text as JSON, then either hands catalog documents to the manifest parsers or reads the mock
 * files as closed records with fixed key sets. Once all files are in, finish() demands an account
 * and cross-checks every product reference, so files may arrive in any order relative to the
 * products they name. Every failure becomes a DatasetError holding a path and a message.
 */
#include "dunverra/mock/data.hpp"

#include <utility>

#include "dunverra/cloud/json_read.hpp"
#include "stop.hpp"

namespace dunverra_mock::data {
namespace {

namespace json_read = dunverra_cloud::json_read;
namespace manifest = dunverra_core::manifest;
using json_read::json;
using json_read::Record;
using json_read::Result;

// --- The closed records of the mock files -----------------------------------

Result<MockEntitlement> read_entitlement(const json& value, std::string_view pointer) {
  // The key list given to open is the record's complete key set; each required read then takes one
  // of those keys, and the first missing or ill-typed key ends the record with the reader's error.
  DUNVERRA_JSON_TRY(record, Record::open(value, pointer, "struct MockEntitlement",
                                         {"product_id", "status", "source"}));
  DUNVERRA_JSON_TRY(product_id, record->required("product_id", json_read::read_string));
  DUNVERRA_JSON_TRY(
      status,
      record->required("status", json_read::enumeration<dunverra_core::actions::Entitlement>));
  DUNVERRA_JSON_TRY(
      source,
      record->required("source", json_read::enumeration<dunverra_ipc::launcher::LicenseSource>));
  return MockEntitlement{std::move(*product_id), *status, *source};
}

// The account is the whole file, so its pointer is the document root "" rather than a list
// position.
Result<MockAccount> read_account(const json& value) {
  DUNVERRA_JSON_TRY(
      record, Record::open(value, "", "struct MockAccount", {"display_name", "entitlements"}));
  DUNVERRA_JSON_TRY(display_name, record->required("display_name", json_read::read_string));
  DUNVERRA_JSON_TRY(entitlements,
                    record->required("entitlements", [](const json& list, std::string_view at) {
                      // Each entitlement gets a pointer into the list, so a fault names the exact
                      // element.
                      return json_read::list(list, at, read_entitlement);
                    }));
  return MockAccount{std::move(*display_name), std::move(*entitlements)};
}

// Only a reading step: add_installed parses the version and stores the parsed value in the
// dataset.
struct MockInstalledEntry {
  std::string product_id;
  std::string version;  // checked as a version by the loader, which has its own message
};

Result<MockInstalledEntry> read_installed_entry(const json& value, std::string_view pointer) {
  DUNVERRA_JSON_TRY(
      record, Record::open(value, pointer, "struct MockInstalledEntry", {"product_id", "version"}));
  DUNVERRA_JSON_TRY(product_id, record->required("product_id", json_read::read_string));
  DUNVERRA_JSON_TRY(version, record->required("version", json_read::read_string));
  return MockInstalledEntry{std::move(*product_id), std::move(*version)};
}

// Timestamps are kept as strings exactly as written; only the enumerated fields are checked
// against their types.
Result<MockDevice> read_device(const json& value, std::string_view pointer) {
  DUNVERRA_JSON_TRY(record, Record::open(value, pointer, "struct MockDevice",
                                         {"device_id", "label", "platform", "protection", "status",
                                          "enrolled_at", "last_seen_at"}));
  DUNVERRA_JSON_TRY(device_id, record->required("device_id", json_read::read_string));
  DUNVERRA_JSON_TRY(label, record->required("label", json_read::read_string));
  DUNVERRA_JSON_TRY(
      platform, record->required("platform", json_read::enumeration<dunverra_core::target::Os>));
  DUNVERRA_JSON_TRY(
      protection, record->required("protection",
                                   json_read::enumeration<dunverra_core::platform::KeyProtection>));
  DUNVERRA_JSON_TRY(
      status,
      record->required("status", json_read::enumeration<dunverra_ipc::admin::DeviceStatus>));
  DUNVERRA_JSON_TRY(enrolled_at, record->required("enrolled_at", json_read::read_string));
  DUNVERRA_JSON_TRY(last_seen_at, record->required("last_seen_at", json_read::read_string));
  return MockDevice{
      std::move(*device_id),   std::move(*label),       *platform, *protection, *status,
      std::move(*enrolled_at), std::move(*last_seen_at)};
}

// Like the device records, the time stays text while action and result must be known enumeration
// values.
Result<MockAuditEntry> read_audit_entry(const json& value, std::string_view pointer) {
  DUNVERRA_JSON_TRY(record, Record::open(value, pointer, "struct MockAuditEntry",
                                         {"at", "device_id", "action", "resource", "result"}));
  DUNVERRA_JSON_TRY(at, record->required("at", json_read::read_string));
  DUNVERRA_JSON_TRY(device_id, record->required("device_id", json_read::read_string));
  DUNVERRA_JSON_TRY(
      action, record->required("action", json_read::enumeration<dunverra_ipc::admin::AuditAction>));
  DUNVERRA_JSON_TRY(resource, record->required("resource", json_read::read_string));
  DUNVERRA_JSON_TRY(
      result, record->required("result", json_read::enumeration<dunverra_ipc::admin::AuditResult>));
  return MockAuditEntry{std::move(*at), std::move(*device_id), *action, std::move(*resource),
                        *result};
}

// A file that is one object with one key holding a list of records.
template <class Read>
auto read_list_file(const json& value, std::string_view what, std::string_view key, Read read)
    -> Result<std::vector<json_read::ReadValue<Read>>> {
  // The file must be one object whose only key is `key`; `what` names the record in the reader's
  // messages.
  DUNVERRA_JSON_TRY(record, Record::open(value, "", what, {key}));
  return record->required(
      key, [&](const json& list, std::string_view at) { return json_read::list(list, at, read); });
}

// --- Loading ----------------------------------------------------------------

tl::unexpected<DatasetError> fail(std::string_view path, std::string message) {
  // The path becomes the error's path as given, so display() yields "path: message".
  return tl::unexpected(DatasetError{std::string(path), std::move(message)});
}

// The part of the path before its first "/", or the whole path.
std::string_view directory_of(std::string_view path) {
  // For "releases/a.json" this gives "releases"; "account.json", with no "/", gives the whole
  // string because find returns npos and substr stops at the end.
  return path.substr(0, path.find('/'));
}

// The loader's state while the documents are read one by one.
class Loader {
 public:
  tl::expected<void, DatasetError> add(const DemoFile& file) {
    // The reader is chosen before parsing, so an unexpected path fails without its text ever being
    // parsed.
    const ReadDocument read = reader_for(file.path);
    if (read == nullptr) return fail(file.path, "unexpected file in the demo dataset");
    auto value = json_read::parse_unique(file.text);
    if (!value) return fail(file.path, value.error().display());
    // Calls the chosen member function on this loader; each one appends to or replaces a part of
    // dataset_.
    return (this->*read)(file.path, *value);
  }

  // Rvalue-qualified because it moves the dataset out; from_files calls it on std::move(loader),
  // after which the loader is spent.
  tl::expected<MockDataset, DatasetError> finish() && {
    // With no account file the error is "mock/account.json: missing", even though no such file was
    // given.
    if (!has_account_) return fail("mock/account.json", "missing");
    // Cross-checking waits until every file is in, so a release may come before the product it
    // names.
    if (auto checked = cross_check(); !checked) return tl::unexpected(std::move(checked.error()));
    return std::move(dataset_);
  }

 private:
  using Added = tl::expected<void, DatasetError>;
  using ReadDocument = Added (Loader::*)(std::string_view path, const json& value);

  // The catalog documents go by their directory, the mock files by their whole path.
  static ReadDocument reader_for(std::string_view path) {
    // A mock path such as "mock/account.json" has directory "mock", matches none of the four
    // catalog directories and falls through to the whole-path checks.
    const std::string_view directory = directory_of(path);
    if (directory == "launcher-releases") return &Loader::add_launcher_update;
    if (directory == "announcements") return &Loader::add_announcement;
    if (directory == "products") return &Loader::add_product;
    if (directory == "releases") return &Loader::add_release;
    if (path == "mock/account.json") return &Loader::add_account;
    if (path == "mock/installed.json") return &Loader::add_installed;
    if (path == "mock/admin-devices.json") return &Loader::add_devices;
    if (path == "mock/admin-audit.json") return &Loader::add_audit_entries;
    return nullptr;
  }

  // Shared by the four catalog readers: a manifest error is turned to text under the file's path,
  // otherwise the record is appended in file order.
  template <class T>
  static Added append(std::string_view path, tl::expected<T, manifest::ManifestError> record,
                      std::vector<T>& into) {
    if (!record) return fail(path, manifest::to_string(record.error()));
    into.push_back(std::move(*record));
    return {};
  }

  Added add_launcher_update(std::string_view path, const json& value) {
    return append(path, manifest::launcher::launcher_update_manifest_from_value(value),
                  dataset_.launcher_updates);
  }
  Added add_announcement(std::string_view path, const json& value) {
    return append(path, manifest::announcement::announcement_from_value(value),
                  dataset_.announcements);
  }
  Added add_product(std::string_view path, const json& value) {
    return append(path, manifest::product::product_from_value(value), dataset_.products);
  }
  Added add_release(std::string_view path, const json& value) {
    return append(path, manifest::release::release_manifest_from_value(value), dataset_.releases);
  }

  // A mock file read whole, or the JSON reader's text of its first fault.
  template <class T>
  static tl::expected<T, DatasetError> mock_file(std::string_view path, Result<T> read) {
    // The reader's display() text becomes the message, so the final error reads "path: reader
    // message".
    if (!read) return fail(path, read.error().display());
    return std::move(*read);
  }

  // A later account file replaces an earlier one.
  Added add_account(std::string_view path, const json& value) {
    // has_account_ is set only after a successful read, so a faulty account file stops the load
    // before it can count as present.
    auto account = mock_file(path, read_account(value));
    if (!account) return tl::unexpected(std::move(account.error()));
    dataset_.account = std::move(*account);
    has_account_ = true;
    return {};
  }

  // A later entry for a product replaces an earlier one.
  Added add_installed(std::string_view path, const json& value) {
    // Every entry's text is read first; the versions are parsed afterwards, one by one.
    auto entries = mock_file(
        path, read_list_file(value, "struct MockInstalledFile", "installed", read_installed_entry));
    if (!entries) return tl::unexpected(std::move(entries.error()));
    for (MockInstalledEntry& entry : *entries) {
      auto version = dunverra_core::version::parse_version(entry.version);
      // Entries already inserted from this file stay in dataset_, but the whole load fails with
      // this error anyway.
      if (!version) return fail(path, version.error().to_string());
      dataset_.installed.insert_or_assign(std::move(entry.product_id), std::move(*version));
    }
    return {};
  }

  Added add_devices(std::string_view path, const json& value) {
    auto devices =
        mock_file(path, read_list_file(value, "struct MockDevicesFile", "devices", read_device));
    if (!devices) return tl::unexpected(std::move(devices.error()));
    // A second devices file replaces the first rather than adding to it; the audit file below
    // behaves the same.
    dataset_.devices = std::move(*devices);
    return {};
  }

  Added add_audit_entries(std::string_view path, const json& value) {
    auto entries =
        mock_file(path, read_list_file(value, "struct MockAuditFile", "entries", read_audit_entry));
    if (!entries) return tl::unexpected(std::move(entries.error()));
    dataset_.audit_entries = std::move(*entries);
    return {};
  }

  // A plain search: the dataset holds a handful of products.
  bool is_known_product(std::string_view product_id) const {
    for (const auto& product : dataset_.products) {
      if (product.product_id == product_id) return true;
    }
    return false;
  }

  // The check name is used as the error's path, giving for example "releases: unknown product x".
  Added known(std::string_view product_id, std::string_view check) const {
    if (is_known_product(product_id)) return {};
    return fail(check, "unknown product " + std::string(product_id));
  }

  // Releases first, then bundle items, entitlements and installed versions.
  Added cross_check() const {
    for (const auto& release : dataset_.releases) {
      if (auto ok = known(release.product_id, "releases"); !ok) return ok;
    }
    for (const auto& product : dataset_.products) {
      for (const auto& item : product.bundle_items) {
        if (auto ok = known(item, "products"); !ok) return ok;
      }
    }
    for (const auto& entitlement : dataset_.account.entitlements) {
      if (auto ok = known(entitlement.product_id, "mock/account.json"); !ok) return ok;
    }
    for (const auto& [product_id, version] : dataset_.installed) {
      if (auto ok = known(product_id, "mock/installed.json"); !ok) return ok;
    }
    return {};
  }

  MockDataset dataset_;
  bool has_account_ = false;
};

}  // namespace

std::string DatasetError::display() const {
  return path + ": " + message;
}

// The files are added strictly in span order and the first failing one ends the load; an empty
// span fails in finish() for the missing account.
tl::expected<MockDataset, DatasetError> MockDataset::from_files(std::span<const DemoFile> files) {
  Loader loader;
  for (const DemoFile& file : files) {
    if (auto added = loader.add(file); !added) return tl::unexpected(std::move(added.error()));
  }
  return std::move(loader).finish();
}

MockDataset load_or_stop(std::span<const DemoFile> files) {
  auto dataset = MockDataset::from_files(files);
  // stop() receives the whole message, prefix included; the value is returned only when loading
  // succeeded.
  if (!dataset) stop("invalid demo dataset: " + dataset.error().display());
  return std::move(*dataset);
}

}  // namespace dunverra_mock::data
