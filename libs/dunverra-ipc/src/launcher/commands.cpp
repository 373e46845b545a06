/*
 * Turns a named launcher command and its invoke payload into a LauncherApi call, then returns that
 * call's answer as JSON text. find_command looks the name up in kCommands. read_command reads the
 * payload into the CommandArgument alternative that the command's ArgumentKind names. call checks
 * that pairing again before dispatching on the command's Operation. answer turns each API result
 * into text: a value is written with to_json_text, a void success becomes "null", and an API error
 * passes through unchanged. A command without an operation, with a mismatched argument, or with an
 * operation that has no case ends as an Internal error.
 */
#include "dunverra/ipc/launcher/commands.hpp"

#include <algorithm>

namespace dunverra_ipc::launcher {
namespace {

using common::IpcError;
using Answer = tl::expected<std::string, IpcError>;

// Keeps the whole record as the argument; used for the kinds whose alternative is the record type
// itself (CatalogQuery, SettingsPatch, DevStatePatch). An error string from read_args is passed on
// untouched by map.
template <class Record>
tl::expected<CommandArgument, std::string> read_record_argument(
    std::string_view command, const common::InvokePayload& payload,
    common::RecordReader<Record> reader) {
  return common::read_args(command, payload, reader).map([](Record record) {
    return CommandArgument(std::move(record));
  });
}

// The three records that carry one text hand on just that text.
template <class Record, auto Field>
tl::expected<CommandArgument, std::string> read_text_argument(std::string_view command,
                                                              const common::InvokePayload& payload,
                                                              common::RecordReader<Record> reader) {
  // Field is a pointer to a string member: only that member is moved out and the rest of the
  // record is dropped. The argument therefore holds a plain std::string, which is what
  // argument_fits expects for all three text kinds.
  return common::read_args(command, payload, reader).map([](Record record) {
    return CommandArgument(std::move(record.*Field));
  });
}

// The reader is chosen by the command's ArgumentKind. ProductArgs, TaskArgs and LinkArgs all
// collapse to their single text (product_id, task_id, url).
tl::expected<CommandArgument, std::string> read_argument(const Command& command,
                                                         const common::InvokePayload& payload) {
  switch (command.argument) {
    case ArgumentKind::None:
      // A command with no argument gets the monostate alternative without the payload being read
      // at all.
      return CommandArgument();
    case ArgumentKind::CatalogQuery:
      return read_record_argument(command.name, payload, &read_catalog_query);
    case ArgumentKind::ProductArgs:
      return read_text_argument<common::ProductArgs, &common::ProductArgs::product_id>(
          command.name, payload, &common::read_product_args);
    case ArgumentKind::TaskArgs:
      return read_text_argument<TaskArgs, &TaskArgs::task_id>(command.name, payload,
                                                              &read_task_args);
    case ArgumentKind::LinkArgs:
      return read_text_argument<LinkArgs, &LinkArgs::url>(command.name, payload, &read_link_args);
    case ArgumentKind::SettingsPatch:
      return read_record_argument(command.name, payload, &read_settings_patch);
    case ArgumentKind::DevStatePatch:
      return read_record_argument(command.name, payload, &read_dev_state_patch);
  }
  // Reached only for an ArgumentKind value outside the listed cases. The empty argument it yields
  // fits only ArgumentKind::None, so call would refuse it.
  return CommandArgument();
}

// A call built by hand may pair a command with another command's argument.
bool argument_fits(ArgumentKind kind, const CommandArgument& argument) {
  // Mirrors read_argument's mapping, but checks only the alternative's type. A product id paired
  // with a link command therefore fits, since both are std::string.
  switch (kind) {
    case ArgumentKind::None:
      return std::holds_alternative<std::monostate>(argument);
    case ArgumentKind::CatalogQuery:
      return std::holds_alternative<CatalogQuery>(argument);
    case ArgumentKind::ProductArgs:
    case ArgumentKind::TaskArgs:
    case ArgumentKind::LinkArgs:
      return std::holds_alternative<std::string>(argument);
    case ArgumentKind::SettingsPatch:
      return std::holds_alternative<SettingsPatch>(argument);
    case ArgumentKind::DevStatePatch:
      return std::holds_alternative<DevStatePatch>(argument);
  }
  // An ArgumentKind outside the listed cases never fits, so call answers Internal.
  return false;
}

// A failed result hands its IpcError on as is; a value is serialised with json::to_json_text.
template <class T>
Answer answer(ApiResult<T> result) {
  if (!result) return tl::unexpected(std::move(result.error()));
  return json::to_json_text(*result);
}

// A void result has no value to write, so success is the JSON literal null.
Answer answer(ApiResult<void> result) {
  if (!result) return tl::unexpected(std::move(result.error()));
  return "null";
}

}  // namespace

// Linear search of kCommands by exact name. An unknown name gives nullptr; otherwise the result
// points at the matching element of kCommands.
const Command* find_command(std::string_view name) {
  const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                  [name](const Command& command) { return command.name == name; });
  return found == kCommands.end() ? nullptr : &*found;
}

// The CommandCall keeps the address of command, so command must outlive the call that later uses
// it.
tl::expected<CommandCall, std::string> read_command(const Command& command,
                                                    const common::InvokePayload& payload) {
  return read_argument(command, payload).map([&command](CommandArgument argument) {
    return CommandCall{&command, std::move(argument)};
  });
}

tl::expected<std::string, IpcError> call(LauncherApi& api, CommandCall command_call) {
  // The single error value for every refusal in this function: code Internal, with the other two
  // fields false and empty.
  const IpcError internal{common::IpcErrorCode::Internal, false, {}};
  const auto& operation = command_call.command->operation;
  CommandArgument& argument = command_call.argument;
  // Checked again because a CommandCall can be built without read_command. Without this check, the
  // std::get calls below would throw std::bad_variant_access on a mismatched alternative.
  if (!operation || !argument_fits(command_call.command->argument, argument)) {
    return tl::unexpected(internal);
  }
  // std::get runs only when a text command's case calls this lambda, so commands holding other
  // alternatives never ask for a string. The view refers into argument, which lives until call
  // returns.
  const auto text = [&argument]() -> std::string_view { return std::get<std::string>(argument); };

  switch (*operation) {
    case Operation::Session:
      return answer(api.session());
    case Operation::SignIn:
      return answer(api.sign_in());
    case Operation::SignOut:
      return answer(api.sign_out());
    case Operation::Home:
      return answer(api.home());
    case Operation::Catalog:
      // The query is moved out of the argument into the API call; the argument is not read again
      // afterward.
      return answer(api.catalog(std::get<CatalogQuery>(std::move(argument))));
    case Operation::Product:
      return answer(api.product(text()));
    case Operation::ProductActions:
      return answer(api.product_actions(text()));
    case Operation::Library:
      return answer(api.library());
    case Operation::Announcements:
      return answer(api.announcements());
    case Operation::ClaimFreeProduct:
      return answer(api.claim_free_product(text()));
    case Operation::StartDownload:
      return answer(api.start_download(text()));
    case Operation::PauseDownload:
      return answer(api.pause_download(text()));
    case Operation::ResumeDownload:
      return answer(api.resume_download(text()));
    case Operation::CancelDownload:
      return answer(api.cancel_download(text()));
    case Operation::RetryDownload:
      return answer(api.retry_download(text()));
    case Operation::Downloads:
      return answer(api.downloads());
    case Operation::UninstallProduct:
      return answer(api.uninstall_product(text()));
    case Operation::OpenProduct:
      return answer(api.open_product(text()));
    case Operation::OpenExternalLink:
      return answer(api.open_external_link(text()));
    case Operation::Settings:
      return answer(api.settings());
    case Operation::UpdateSettings:
      return answer(api.update_settings(std::get<SettingsPatch>(std::move(argument))));
    case Operation::DevState:
      return answer(api.dev_state());
    case Operation::UpdateDevState:
      return answer(api.update_dev_state(std::get<DevStatePatch>(std::move(argument))));
    case Operation::CatalogStatus:
      return answer(api.catalog_status());
    case Operation::RefreshCatalog:
      return answer(api.refresh_catalog());
    case Operation::SimulatedLatency:
      break;  // no command makes it as its call
  }
  // Reached by SimulatedLatency and by any Operation value without a case above.
  return tl::unexpected(internal);
}

}  // namespace dunverra_ipc::launcher
