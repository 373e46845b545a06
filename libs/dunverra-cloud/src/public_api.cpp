/*
 * Parses JSON response bodies from the cloud API into typed records (snapshot, library, download
 * grant, error body, health), and writes snapshots and download requests back out as compact JSON.
 * Each reader passes read_document a lambda. The lambda opens the root as a Record naming its
 * expected keys, reads each field through a field reader, and returns at the first failure through
 * DUNVERRA_JSON_TRY. Snapshot parsing checks every field first, then moves products, release
 * manifests and announcements out of the owned document instead of copying them. write_snapshot
 * emits the same keys the snapshot reader expects, with schema_version fixed at 1.
 */
#include "dunverra/cloud/public_api.hpp"

#include "dunverra/cloud/json_read.hpp"

namespace dunverra_cloud::public_api {
namespace {

using namespace json_read;
using types::Timestamp;

// Used for revision and size_bytes. Any unsigned integer up to UINT64_MAX passes the range check,
// and zero is then rejected separately with its own message.
Result<std::uint64_t> read_nonzero_u64(const json& value, std::string_view pointer) {
  DUNVERRA_JSON_TRY(number, unsigned_integer(value, pointer, UINT64_MAX, "a nonzero u64"));
  if (*number == 0) return fail("invalid value: integer `0`, expected a nonzero u64", pointer);
  return *number;
}

// unsigned_integer enforces the UINT32_MAX bound before the cast, so the narrowing is lossless;
// 4294967296 fails instead of wrapping to 0.
Result<std::uint32_t> read_u32(const json& value, std::string_view pointer) {
  return unsigned_integer(value, pointer, UINT32_MAX, "u32").map([](std::uint64_t n) {
    return static_cast<std::uint32_t>(n);
  });
}

// A list of any values: only its type is checked here.
Result<std::size_t> check_list(const json& value, std::string_view pointer) {
  if (!value.is_array()) return type_error(value, "a sequence", pointer);
  // Only the count is returned; the items stay in the document so take_list can move them out
  // after all validation passes.
  return value.size();
}

// One release entry; its manifest, any value, null included, is taken later.
Result<types::RolloutStep> read_release_step(const json& value, std::string_view pointer) {
  DUNVERRA_JSON_TRY(
      record, Record::open(value, pointer, "struct ReleaseEntry", {"manifest", "rollout_percent"}));
  // The manifest is only looked up, not parsed, so a missing key fails while null or any other
  // value passes; snapshot_from_value later moves it out by key.
  if (record->find("manifest") == nullptr) return fail("missing field `manifest`", pointer);
  return record->required("rollout_percent", types::rollout_step_from_json);
}

// The items of a member already checked to be a list, moved out of the document.
std::vector<json> take_list(json& object, const char* key) {
  // Precondition: the member exists and was already checked to be an array, since get_ref throws
  // on any other type. The moved-from array is left behind in the document.
  return std::move(object[key].get_ref<json::array_t&>());
}

Result<MeLibraryItem> read_library_item(const json& value, std::string_view pointer) {
  DUNVERRA_JSON_TRY(record, Record::open(value, pointer, "struct MeLibraryItem",
                                         {"product_id", "site_product_slug", "state", "source",
                                          "granted_at", "held"}));
  DUNVERRA_JSON_TRY(product_id,
                    record->required("product_id", read_with_from_json<types::ProductId>));
  DUNVERRA_JSON_TRY(slug,
                    record->required("site_product_slug", read_with_from_json<types::ProductId>));
  DUNVERRA_JSON_TRY(state, record->required("state", sites::entitlement_state_from_json));
  DUNVERRA_JSON_TRY(source, record->required("source", sites::entitlement_source_from_json));
  // Unlike the other fields, granted_at may be absent.
  DUNVERRA_JSON_TRY(granted_at, record->optional("granted_at", read_with_from_json<Timestamp>));
  DUNVERRA_JSON_TRY(held, record->required("held", read_bool));
  return MeLibraryItem{
      std::move(*product_id), std::move(*slug), *state, *source, std::move(*granted_at), *held};
}

Result<ErrorDetail> read_error_detail(const json& value, std::string_view pointer) {
  DUNVERRA_JSON_TRY(record, Record::open(value, pointer, "struct ErrorDetail",
                                         {"code", "message", "request_id", "issues"}));
  DUNVERRA_JSON_TRY(code, record->required("code", enumeration<ApiErrorCode>));
  DUNVERRA_JSON_TRY(message, record->required("message", read_string));
  DUNVERRA_JSON_TRY(request_id,
                    record->required("request_id", read_with_from_json<types::RequestId>));
  std::vector<types::Issue> issues;
  // issues is optional: absent leaves an empty vector. When present it must be a list of Issue
  // values, and errors point under pointer/issues.
  if (const json* listed = record->find("issues")) {
    DUNVERRA_JSON_TRY(read,
                      list(*listed, child(pointer, "issues"), read_with_from_json<types::Issue>));
    issues = std::move(*read);
  }
  return ErrorDetail{*code, std::move(*message), std::move(*request_id), std::move(issues)};
}

void append_string(std::string& out, const std::string& text) {
  // Wrapping the text in a json value makes compact emit it as a quoted string with JSON escaping
  // applied.
  out += dunverra_core::manifest::json::compact(json(text));
}

void append_value(std::string& out, const json& value) {
  out += dunverra_core::manifest::json::compact(value);
}

}  // namespace

// The document is taken by value because the products, release manifests and announcements are
// moved out of it rather than copied.
Read<Snapshot> snapshot_from_value(json value, std::string_view pointer) {
  DUNVERRA_JSON_TRY(
      record, Record::open(value, pointer, "struct Snapshot",
                           {"schema_version", "environment", "revision", "generated_at", "products",
                            "releases", "announcements"}));
  DUNVERRA_JSON_TRY(schema,
                    record->required("schema_version", read_with_from_json<types::SchemaVersion1>));
  DUNVERRA_JSON_TRY(environment, record->required("environment", types::environment_from_json));
  DUNVERRA_JSON_TRY(revision, record->required("revision", read_nonzero_u64));
  DUNVERRA_JSON_TRY(generated_at, record->required("generated_at", read_with_from_json<Timestamp>));
  DUNVERRA_JSON_TRY(products, record->required("products", check_list));
  // Parsing steps for every element also confirms each one is an object carrying a manifest, which
  // the move loop below relies on.
  DUNVERRA_JSON_TRY(steps, record->required("releases", [](const json& v, std::string_view p) {
    return list(v, p, read_release_step);
  }));
  DUNVERRA_JSON_TRY(announcements, record->required("announcements", check_list));

  // Everything is valid: the entries move out of the document, uncopied.
  std::vector<json> entries = take_list(value, "releases");
  std::vector<ReleaseEntry> releases;
  releases.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // steps and entries come from the same array, so index i pairs each manifest with its own
    // rollout step.
    releases.push_back(ReleaseEntry{std::move(entries[i]["manifest"]), (*steps)[i]});
  }
  // The take_list calls run only here, after every field has validated, so each member is known to
  // be an array.
  return Snapshot{*schema,
                  *environment,
                  *revision,
                  std::move(*generated_at),
                  take_list(value, "products"),
                  std::move(releases),
                  take_list(value, "announcements")};
}

Read<Snapshot> read_snapshot(std::string_view bytes) {
  return read_document(bytes, [](json& root, std::string_view pointer) {
    // This lambda takes the root by mutable reference so it can move the whole document into
    // snapshot_from_value; the other readers only inspect it through const references.
    return snapshot_from_value(std::move(root), pointer);
  });
}

Read<MeLibrary> read_me_library(std::string_view bytes) {
  return read_document(bytes, [](const json& value, std::string_view pointer) -> Read<MeLibrary> {
    DUNVERRA_JSON_TRY(record, Record::open(value, pointer, "struct MeLibrary",
                                           {"schema_version", "account", "items", "checked_at"}));
    DUNVERRA_JSON_TRY(
        schema, record->required("schema_version", read_with_from_json<types::SchemaVersion1>));
    DUNVERRA_JSON_TRY(account, record->required("account", read_with_from_json<sites::Account>));
    DUNVERRA_JSON_TRY(items, record->required("items", [](const json& v, std::string_view p) {
      return list(v, p, read_library_item);
    }));
    DUNVERRA_JSON_TRY(checked_at, record->required("checked_at", read_with_from_json<Timestamp>));
    return MeLibrary{*schema, std::move(*account), std::move(*items), std::move(*checked_at)};
  });
}

Read<DownloadGrant> read_download_grant(std::string_view bytes) {
  return read_document(
      bytes, [](const json& value, std::string_view pointer) -> Read<DownloadGrant> {
        DUNVERRA_JSON_TRY(
            record, Record::open(value, pointer, "struct DownloadGrant",
                                 {"schema_version", "grant", "expires_at", "max_requests", "signed",
                                  "account", "file_name", "size_bytes", "sha256"}));
        DUNVERRA_JSON_TRY(
            schema, record->required("schema_version", read_with_from_json<types::SchemaVersion1>));
        DUNVERRA_JSON_TRY(grant, record->required("grant", read_with_from_json<types::GrantId>));
        DUNVERRA_JSON_TRY(expires_at,
                          record->required("expires_at", read_with_from_json<Timestamp>));
        DUNVERRA_JSON_TRY(max_requests, record->required("max_requests", read_u32));
        DUNVERRA_JSON_TRY(signed_requests, record->required("signed", read_bool));
        // account is optional; if absent, the DownloadGrant holds an empty optional.
        DUNVERRA_JSON_TRY(account, record->optional("account", read_bool));
        DUNVERRA_JSON_TRY(file_name,
                          record->required("file_name", read_with_from_json<types::FileName>));
        DUNVERRA_JSON_TRY(size_bytes, record->required("size_bytes", read_nonzero_u64));
        DUNVERRA_JSON_TRY(sha256,
                          record->required("sha256", read_with_from_json<types::Sha256Hex>));
        return DownloadGrant{
            *schema,           std::move(*grant), std::move(*expires_at), *max_requests,
            *signed_requests,  *account,          std::move(*file_name),  *size_bytes,
            std::move(*sha256)};
      });
}

Read<ErrorBody> read_error_body(std::string_view bytes) {
  return read_document(bytes, [](const json& value, std::string_view pointer) -> Read<ErrorBody> {
    DUNVERRA_JSON_TRY(record, Record::open(value, pointer, "struct ErrorBody", {"error"}));
    DUNVERRA_JSON_TRY(detail, record->required("error", read_error_detail));
    return ErrorBody{std::move(*detail)};
  });
}

Read<Health> read_health(std::string_view bytes) {
  return read_document(bytes, [](const json& value, std::string_view pointer) -> Read<Health> {
    DUNVERRA_JSON_TRY(record, Record::open(value, pointer, "struct Health",
                                           {"status", "service", "api_version", "environment",
                                            "admin_api", "time"}));
    DUNVERRA_JSON_TRY(status, record->required("status", enumeration<HealthStatus>));
    DUNVERRA_JSON_TRY(service, record->required("service", enumeration<ServiceName>));
    DUNVERRA_JSON_TRY(api_version, record->required("api_version", enumeration<ApiVersion>));
    DUNVERRA_JSON_TRY(environment, record->required("environment", types::environment_from_json));
    DUNVERRA_JSON_TRY(admin_api, record->required("admin_api", enumeration<AdminApiState>));
    DUNVERRA_JSON_TRY(time, record->required("time", read_with_from_json<Timestamp>));
    return Health{*status, *service, *api_version, *environment, *admin_api, std::move(*time)};
  });
}

void write_snapshot(const Snapshot& snapshot, std::string& out) {
  // schema_version is written as the literal 1, the only version SchemaVersion1 accepts on
  // reading.
  out += "{\"schema_version\":1,\"environment\":";
  append_string(out, std::string(dunverra_core::to_text(snapshot.environment)));
  // revision is a bare JSON number; generated_at goes through append_string as a quoted string.
  out += ",\"revision\":" + std::to_string(snapshot.revision) + ",\"generated_at\":";
  append_string(out, snapshot.generated_at.text());
  out += ",\"products\":[";
  for (std::size_t i = 0; i < snapshot.products.size(); ++i) {
    // A comma precedes every element except the first, so an empty list is written as [].
    if (i > 0) out += ',';
    append_value(out, snapshot.products[i]);
  }
  out += "],\"releases\":[";
  for (std::size_t i = 0; i < snapshot.releases.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"manifest\":";
    append_value(out, snapshot.releases[i].manifest);
    // The rollout step is written as a bare integer percent, which is the field read back through
    // rollout_step_from_json.
    out += ",\"rollout_percent\":" +
           std::to_string(types::percent(snapshot.releases[i].rollout_percent)) + "}";
  }
  out += "],\"announcements\":[";
  for (std::size_t i = 0; i < snapshot.announcements.size(); ++i) {
    if (i > 0) out += ',';
    append_value(out, snapshot.announcements[i]);
  }
  out += "]}";
}

void write_download_request(const DownloadRequest& request, std::string& out) {
  out += "{\"product_id\":";
  append_string(out, request.product_id.text());
  out += ",\"version\":";
  append_string(out, request.version.text());
  // Unlike product_id and version, os and arch text is placed between literal quotes directly,
  // without JSON escaping.
  out += ",\"os\":\"" + std::string(dunverra_core::to_text(request.os)) + "\",\"arch\":\"" +
         std::string(dunverra_core::to_text(request.arch)) + "\"}";
}

}  // namespace dunverra_cloud::public_api
