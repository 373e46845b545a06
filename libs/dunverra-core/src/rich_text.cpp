#include "dunverra/core/rich_text.hpp"

#include <array>
#include <cstdio>

#include "dunverra/core/manifest/rules.hpp"
#include "dunverra/core/utf8.hpp"

namespace dunverra_core::rich_text {
namespace {

using manifest::ErrorCode;

TextIssue issue(std::string message, ErrorCode code) {
  return {std::move(message), code};
}

// Controls and the characters that reorder displayed text.
bool is_forbidden(char32_t c, bool multiline) {
  if (c == U'\n') return !multiline;
  return c <= 0x1F || c == 0x7F || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
         c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool opens_html(char32_t next) {
  const bool letter = (next >= U'a' && next <= U'z') || (next >= U'A' && next <= U'Z');
  return letter || next == U'/' || next == U'!' || next == U'?';
}

bool is_blank(std::u32string_view text) {
  return text.find_first_not_of(U" \n") == std::u32string_view::npos;
}

std::string forbidden_message(char32_t c) {
  std::array<char, 16> hex{};
  std::snprintf(hex.data(), hex.size(), "%04X", static_cast<unsigned>(c));
  return "character U+" + std::string(hex.data()) + " is not allowed";
}

}  // namespace

std::optional<TextIssue> check_common(std::string_view text, std::size_t max_chars,
                                      bool multiline) {
  const std::u32string chars = utf8::decode(text);
  if (chars.size() > max_chars) {
    return issue("text is longer than " + std::to_string(max_chars) + " characters",
                 ErrorCode::invalid_value);
  }
  for (const char32_t c : chars) {
    if (is_forbidden(c, multiline)) return issue(forbidden_message(c), ErrorCode::invalid_value);
  }
  for (std::size_t i = 0; i + 1 < chars.size(); ++i) {
    if (chars[i] == U'<' && opens_html(chars[i + 1])) {
      return issue("HTML is not allowed: '<' cannot be followed by a letter, '/', '!' or '?'",
                   ErrorCode::unsafe_markup);
    }
  }
  if (is_blank(chars)) return issue("text must not be blank", ErrorCode::invalid_value);
  return std::nullopt;
}

std::optional<TextIssue> check_rich_text(std::string_view text, std::size_t max_chars) {
  if (auto common = check_common(text, max_chars, true)) return common;
  constexpr std::string_view kLinkOpen = "](";
  for (std::size_t at = text.find(kLinkOpen); at != std::string_view::npos;
       at = text.find(kLinkOpen, at)) {
    const std::string_view target = text.substr(at + kLinkOpen.size());
    const auto url = manifest::rules::allowlisted_url_prefix(target);
    if (!url || *url == target.size() || target[*url] != ')') {
      return issue("links must point to https URLs on an allowlisted host",
                   ErrorCode::disallowed_link);
    }
    at += kLinkOpen.size() + *url + 1;
  }
  return std::nullopt;
}

bool is_allowlisted_url(std::string_view text) {
  return manifest::rules::is_allowlisted_url(text);
}

}  // namespace dunverra_core::rich_text
