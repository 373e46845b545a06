// Parsing JSON text for readers that must report a line and column, refuse
// duplicate keys and skip some members without building them.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace dunverra_ipc::json {

struct ParsedText {
  nlohmann::json value;
  // Where each member of the top-level object or array ended, by pointer
  // ("/channel", "/3"), so that a later refusal can name its position.
  struct MemberEnd {
    std::string pointer;
    std::size_t offset;
  };
  std::vector<MemberEnd> member_ends;
  std::size_t end_offset = 0;

  // The end of the top-level member that `pointer` lies in, else of the value.
  std::size_t offset_of(std::string_view pointer) const;
};

// Offsets count the bytes the parser had read; after a number that is one
// byte past its end, where the parser looked ahead.
struct TextError {
  std::string message;
  std::size_t offset;  // bytes read when the error was found
};

// Members of a top-level object for which this answers false are skipped
// whole: their syntax is checked, nothing of them is built or compared.
using KeepMember = bool (*)(std::string_view key);

enum class Duplicates { refused, last_kept };

// Parses the value at the start of `text`. With `to_end`, only whitespace may
// follow it. A byte-order mark is refused; so is a key that repeats a key of
// the same built object, unless the last of them is to be kept. Numbers that
// only a double could hold are kept as written (enum_json::written_number).
tl::expected<ParsedText, TextError> parse_text(std::string_view text, bool to_end,
                                               KeepMember keep = nullptr,
                                               Duplicates duplicates = Duplicates::refused);

// "<message> at line L column C" for the position after `offset` bytes.
std::string with_line_column(std::string_view message, std::string_view text, std::size_t offset);

}  // namespace dunverra_ipc::json
