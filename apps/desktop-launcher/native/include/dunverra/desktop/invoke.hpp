// The page's command channel, the same in the window and in the test bridge:
// the page sends {"command": name, "payload": value} as JSON text (a payload
// left out counts as an empty object) and receives {"ok": value} or
// {"error": value}, which its invoke function resolves or rejects with.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "dunverra/desktop/app.hpp"
#include "dunverra/ipc/common.hpp"

namespace dunverra_desktop_launcher::invoke {

// One answer: `json` is the JSON text of the value or of the error.
struct Answer {
  bool ok = true;
  std::string json;
  bool operator==(const Answer&) const = default;
};
// Called exactly once per call, from any thread.
using Responder = std::function<void(Answer)>;

// True when the handler took the call; a false answer leaves `respond` unused.
using Handler =
    std::function<bool(AppHandle& app, std::string_view command,
                       dunverra_ipc::common::InvokePayload payload, Responder& respond)>;

struct Message {
  std::string command;
  dunverra_ipc::common::InvokePayload payload;
};
// The refusal is a plain text.
tl::expected<Message, std::string> read_message(std::string_view text);

// {"ok":…} or {"error":…}.
std::string envelope(const Answer& answer);

// A rejection with the shell's own text, as a JSON string.
Answer shell_error(std::string_view text);

// Checks the command against the window's capability, then hands it to the
// handler; a refused or unhandled command is answered with the shell's text.
void dispatch(AppHandle& app, const Handler& handler, Message message, Responder respond);

// The script put on every page before its own: defines the page's invoke
// function over `post_function`, a JavaScript function expression that sends
// the message text and resolves with the envelope's text.
std::string page_script(std::string_view post_function);

}  // namespace dunverra_desktop_launcher::invoke
