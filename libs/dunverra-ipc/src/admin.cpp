/*
 * Reads three admin enum values from a bare JSON value taken as the document root, each through
 * the shared enum reader with an empty pointer.
 */
#include "dunverra/ipc/admin.hpp"

namespace dunverra_ipc::admin {

json::ReadResult<DeviceStatus> read_device_status(const nlohmann::json& value) {
  return json::read_enum<DeviceStatus>(value, json::Pointer());
}

json::ReadResult<AuditResult> read_audit_result(const nlohmann::json& value) {
  return json::read_enum<AuditResult>(value, json::Pointer());
}

json::ReadResult<AuditAction> read_audit_action(const nlohmann::json& value) {
  return json::read_enum<AuditAction>(value, json::Pointer());
}

}  // namespace dunverra_ipc::admin
