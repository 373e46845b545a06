/*
 * Tests the path of a message from the page: parsing raw text into a command and payload, wrapping
 * an answer in its JSON envelope, and dispatch, which checks the main window's capability before
 * any handler runs and turns a handler's refusal into an error. A refused name is echoed
 * shortened, so a huge name cannot make a huge answer.
 */
#include "dunverra/desktop/invoke.hpp"

#include <gtest/gtest.h>

#include "dunverra/core/enum_json.hpp"

namespace dunverra_desktop_launcher::invoke {
namespace {

using json = nlohmann::json;

TEST(Invoke, MessagesCarryACommandAndAnOptionalPayload) {
  auto full = read_message(R"({"command":"get_product","payload":{"args":{"product_id":"p"}}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->command, "get_product");
  EXPECT_EQ(std::get<json>(full->payload), (json{{"args", {{"product_id", "p"}}}}));

  // A left-out payload becomes an empty object, not null, so argument readers get an object.
  auto bare = read_message(R"({"command":"get_home"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(std::get<json>(bare->payload), json::object());  // a left-out payload

  for (const char* text : {"", "[]", "\"get_home\"", R"({"payload":{}})", R"({"command":7})",
                           "{\"command\":\"get_home\""}) {
    EXPECT_FALSE(read_message(text)) << text;
  }
  using namespace std::string_view_literals;
  // The string_view keeps the NUL and what follows it, so the whole text is parsed and the
  // trailing junk makes it fail.
  EXPECT_FALSE(read_message("{\"command\":\"get_home\"}\0{garbage"sv));

  // Of a repeated key the last counts; numbers reach the argument readers as
  // they were written.
  auto repeated = read_message(R"({"command":"a","command":"get_settings"})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->command, "get_settings");
  auto numbers = read_message(
      R"({"command":"update_settings","payload":{"args":{"bandwidth_limit_kbps":1e20}}})");
  ASSERT_TRUE(numbers);
  const json& limit = std::get<json>(numbers->payload)["args"]["bandwidth_limit_kbps"];
  // 1e20 is beyond any 64-bit integer; its written text survives parsing so the reader can judge
  // it.
  EXPECT_EQ(dunverra_core::enum_json::written_number_text(limit), "1e20");
}

TEST(Invoke, AnswersTravelInAnEnvelope) {
  EXPECT_EQ(envelope({true, "null"}), R"({"ok":null})");
  EXPECT_EQ(envelope({true, R"({"a":1})"}), R"({"ok":{"a":1}})");
  EXPECT_EQ(envelope(shell_error("command x \"not\" found")),
            R"({"error":"command x \"not\" found"})");
}

TEST(Invoke, DispatchRefusesCommandsOutsideTheCapabilityBeforeTheHandler) {
  AppHandle app;
  int handled = 0;
  const Handler handler = [&handled](AppHandle&, std::string_view command, auto,
                                     Responder& respond) {
    ++handled;
    // Returning false means the handler did not take the command, which dispatch answers with not
    // found.
    if (command == "get_home") return false;
    respond(Answer{true, "1"});
    return true;
  };
  std::vector<Answer> answers;
  const auto collect = [&answers](Answer answer) { answers.push_back(std::move(answer)); };
  // This plugin command is outside the capability and is refused before the handler runs, which is
  // why handled ends at 2 for three messages.
  dispatch(app, handler, {"plugin:window|set_size", json::object()}, collect);
  dispatch(app, handler, {"get_home", json::object()}, collect);
  dispatch(app, handler, {"get_session", json::object()}, collect);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(answers[0],
            shell_error("command plugin:window|set_size is not allowed for the window main"));
  EXPECT_EQ(answers[1], shell_error("command get_home not found"));
  EXPECT_EQ(answers[2], (Answer{true, "1"}));
}

TEST(Invoke, ARefusalRepeatsOnlyTheStartOfALongName) {
  AppHandle app;
  const Handler unused = [](AppHandle&, std::string_view, auto, Responder&) { return false; };
  const auto refusal = [&](std::string name) {
    std::vector<Answer> answers;
    dispatch(app, unused, {std::move(name), json::object()},
             [&answers](Answer answer) { answers.push_back(std::move(answer)); });
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Answer{} : answers.front();
  };
  const std::string allowed_for = " is not allowed for the window main";
  std::string accents;
  for (int i = 0; i < 64; ++i) accents += "\xc3\xa9";  // é, two bytes each
  const struct {
    std::string name;
    std::string echoed;
  } cases[] = {
      {std::string(64, 'x'), std::string(64, 'x')},
      {std::string(65, 'x'), std::string(64, 'x') + "\u2026"},
      {std::string(1'000'000, 'x'), std::string(64, 'x') + "\u2026"},
      // Cut after a whole character, never inside one.
      {accents + "\xc3\xa9tail", accents + "\u2026"},
  };
  // Worked case: 65 é plus tail is 69 characters, 134 bytes; the first 64 characters, 128 bytes,
  // are kept and an ellipsis added, so the limit counts characters, not bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.name), shell_error("command " + c.echoed + allowed_for)) << c.name.size();
  }
}

}  // namespace
}  // namespace dunverra_desktop_launcher::invoke
