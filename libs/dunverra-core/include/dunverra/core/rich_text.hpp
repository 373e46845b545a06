// The catalog's small mark-up language: the checks a manifest text must pass,
// the link allow-list, and the parser into blocks and inlines with their JSON
// form for the front end.
//
// Mark-up: paragraphs (lines joined by line breaks, ended by a blank line),
// list items ("- ", "* " or "1. "), **strong**, *emphasis* or _emphasis_,
// [links](https://allow-listed.host/...) and backslash escapes of ( ) * [ \ ] _.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dunverra/core/manifest/error.hpp"

namespace dunverra_core::rich_text {

// The first problem of a text.
struct TextIssue {
  std::string message;
  manifest::ErrorCode code;  // invalid_value, unsafe_markup or disallowed_link

  bool operator==(const TextIssue&) const = default;
};

// Length in characters, forbidden characters, HTML-like mark-up, blank text;
// a line feed is allowed only when `multiline`.
std::optional<TextIssue> check_common(std::string_view text, std::size_t max_chars, bool multiline);

// check_common with line feeds allowed, then every "](" must open an
// allow-listed address closed by ")".
std::optional<TextIssue> check_rich_text(std::string_view text, std::size_t max_chars);

// The same rule as manifest::rules::is_allowlisted_url.
bool is_allowlisted_url(std::string_view text);

// --- Parsed documents -----------------------------------------------------------
struct Inline;
using InlineList = std::vector<Inline>;

struct Text {
  std::string text;  // literal, escapes resolved
};
struct Strong {
  InlineList content;
};
struct Emphasis {
  InlineList content;
};
struct Link {
  std::string href;    // allow-listed
  InlineList content;  // never holds a link
};
struct LineBreak {};

struct Inline {
  std::variant<Text, Strong, Emphasis, Link, LineBreak> node;
};

struct Paragraph {
  InlineList content;
};
struct List {
  bool ordered = false;
  std::vector<InlineList> items;
};

struct Block {
  std::variant<Paragraph, List> node;
};

struct RichTextDoc {
  std::vector<Block> blocks;
};

// Never fails: mark-up that does not complete stays literal text.
RichTextDoc parse(std::string_view text);

// {"blocks":[...]}, members in a fixed order with "type" first.
void to_json(nlohmann::ordered_json& json, const RichTextDoc& doc);
void to_json(nlohmann::ordered_json& json, const Block& block);
void to_json(nlohmann::ordered_json& json, const Inline& node);
// Compact; never throws: text that is not UTF-8 is written with U+FFFD.
std::string to_json_text(const RichTextDoc& doc);

}  // namespace dunverra_core::rich_text
