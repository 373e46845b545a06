// Enumerations of the maker's administration records. The launcher only reads
// them, from the device and audit files of its demo dataset.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "dunverra/ipc/json.hpp"

namespace dunverra_ipc::admin {

enum class DeviceStatus : std::uint8_t { Active, Revoked };

enum class AuditResult : std::uint8_t { Success, Failure };

enum class AuditAction : std::uint8_t {
  ProductCreated,
  ProductUpdated,
  ProductPublished,
  ProductStatusChanged,
  ReleaseDraftSaved,
  ReleaseStaged,
  ReleaseUnstaged,
  ReleasePublished,
  ReleaseUploadCompleted,
  ReleaseUploadFailed,
  ReleaseRolloutChanged,
  ReleaseStopped,
  ReleaseArchived,
  MediaUploaded,
  AnnouncementSaved,
  AnnouncementStatusChanged,
  LauncherReleasePublished,
  LauncherRolloutChanged,
  LauncherEmergencyStop,
  DeviceRevoked,
  AuthFailed,
};

// Each accepts a JSON string holding one of the names, or an object whose only
// key is a name and whose value is null; a refusal names what was found and
// lists the accepted names.
json::ReadResult<DeviceStatus> read_device_status(const nlohmann::json& value);
json::ReadResult<AuditResult> read_audit_result(const nlohmann::json& value);
json::ReadResult<AuditAction> read_audit_action(const nlohmann::json& value);

}  // namespace dunverra_ipc::admin

template <>
struct dunverra_core::EnumTexts<dunverra_ipc::admin::DeviceStatus> {
  static constexpr std::array<std::string_view, 2> values{"active", "revoked"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::admin::AuditResult> {
  static constexpr std::array<std::string_view, 2> values{"success", "failure"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::admin::AuditAction> {
  static constexpr std::array<std::string_view, 21> values{
      "product_created",
      "product_updated",
      "product_published",
      "product_status_changed",
      "release_draft_saved",
      "release_staged",
      "release_unstaged",
      "release_published",
      "release_upload_completed",
      "release_upload_failed",
      "release_rollout_changed",
      "release_stopped",
      "release_archived",
      "media_uploaded",
      "announcement_saved",
      "announcement_status_changed",
      "launcher_release_published",
      "launcher_rollout_changed",
      "launcher_emergency_stop",
      "device_revoked",
      "auth_failed",
  };
};
