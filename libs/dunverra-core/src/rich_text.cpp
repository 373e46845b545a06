/*
 * Validates and parses a small Markdown-like text format. check_common rejects over-long, blank or
 * HTML-like text and control or reordering characters; check_rich_text also requires every "](" to
 * be followed at once by an allowlisted URL and ")". Each returns the first issue it finds. parse
 * decodes UTF-8 to code points and feeds each line to a Builder, which gathers consecutive lines
 * into paragraphs joined by line breaks or into lists, with a blank line closing either. Each
 * line's content goes through Inlines, which finds complete links first and then turns escapes,
 * links, strong and emphasis into nested nodes. The to_json overloads write the tree as
 * type-tagged JSON.
 */
#include "dunverra/core/rich_text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "dunverra/core/manifest/json.hpp"
#include "dunverra/core/manifest/rules.hpp"
#include "dunverra/core/overloaded.hpp"
#include "dunverra/core/utf8.hpp"

namespace dunverra_core::rich_text {
namespace {

using manifest::ErrorCode;

TextIssue issue(std::string message, ErrorCode code) {
  return {std::move(message), code};
}

// Controls and the characters that reorder displayed text.
bool is_forbidden(char32_t c, bool multiline) {
  // A newline is allowed only in multiline text; in single-line text it is reported like any other
  // control character.
  if (c == U'\n') return !multiline;
  return c <= 0x1F || c == 0x7F || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
         c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Whether the character after a "<" would start a tag, a closing tag, a declaration or a
// processing instruction; "<3" and "< b" pass.
bool opens_html(char32_t next) {
  const bool letter = (next >= U'a' && next <= U'z') || (next >= U'A' && next <= U'Z');
  return letter || next == U'/' || next == U'!' || next == U'?';
}

std::string forbidden_message(char32_t c) {
  std::array<char, 16> hex{};
  // %04X pads to at least four hex digits, so a tab reads "U+0009" and wider values keep all their
  // digits.
  std::snprintf(hex.data(), hex.size(), "%04X", static_cast<unsigned>(c));
  return "character U+" + std::string(hex.data()) + " is not allowed";
}

}  // namespace

std::optional<TextIssue> check_common(std::string_view text, std::size_t max_chars,
                                      bool multiline) {
  // A text has at most as many characters as bytes, so most need no count.
  if (text.size() > max_chars && utf8::scalar_count(text) > max_chars) {
    // With max_chars 10, a 12-byte text of six two-byte characters is counted, has 6 and passes;
    // only a count above 10 reaches here.
    return issue("text is longer than " + std::to_string(max_chars) + " characters",
                 ErrorCode::invalid_value);
  }
  // One walk; a forbidden character anywhere is reported before mark-up.
  bool html = false;
  // Blank means only spaces and newlines; an empty text stays blank and is reported, while a
  // no-break space makes the text non-blank.
  bool blank = true;
  char32_t previous = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // decode_at reads an ill-formed byte as U+FFFD one byte long, so the walk always advances.
    const auto [c, length] = byte < 0x80 ? utf8::Decoded{byte, 1} : utf8::decode_at(text, pos);
    if (is_forbidden(c, multiline)) return issue(forbidden_message(c), ErrorCode::invalid_value);
    // previous starts at 0, so the first character never pairs with a "<".
    html = html || (previous == U'<' && opens_html(c));
    blank = blank && (c == U' ' || c == U'\n');
    previous = c;
    pos += length;
  }
  if (html) {
    return issue("HTML is not allowed: '<' cannot be followed by a letter, '/', '!' or '?'",
                 ErrorCode::unsafe_markup);
  }
  if (blank) return issue("text must not be blank", ErrorCode::invalid_value);
  return std::nullopt;
}

std::optional<TextIssue> check_rich_text(std::string_view text, std::size_t max_chars) {
  // The common checks run first with newlines allowed, so the link check sees only text that
  // passed them.
  if (auto common = check_common(text, max_chars, true)) return common;
  constexpr std::string_view kLinkOpen = "](";
  // Any "](" counts, whether or not a "[" comes before it, so text such as "a](b" is refused too.
  for (std::size_t at = text.find(kLinkOpen); at != std::string_view::npos;
       at = text.find(kLinkOpen, at)) {
    const std::string_view target = text.substr(at + kLinkOpen.size());
    const auto url = manifest::rules::allowlisted_url_prefix(target);
    if (!url || *url == target.size() || target[*url] != ')') {
      return issue("links must point to https URLs on an allowlisted host",
                   ErrorCode::disallowed_link);
    }
    // Moves past "](", the URL and its ")", so the next search starts after this link.
    at += kLinkOpen.size() + *url + 1;
  }
  return std::nullopt;
}

bool is_allowlisted_url(std::string_view text) {
  return manifest::rules::is_allowlisted_url(text);
}

// --- Parser ----------------------------------------------------------------------
namespace {

using Chars = std::u32string_view;

// Strong and emphasis open only at depths 0 to 5, so at most six levels nest.
constexpr int kMaxEmphasisDepth = 5;
// An ordered marker has at most this many digits, so "1234567890. x" is a paragraph line, not a
// list item.
constexpr std::size_t kMaxOrderedMarkerDigits = 9;

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Letters by Unicode's Alphabetic property plus any kind of number, used to decide whether an "_"
// sits inside a word.
bool is_alphanumeric(char32_t c) {
  const auto code_point = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(code_point);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

// Only these seven characters can follow a backslash as an escape; before anything else the
// backslash stays literal.
bool is_escapable(char32_t c) {
  return Chars(U"()*[\\]_").find(c) != Chars::npos;
}

bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// Strips only U+0020 from both ends; a line of spaces becomes empty.
Chars trim_spaces(Chars line) {
  const std::size_t first = line.find_first_not_of(U' ');
  if (first == Chars::npos) return {};
  return line.substr(first, line.find_last_not_of(U' ') - first + 1);
}

// A complete link starting at a "[": its text, its target and where it ends.
struct LinkSpan {
  // Index just after "["; text_end is the index of the closing "]", so the link text is the
  // half-open range between them.
  std::size_t text_begin;
  std::size_t text_end;
  std::string href;
  std::size_t after;  // just behind the ")"
};

// `next_close[i]` is the index of the first ")" at or after i.
std::optional<LinkSpan> link_at(Chars chars, std::size_t open,
                                const std::vector<std::size_t>& next_close) {
  std::size_t i = open + 1;
  // Scans to the first unescaped "]"; a nested "[" means no link starts here, and "\]" is stepped
  // over so it does not close the text.
  while (i < chars.size() && chars[i] != U']') {
    if (chars[i] == U'[') return std::nullopt;
    i += chars[i] == U'\\' && i + 1 < chars.size() && is_escapable(chars[i + 1]) ? 2 : 1;
  }
  // The "]" must be followed at once by "("; "[a] (b)" is not a link.
  if (i + 1 >= chars.size() || chars[i + 1] != U'(') return std::nullopt;
  const Chars text = chars.substr(open + 1, i - open - 1);
  // Text that is empty or only white space, as in "[ ](…)", makes no link.
  if (std::all_of(text.begin(), text.end(), is_white_space)) return std::nullopt;  // or empty
  const std::size_t href_begin = i + 2;
  // The target runs to the first ")" after "(", so a target never contains ")"; close equal to the
  // size means none follows.
  const std::size_t close = next_close[href_begin];
  if (close == chars.size()) return std::nullopt;
  // Longer targets cannot be allow-listed; refusing them before copying bounds
  // the work per "[" in a text full of unclosed links.
  if (close - href_begin > manifest::rules::kMaxUrlChars) return std::nullopt;
  std::string href = utf8::encode(chars.substr(href_begin, close - href_begin));
  // The target is encoded back to UTF-8 and must pass is_allowlisted_url; otherwise the brackets
  // stay plain text.
  if (!is_allowlisted_url(href)) return std::nullopt;
  // For "[hi](u)" at open 0: text_begin 1, text_end 3, href "u", close 6 and after 7.
  return LinkSpan{open + 1, i, std::move(href), close + 1};
}

enum class Delimiter { strong, star, underscore };

// Strong is "**"; star and underscore emphasis take one character each.
std::size_t width(Delimiter delimiter) {
  return delimiter == Delimiter::strong ? 2 : 1;
}

// One inline run: the content of a paragraph line or list item (depth 0), or
// the inside of a strong, emphasis or link one level deeper.
class Inlines {
 public:
  // Links are found once for the whole run before walking; link text is parsed with links off, so
  // a link never contains another.
  Inlines(Chars chars, int depth, bool links_allowed)
      : chars_(chars), depth_(depth), links_allowed_(links_allowed) {
    if (links_allowed_) find_links();
  }

  // Each step returns where the walk resumes; trailing plain text becomes a final Text node.
  InlineList run() && {
    for (std::size_t i = 0; i < chars_.size();) i = step(i);
    flush_pending();
    return std::move(out_);
  }

 private:
  // Handles what starts at `i`; returns where the walk goes on.
  std::size_t step(std::size_t i) {
    // An escaped character joins the text without its backslash, so "\*" yields "*" and opens
    // nothing.
    if (is_escape(i)) {
      pending_ += chars_[i + 1];
      return i + 2;
    }
    // The walk resumes just after the link's ")", so nothing inside the link is seen again at this
    // level.
    if (const LinkSpan* link = link_starting_at(i)) {
      const Chars text = chars_.substr(link->text_begin, link->text_end - link->text_begin);
      node({Link{link->href, Inlines(text, depth_ + 1, false).run()}});
      return link->after;
    }
    // From depth 6 on, delimiters stay literal, which bounds recursion; links also add a level.
    if (depth_ <= kMaxEmphasisDepth) {
      if (const auto delimiter = opener_at(i)) {
        const std::size_t begin = i + width(*delimiter);
        // An opener without a closer falls through and is kept as text, so "*a" stays "*a".
        if (const auto end = closer(begin, *delimiter)) {
          // Links inside the content are found again over that substring.
          InlineList content =
              Inlines(chars_.substr(begin, *end - begin), depth_ + 1, links_allowed_).run();
          if (*delimiter == Delimiter::strong) {
            node({Strong{std::move(content)}});
          } else {
            node({Emphasis{std::move(content)}});
          }
          // For "**b** c": begin is 2, the closer is at 3, and the walk resumes at 5.
          return *end + width(*delimiter);
        }
      }
    }
    pending_ += chars_[i];
    return i + 1;
  }

  bool is_escape(std::size_t i) const {
    return chars_[i] == U'\\' && i + 1 < chars_.size() && is_escapable(chars_[i + 1]);
  }

  // True when a character follows i and is not white space, so "* a" and a trailing "*" open
  // nothing.
  bool followed_by_non_space(std::size_t i) const {
    return i + 1 < chars_.size() && !is_white_space(chars_[i + 1]);
  }

  std::optional<Delimiter> opener_at(std::size_t i) const {
    const char32_t c = chars_[i];
    const bool doubled = i + 1 < chars_.size() && chars_[i + 1] == c;
    // "**" can only open strong, and only when a non-space follows the pair; "** a" stays literal.
    if (c == U'*' && doubled) {
      if (followed_by_non_space(i + 1)) return Delimiter::strong;
      return std::nullopt;
    }
    if (c == U'*' && followed_by_non_space(i)) return Delimiter::star;
    // An "_" opens only at the start or after a non-alphanumeric character, so the one in
    // "snake_case" stays text.
    if (c == U'_' && followed_by_non_space(i) && (i == 0 || !is_alphanumeric(chars_[i - 1]))) {
      return Delimiter::underscore;
    }
    return std::nullopt;
  }

  // The index of the closer of a delimiter whose content starts at `begin`.
  std::optional<std::size_t> closer(std::size_t begin, Delimiter delimiter) const {
    // Escapes and whole links are skipped, so a delimiter inside link text or after a backslash
    // never closes.
    for (std::size_t j = begin; j < chars_.size();) {
      if (is_escape(j)) {
        j += 2;
        continue;
      }
      if (const LinkSpan* link = link_starting_at(j)) {
        j = link->after;
        continue;
      }
      // A closer must follow a non-white-space character and cannot be the first content
      // character, so "* a *" finds no closer.
      const bool counts = j > begin && !is_white_space(chars_[j - 1]);
      const bool pair = chars_[j] == U'*' && j + 1 < chars_.size() && chars_[j + 1] == U'*';
      switch (delimiter) {
        case Delimiter::strong:
          if (pair && counts) return j;
          break;
        case Delimiter::star:
          if (chars_[j] == U'*' && !pair && counts) return j;
          break;
        case Delimiter::underscore:
          if (chars_[j] == U'_' && counts &&
              (j + 1 == chars_.size() || !is_alphanumeric(chars_[j + 1]))) {
            return j;
          }
          break;
      }
      // A "**" is stepped over as a unit unless looking for "_", so "*a**b*" closes at the last
      // "*" with "a**b" as content.
      j += pair && delimiter != Delimiter::underscore ? 2 : 1;
    }
    return std::nullopt;
  }

  const LinkSpan* link_starting_at(std::size_t i) const {
    // With links off, links_ is empty, so the flag must be tested before indexing it.
    if (!links_allowed_ || chars_[i] != U'[' || !links_[i]) return nullptr;
    return &*links_[i];
  }

  void find_links() {
    // next_close[i] is the first ")" at or after i, or the size when none; for "(a)b)" it is
    // 2,2,2,4,4,5. Built right to left, it lets link_at find each target's end in one lookup.
    std::vector<std::size_t> next_close(chars_.size() + 1, chars_.size());
    for (std::size_t i = chars_.size(); i-- > 0;) {
      next_close[i] = chars_[i] == U')' ? i : next_close[i + 1];
    }
    links_.resize(chars_.size());
    for (std::size_t i = 0; i < chars_.size(); ++i) {
      // Each "[" is tried on its own; the walk uses whichever recorded link it reaches first.
      if (chars_[i] == U'[') links_[i] = link_at(chars_, i, next_close);
    }
  }

  void node(Inline finished) {
    // Pending text is flushed first so nodes keep their source order.
    flush_pending();
    out_.push_back(std::move(finished));
  }

  void flush_pending() {
    if (pending_.empty()) return;
    // Consecutive plain characters, escaped ones included, become one Text node.
    out_.push_back({Text{utf8::encode(pending_)}});
    pending_.clear();
  }

  Chars chars_;
  int depth_;
  bool links_allowed_;
  // Filled only when links are allowed; an entry is set only where a complete allowlisted link
  // starts.
  std::vector<std::optional<LinkSpan>> links_;  // by the index of their "["
  // Plain code points not yet emitted, held until the next node or the end of the run.
  std::u32string pending_;
  InlineList out_;
};

InlineList parse_inlines(Chars content) {
  return Inlines(content, 0, true).run();
}

struct ListMarker {
  bool ordered;
  std::size_t length;
};

// "- ", "* " or 1 to 9 digits and ". " at the start of a line's content.
std::optional<ListMarker> list_marker(Chars line) {
  // Bullets need their space: "-x" is a paragraph line. "12. a" gives an ordered marker of length
  // 4.
  if (line.starts_with(U"- ") || line.starts_with(U"* ")) return ListMarker{false, 2};
  std::size_t digits = 0;
  while (digits < line.size() && is_ascii_digit(line[digits])) ++digits;
  if (digits >= 1 && digits <= kMaxOrderedMarkerDigits && line.substr(digits).starts_with(U". ")) {
    return ListMarker{true, digits + 2};
  }
  return std::nullopt;
}

class Builder {
 public:
  // A paragraph line ends any open list; each line after the first is preceded by a LineBreak
  // node.
  void paragraph_line(InlineList line) {
    close_list();
    if (!paragraph_.empty()) paragraph_.push_back({LineBreak{}});
    for (Inline& node : line) paragraph_.push_back(std::move(node));
  }

  void list_item(bool ordered, InlineList item) {
    close_paragraph();
    // Switching between ordered and unordered closes the list, so "- a" then "1. b" make two
    // lists.
    if (list_ && list_->ordered != ordered) close_list();
    if (!list_) list_ = List{ordered, {}};
    list_->items.push_back(std::move(item));
  }

  // A blank line closes both the paragraph and the list, so the next line starts a new block.
  void flush() {
    close_paragraph();
    close_list();
  }

  RichTextDoc finish() && {
    flush();
    return {std::move(blocks_)};
  }

 private:
  void close_paragraph() {
    if (!paragraph_.empty()) blocks_.push_back({Paragraph{std::move(paragraph_)}});
    // The moved-from paragraph is cleared so the next line starts from an empty one.
    paragraph_.clear();
  }

  void close_list() {
    if (list_) blocks_.push_back({std::move(*list_)});
    list_.reset();
  }

  std::vector<Block> blocks_;
  InlineList paragraph_;
  std::optional<List> list_;
};

void add_line(Builder& builder, Chars line) {
  const std::size_t indent = line.find_first_not_of(U' ');
  // A line that is empty or only spaces ends the current blocks.
  if (indent == Chars::npos) return builder.flush();
  const Chars from_indent = line.substr(indent);
  // Spaces before a marker are ignored, so indentation never nests lists.
  if (const auto marker = list_marker(from_indent)) {
    return builder.list_item(marker->ordered,
                             parse_inlines(trim_spaces(from_indent.substr(marker->length))));
  }
  builder.paragraph_line(parse_inlines(trim_spaces(line)));
}

}  // namespace

RichTextDoc parse(std::string_view text) {
  // Ill-formed bytes become U+FFFD here, so the tree holds only valid scalars.
  const std::u32string chars = utf8::decode(text);
  Builder builder;
  for (std::size_t start = 0;;) {
    // For the last line end is npos, and npos - start as a length takes the rest; a text ending in
    // a newline yields a final empty line, which only flushes.
    const std::size_t end = chars.find(U'\n', start);
    add_line(builder, Chars(chars).substr(start, end - start));
    if (end == std::u32string::npos) break;
    start = end + 1;
  }
  return std::move(builder).finish();
}

// --- JSON form -------------------------------------------------------------------
namespace {

// Every node starts as an object whose first key is "type"; ordered_json keeps keys in insertion
// order.
nlohmann::ordered_json tagged(const char* type) {
  return nlohmann::ordered_json{{"type", type}};
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const Inline& node) {
  std::visit(Overloaded{
                 [&](const Text& text) {
                   json = tagged("text");
                   json["text"] = text.text;
                 },
                 [&](const Strong& strong) {
                   json = tagged("strong");
                   // The nested list converts element by element through this same overload.
                   json["content"] = strong.content;
                 },
                 [&](const Emphasis& emphasis) {
                   json = tagged("emphasis");
                   json["content"] = emphasis.content;
                 },
                 [&](const Link& link) {
                   json = tagged("link");
                   json["href"] = link.href;
                   json["content"] = link.content;
                 },
                 [&](const LineBreak&) { json = tagged("line_break"); },
             },
             node.node);
}

void to_json(nlohmann::ordered_json& json, const Block& block) {
  std::visit(Overloaded{
                 [&](const Paragraph& paragraph) {
                   json = tagged("paragraph");
                   json["content"] = paragraph.content;
                 },
                 [&](const List& list) {
                   json = tagged("list");
                   json["ordered"] = list.ordered;
                   // Each item is an inline list, so it becomes a JSON array of inline objects.
                   json["items"] = list.items;
                 },
             },
             block.node);
}

void to_json(nlohmann::ordered_json& json, const RichTextDoc& doc) {
  // Starting from an empty object gives {"blocks": []} even for an empty document.
  json = nlohmann::ordered_json::object();
  json["blocks"] = doc.blocks;
}

std::string to_json_text(const RichTextDoc& doc) {
  // A document built in code may hold text that is not UTF-8 (one from
  // `parse` never does); it is replaced rather than thrown on.
  return manifest::json::compact(nlohmann::ordered_json(doc));
}

}  // namespace dunverra_core::rich_text
