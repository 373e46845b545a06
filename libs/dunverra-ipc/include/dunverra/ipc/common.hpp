// What every command of the front-end boundary shares: the command error, the
// application information, images, data provenance, the product argument and
// the reading of a command's argument from its invoke payload.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "dunverra/core/manifest/product.hpp"
#include "dunverra/ipc/json.hpp"

namespace dunverra_ipc::common {

enum class IpcErrorCode : std::uint8_t {
  Offline,
  ServerUnavailable,
  NotFound,
  InvalidInput,
  NotSignedIn,
  NotEntitled,
  NotCompatible,
  Conflict,
  ConfirmationRequired,
  NotAllowed,
  UnknownCommand,
  Internal,
};

struct FieldIssue {
  std::string code;     // snake_case, e.g. "invalid_value"
  std::string pointer;  // JSON Pointer into the request
  std::optional<std::uint32_t> offset;
  bool operator==(const FieldIssue&) const = default;
};

// The error of every command. The front end shows the text keyed by the code.
struct IpcError {
  IpcErrorCode code = IpcErrorCode::Internal;
  bool retryable = false;
  std::vector<FieldIssue> issues;
  bool operator==(const IpcError&) const = default;
};

// The value a failed command is rejected with: a generic JSON value, whose
// keys therefore come out sorted (code, issues, retryable).
nlohmann::json rejection_value(const IpcError& error);

enum class BuildChannel : std::uint8_t { Dev, Release };

struct AppInfo {
  std::string product_name;
  std::string version;
  std::string identifier;
  BuildChannel build_channel = BuildChannel::Release;
  bool synthetic_data = false;
  bool operator==(const AppInfo&) const = default;
};

// One image as the front end sees it; `url` is empty when the image is not
// served (the front end then draws placeholder art).
struct MediaRef {
  std::string reference;
  std::string alt;
  std::optional<std::string> url;
  bool operator==(const MediaRef&) const = default;
};

enum class DataOrigin : std::uint8_t { Live, Cache, Embedded };

struct DataSource {
  bool synthetic = false;
  bool offline = false;
  std::string fetched_at;  // timestamp text
  DataOrigin origin = DataOrigin::Live;
  bool operator==(const DataSource&) const = default;
};

// The catalog's image: reference and alternative text, no address yet.
MediaRef media_ref(const dunverra_core::manifest::product::MediaItem& item);

void write_json(json::JsonWriter& w, const AppInfo& info);
void write_json(json::JsonWriter& w, const MediaRef& media);
void write_json(json::JsonWriter& w, const DataSource& source);

// ---- reading command arguments ---------------------------------------------

struct ProductArgs {
  std::string product_id;
  bool operator==(const ProductArgs&) const = default;
};

json::ReadResult<ProductArgs> read_product_args(const nlohmann::json& value);

// Bytes handed over by the web view instead of a JSON payload.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};
using InvokePayload = std::variant<nlohmann::json, RawBytes>;

template <class Record>
using RecordReader = json::ReadResult<Record> (*)(const nlohmann::json& value);

// The refusal text of a command whose argument cannot be read: names the
// command, the key "args" and why.
std::string invalid_args(std::string_view command, std::string_view reason);

// The value under "args" of the payload, or the refusal text.
tl::expected<const nlohmann::json*, std::string> args_value(std::string_view command,
                                                            const InvokePayload& payload);

// A command's argument record, or the refusal text; nothing else is read.
template <class Record>
tl::expected<Record, std::string> read_args(std::string_view command, const InvokePayload& payload,
                                            RecordReader<Record> reader) {
  auto args = args_value(command, payload);
  if (!args) return tl::unexpected(std::move(args.error()));
  auto record = reader(**args);
  if (!record) return tl::unexpected(invalid_args(command, json::to_string(record.error())));
  return std::move(*record);
}

}  // namespace dunverra_ipc::common

template <>
struct dunverra_core::EnumTexts<dunverra_ipc::common::IpcErrorCode> {
  static constexpr std::array<std::string_view, 12> values{
      "offline",        "server_unavailable", "not_found",
      "invalid_input",  "not_signed_in",      "not_entitled",
      "not_compatible", "conflict",           "confirmation_required",
      "not_allowed",    "unknown_command",    "internal"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::common::BuildChannel> {
  static constexpr std::array<std::string_view, 2> values{"dev", "release"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_ipc::common::DataOrigin> {
  static constexpr std::array<std::string_view, 3> values{"live", "cache", "embedded"};
};
