// Every record that crosses the cloud API as a JSON body, with its strict
// whole-document reader (closed objects, no repeated keys, at most 127 levels
// of nesting, validated values) and the two writers the launcher needs.
// The catalog's own entries stay generic JSON values here: the catalog module
// validates them one by one.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "dunverra/cloud/sites.hpp"
#include "dunverra/cloud/types.hpp"
#include "dunverra/core/target.hpp"

namespace dunverra_cloud::public_api {

using types::JsonError;

template <class T>
using Read = tl::expected<T, JsonError>;

// One release of the snapshot: a release manifest and its rollout step.
struct ReleaseEntry {
  nlohmann::json manifest;
  types::RolloutStep rollout_percent;
  friend bool operator==(const ReleaseEntry&, const ReleaseEntry&) = default;
};

// The catalog snapshot ("/v1/catalog/snapshot"); revision is at least 1.
struct Snapshot {
  types::SchemaVersion1 schema_version;
  types::Environment environment;
  std::uint64_t revision;
  types::Timestamp generated_at;
  std::vector<nlohmann::json> products;
  std::vector<ReleaseEntry> releases;
  std::vector<nlohmann::json> announcements;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

struct MeLibraryItem {
  types::ProductId product_id;
  types::ProductId site_product_slug;
  sites::EntitlementState state;
  sites::EntitlementSource source;
  std::optional<types::Timestamp> granted_at;
  bool held;
  friend bool operator==(const MeLibraryItem&, const MeLibraryItem&) = default;
};

// The account's library ("/v1/me/library").
struct MeLibrary {
  types::SchemaVersion1 schema_version;
  sites::Account account;
  std::vector<MeLibraryItem> items;
  types::Timestamp checked_at;
  friend bool operator==(const MeLibrary&, const MeLibrary&) = default;
};

// The body of "/v1/downloads/authorize"; written, never read.
struct DownloadRequest {
  types::ProductId product_id;
  types::Semver version;
  dunverra_core::target::Os os;
  dunverra_core::target::Arch arch;
};

// The answer to a download authorisation; size_bytes is at least 1.
struct DownloadGrant {
  types::SchemaVersion1 schema_version;
  types::GrantId grant;
  types::Timestamp expires_at;
  std::uint32_t max_requests;
  bool signed_requests;  // JSON key "signed"
  std::optional<bool> account;
  types::FileName file_name;
  std::uint64_t size_bytes;
  types::Sha256Hex sha256;
  friend bool operator==(const DownloadGrant&, const DownloadGrant&) = default;
};

enum class ApiErrorCode {
  invalid_json,
  invalid_input,
  unauthorized,
  forbidden,
  not_found,
  method_not_allowed,
  conflict,
  precondition_failed,
  precondition_required,
  payload_too_large,
  unsupported_media_type,
  idempotency_mismatch,
  confirmation_required,
  rate_limited,
  internal,
  service_unavailable,
};

struct ErrorDetail {
  ApiErrorCode code;
  std::string message;
  types::RequestId request_id;
  std::vector<types::Issue> issues;  // empty when absent
  friend bool operator==(const ErrorDetail&, const ErrorDetail&) = default;
};

// The error body of any endpoint.
struct ErrorBody {
  ErrorDetail error;
  friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
};

enum class HealthStatus { ok };
enum class ServiceName { dunverra_desktop_api };  // "dunverra-desktop-api"
enum class ApiVersion { v1 };
enum class AdminApiState { enabled, disabled };

// The answer of "/v1/health".
struct Health {
  HealthStatus status;
  ServiceName service;
  ApiVersion api_version;
  types::Environment environment;
  AdminApiState admin_api;
  types::Timestamp time;
  friend bool operator==(const Health&, const Health&) = default;
};

// Whole-document readers: the body bytes in, the record or the first problem out.
Read<Snapshot> read_snapshot(std::string_view bytes);
Read<MeLibrary> read_me_library(std::string_view bytes);
Read<DownloadGrant> read_download_grant(std::string_view bytes);
Read<ErrorBody> read_error_body(std::string_view bytes);
Read<Health> read_health(std::string_view bytes);

// The snapshot reader on a value already parsed strictly (the cache file's
// member); the entries are moved out of `value`.
Read<Snapshot> snapshot_from_value(nlohmann::json value, std::string_view pointer);

// Compact JSON with the keys in declaration order, appended to `out`.
void write_snapshot(const Snapshot& snapshot, std::string& out);
void write_download_request(const DownloadRequest& request, std::string& out);

}  // namespace dunverra_cloud::public_api

template <>
struct dunverra_core::EnumTexts<dunverra_cloud::public_api::ApiErrorCode> {
  static constexpr std::array<std::string_view, 16> values{"invalid_json",
                                                           "invalid_input",
                                                           "unauthorized",
                                                           "forbidden",
                                                           "not_found",
                                                           "method_not_allowed",
                                                           "conflict",
                                                           "precondition_failed",
                                                           "precondition_required",
                                                           "payload_too_large",
                                                           "unsupported_media_type",
                                                           "idempotency_mismatch",
                                                           "confirmation_required",
                                                           "rate_limited",
                                                           "internal",
                                                           "service_unavailable"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_cloud::public_api::HealthStatus> {
  static constexpr std::array<std::string_view, 1> values{"ok"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_cloud::public_api::ServiceName> {
  static constexpr std::array<std::string_view, 1> values{"dunverra-desktop-api"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_cloud::public_api::ApiVersion> {
  static constexpr std::array<std::string_view, 1> values{"v1"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_cloud::public_api::AdminApiState> {
  static constexpr std::array<std::string_view, 2> values{"enabled", "disabled"};
};
