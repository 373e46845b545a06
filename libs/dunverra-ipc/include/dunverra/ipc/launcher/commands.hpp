// The command contract: the 26 command names the front end may call, the
// argument each reads under "args", and the one LauncherApi operation each
// makes, with its answer written as compact JSON text.
//
// The shell, per command: find_command; read_command before taking the
// backend's lock (a refusal answers the command without touching the
// backend); then, under the lock, simulated_latency; the wait without the
// lock; and under the lock again `call`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/ipc/common.hpp"
#include "dunverra/ipc/launcher/api.hpp"

namespace dunverra_ipc::launcher {

// The operations of LauncherApi, in its order.
enum class Operation : std::uint8_t {
  SimulatedLatency,
  Session,
  SignIn,
  SignOut,
  Home,
  Catalog,
  Product,
  ProductActions,
  Library,
  Announcements,
  ClaimFreeProduct,
  StartDownload,
  PauseDownload,
  ResumeDownload,
  CancelDownload,
  RetryDownload,
  Downloads,
  UninstallProduct,
  OpenProduct,
  OpenExternalLink,
  Settings,
  UpdateSettings,
  DevState,
  UpdateDevState,
  CatalogStatus,
  RefreshCatalog,
};

// The record a command reads under "args".
enum class ArgumentKind : std::uint8_t {
  None,
  CatalogQuery,
  ProductArgs,  // its product_id goes to the operation
  TaskArgs,     // its task_id
  LinkArgs,     // its url
  SettingsPatch,
  DevStatePatch,
};

struct Command {
  std::string_view name;
  ArgumentKind argument;
  std::optional<Operation> operation;  // none: get_app_info, answered by the shell
};

inline constexpr std::array<Command, 26> kCommands = {{
    {"get_session", ArgumentKind::None, Operation::Session},
    {"sign_in", ArgumentKind::None, Operation::SignIn},
    {"sign_out", ArgumentKind::None, Operation::SignOut},
    {"get_home", ArgumentKind::None, Operation::Home},
    {"get_catalog", ArgumentKind::CatalogQuery, Operation::Catalog},
    {"get_product", ArgumentKind::ProductArgs, Operation::Product},
    {"get_product_actions", ArgumentKind::ProductArgs, Operation::ProductActions},
    {"get_library", ArgumentKind::None, Operation::Library},
    {"list_announcements", ArgumentKind::None, Operation::Announcements},
    {"claim_free_product", ArgumentKind::ProductArgs, Operation::ClaimFreeProduct},
    {"start_download", ArgumentKind::ProductArgs, Operation::StartDownload},
    {"pause_download", ArgumentKind::TaskArgs, Operation::PauseDownload},
    {"resume_download", ArgumentKind::TaskArgs, Operation::ResumeDownload},
    {"cancel_download", ArgumentKind::TaskArgs, Operation::CancelDownload},
    {"retry_download", ArgumentKind::TaskArgs, Operation::RetryDownload},
    {"list_downloads", ArgumentKind::None, Operation::Downloads},
    {"uninstall_product", ArgumentKind::ProductArgs, Operation::UninstallProduct},
    {"open_product", ArgumentKind::ProductArgs, Operation::OpenProduct},
    {"open_external_link", ArgumentKind::LinkArgs, Operation::OpenExternalLink},
    {"get_settings", ArgumentKind::None, Operation::Settings},
    {"update_settings", ArgumentKind::SettingsPatch, Operation::UpdateSettings},
    {"get_dev_state", ArgumentKind::None, Operation::DevState},
    {"update_dev_state", ArgumentKind::DevStatePatch, Operation::UpdateDevState},
    {"get_catalog_status", ArgumentKind::None, Operation::CatalogStatus},
    {"refresh_catalog", ArgumentKind::None, Operation::RefreshCatalog},
    {"get_app_info", ArgumentKind::None, std::nullopt},
}};

// Nothing for a name that is not one of the 26.
const Command* find_command(std::string_view name);

// A command's argument as the operation takes it: the product id, task id or
// URL as text, or the record.
using CommandArgument =
    std::variant<std::monostate, std::string, CatalogQuery, SettingsPatch, DevStatePatch>;

struct CommandCall {
  const Command* command;
  CommandArgument argument;
};

// Reads the command's argument; a command without one does not look at its
// payload. The refusal is the plain text the shell answers with.
tl::expected<CommandCall, std::string> read_command(const Command& command,
                                                    const common::InvokePayload& payload);

// The command's one operation call, its answer as compact JSON text ("null"
// for cancel_download), or the operation's error. get_app_info, which has no
// operation, answers "internal".
tl::expected<std::string, common::IpcError> call(LauncherApi& api, CommandCall command_call);

}  // namespace dunverra_ipc::launcher

template <>
struct dunverra_core::EnumTexts<dunverra_ipc::launcher::Operation> {
  static constexpr std::array<std::string_view, 26> values{"simulated_latency",
                                                           "session",
                                                           "sign_in",
                                                           "sign_out",
                                                           "home",
                                                           "catalog",
                                                           "product",
                                                           "product_actions",
                                                           "library",
                                                           "announcements",
                                                           "claim_free_product",
                                                           "start_download",
                                                           "pause_download",
                                                           "resume_download",
                                                           "cancel_download",
                                                           "retry_download",
                                                           "downloads",
                                                           "uninstall_product",
                                                           "open_product",
                                                           "open_external_link",
                                                           "settings",
                                                           "update_settings",
                                                           "dev_state",
                                                           "update_dev_state",
                                                           "catalog_status",
                                                           "refresh_catalog"};
};
