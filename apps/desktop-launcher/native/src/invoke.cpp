/*
 * Carries commands between the page and the native handlers. read_message parses the posted JSON,
 * and dispatch refuses commands the window isn't granted before handing the rest to the handler.
 * envelope wraps each answer as {"ok":…} or {"error":…}, and page_script is the page-side
 * counterpart that posts a message and unwraps that envelope.
 */
#include "dunverra/desktop/invoke.hpp"

#include "dunverra/core/utf8.hpp"
#include "dunverra/desktop/config.hpp"
#include "dunverra/ipc/json.hpp"

namespace dunverra_desktop_launcher::invoke {
namespace {

// A page can send a name of any length: a refusal repeats only its start.
constexpr std::size_t kEchoedNameScalars = 64;

std::string echoed_name(std::string_view name) {
  std::size_t end = 0;
  // Advances by each decoded scalar's byte length until 64 scalars or the end of the name.
  // Example: a 70-scalar name keeps its first 64 and gains an ellipsis.
  for (std::size_t scalars = 0; end < name.size() && scalars < kEchoedNameScalars; ++scalars) {
    end += dunverra_core::utf8::decode_at(name, end).length;
  }
  if (end == name.size()) return std::string(name);
  return std::string(name.substr(0, end)) + "\u2026";  // an ellipsis
}

}  // namespace

tl::expected<Message, std::string> read_message(std::string_view text) {
  // Read as the argument readers need it: numbers are kept as written.
  std::optional<nlohmann::json> parsed = dunverra_ipc::json::parse_value(text);
  if (!parsed || !parsed->is_object()) {
    return tl::unexpected(std::string("invalid invoke message: not a JSON object"));
  }
  nlohmann::json& value = *parsed;
  const auto command = value.find("command");
  if (command == value.end() || !command->is_string()) {
    return tl::unexpected(std::string("invalid invoke message: \"command\" must be a string"));
  }
  // A missing payload reads as an empty object, so handlers always receive a JSON value.
  Message message{command->get<std::string>(), nlohmann::json::object()};
  if (const auto payload = value.find("payload"); payload != value.end()) {
    message.payload = std::move(*payload);
  }
  return message;
}

std::string envelope(const Answer& answer) {
  // answer.json is inserted unescaped, so it must already hold one JSON value.
  std::string text = answer.ok ? "{\"ok\":" : "{\"error\":";
  text += answer.json;
  text += '}';
  return text;
}

Answer shell_error(std::string_view text) {
  // Dumping makes the text a quoted, escaped JSON string that envelope can embed.
  return Answer{false, nlohmann::json(std::string(text)).dump()};
}

void dispatch(AppHandle& app, const Handler& handler, Message message, Responder respond) {
  if (!config::is_granted(config::kWindow.label, message.command)) {
    respond(shell_error("command " + echoed_name(message.command) +
                        " is not allowed for the window " + std::string(config::kWindow.label)));
    return;
  }
  const std::string command = message.command;
  // A false return means the handler knows no such command.
  if (!handler(app, command, std::move(message.payload), respond)) {
    respond(shell_error("command " + echoed_name(command) + " not found"));
  }
}

std::string page_script(std::string_view post_function) {
  std::string script = R"js((() => {
  const post = )js";
  // post_function is pasted in as a JavaScript expression, unescaped.
  script += post_function;
  // The script rejects payloads that JSON.stringify can't serialise. It calls post inside then, so
  // a throw becomes a rejection, and it resolves with answer.ok when present or rejects with
  // answer.error. defineProperty leaves the global non-writable and non-configurable.
  script += R"js(;
  const invoke = (command, payload) => {
    let message;
    try {
      message = JSON.stringify(payload === undefined ? { command } : { command, payload });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return Promise.resolve()
      .then(() => post(message))
      .then((text) => {
        const answer = JSON.parse(text);
        if (Object.prototype.hasOwnProperty.call(answer, "ok")) return answer.ok;
        throw answer.error;
      });
  };
  Object.defineProperty(window, "__DUNVERRA_INVOKE__", { value: invoke });
})();
)js";
  return script;
}

}  // namespace dunverra_desktop_launcher::invoke
