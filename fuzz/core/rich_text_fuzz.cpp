// Any text parses without fault into a well-formed document; a text that
// passes the rich-text check parses into at least one block.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "dunverra/core/rich_text.hpp"

namespace {

using namespace dunverra_core::rich_text;

void require(bool condition) {
  if (!condition) std::abort();
}

// Links are allow-listed and never nested; text inlines are never empty and
// never stand next to each other.
void check_inlines(const InlineList& inlines, bool inside_link) {
  bool previous_was_text = false;
  for (const Inline& node : inlines) {
    const bool is_text = std::holds_alternative<Text>(node.node);
    require(!(is_text && previous_was_text));
    previous_was_text = is_text;
    if (const auto* text = std::get_if<Text>(&node.node)) require(!text->text.empty());
    if (const auto* strong = std::get_if<Strong>(&node.node)) {
      check_inlines(strong->content, inside_link);
    }
    if (const auto* emphasis = std::get_if<Emphasis>(&node.node)) {
      check_inlines(emphasis->content, inside_link);
    }
    if (const auto* link = std::get_if<Link>(&node.node)) {
      require(!inside_link);
      require(is_allowlisted_url(link->href));
      check_inlines(link->content, true);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RichTextDoc doc = parse(text);
  for (const Block& block : doc.blocks) {
    if (const auto* paragraph = std::get_if<Paragraph>(&block.node)) {
      require(!paragraph->content.empty());
      check_inlines(paragraph->content, false);
    }
    if (const auto* list = std::get_if<List>(&block.node)) {
      require(!list->items.empty());
      for (const InlineList& item : list->items) check_inlines(item, false);
    }
  }
  require(to_json_text(doc).starts_with("{\"blocks\":["));
  if (!check_rich_text(text, 5000)) require(!doc.blocks.empty());
  return 0;
}
