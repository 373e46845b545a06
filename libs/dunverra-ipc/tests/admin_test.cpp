/*
 * Tests the admin enumeration readers. Each audit action name, read as a bare string, must give
 * the enumerator at the same index. A one-key object whose value is null is accepted as that name.
 * Refused values must produce messages that quote the input and list the accepted names.
 */
#include "dunverra/ipc/admin.hpp"

#include <gtest/gtest.h>

#include "dunverra/testing/print_expected.hpp"

namespace dunverra_ipc::admin {
namespace {

using Json = nlohmann::json;

TEST(AdminEnumerations, ReadEveryNameInDeclarationOrder) {
  const std::string_view actions[] = {"product_created",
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
                                      "auth_failed"};
  for (std::size_t i = 0; i < std::size(actions); ++i) {
    // The cast assumes AuditAction's enumerators are declared in exactly this array's order
    // starting from zero; reordering either side makes this loop fail.
    EXPECT_EQ(read_audit_action(Json(actions[i])), static_cast<AuditAction>(i)) << actions[i];
  }
  // The object form {"name": null} reads as the same enumerator as the bare string.
  EXPECT_EQ(read_audit_action(Json{{"auth_failed", nullptr}}), AuditAction::AuthFailed);
  EXPECT_EQ(read_device_status(Json("revoked")), DeviceStatus::Revoked);
  EXPECT_EQ(read_audit_result(Json{{"failure", nullptr}}), AuditResult::Failure);
}

TEST(AdminEnumerations, RefusalNamesTheStringAndTheAcceptedNames) {
  // Matching is case-sensitive, so "Active" is refused. With exactly two names, the message joins
  // them with "or".
  EXPECT_EQ(read_device_status(Json("Active")).error().message,
            "unknown variant `Active`, expected `active` or `revoked`");
  // A value of the wrong JSON type is reported as a type error rather than an unknown name.
  EXPECT_EQ(read_audit_result(Json(true)).error().message,
            "invalid type: boolean `true`, expected variant identifier `success` or `failure`");
  // With many names, the message says "one of" and separates them with commas. Only its start and
  // end are checked, so the full list need not be repeated here.
  const auto action = read_audit_action(Json("deleted"));
  ASSERT_FALSE(action);
  EXPECT_TRUE(action.error().message.starts_with(
      "unknown variant `deleted`, expected one of `product_created`, `product_updated`, "));
  EXPECT_TRUE(action.error().message.ends_with("`device_revoked`, `auth_failed`"));
}

}  // namespace
}  // namespace dunverra_ipc::admin
