#include "json_text.hpp"

#include <iterator>
#include <optional>
#include <utility>

#include "dunverra/core/enum_json.hpp"
#include "dunverra/core/manifest/json.hpp"
#include "dunverra/ipc/json.hpp"

namespace dunverra_ipc::json {
namespace {

using Json = nlohmann::json;

// A character iterator that counts how many bytes the parser has taken, so
// that the SAX events (which carry no position) can be placed in the text.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, std::size_t* consumed) : at_(at), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*consumed_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  std::size_t* consumed_;
};

// nlohmann's messages read "[json.exception.parse_error.101] parse error at
// line 1, column 2: <what>"; we keep <what> and add our own position.
std::string parse_error_detail(const std::string& what) {
  const auto column = what.find("column ");
  const auto colon = what.find(": ", column == std::string::npos ? 0 : column);
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

// Builds the document, skipping top-level members that are not kept.
class Builder final : public nlohmann::json_sax<Json> {
 public:
  Builder(const std::size_t& consumed, KeepMember keep, Duplicates duplicates)
      : consumed_(consumed), keep_(keep), duplicates_(duplicates) {}

  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
  // No request field takes such a number, and its refusal depends on how it
  // was written: 1e20 is not an integer, 100000000000000000000 is one out of
  // range.
  bool number_float(number_float_t, const string_t& written) override {
    return scalar(dunverra_core::enum_json::written_number(written));
  }
  bool string(string_t& value) override { return scalar(std::move(value)); }
  bool binary(binary_t&) override { return true; }  // JSON text has none
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (skip_nesting_ > 0) return true;
    if (stack_.size() == 1 && keep_ != nullptr && !keep_(name)) {
      skip_next_value_ = true;
      return true;
    }
    if (duplicates_ == Duplicates::refused && stack_.back()->contains(name)) {
      error_ = TextError{"duplicate field " + dunverra_core::manifest::json::compact(Json(name)),
                         consumed_};
      return false;
    }
    key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    error_ = TextError{parse_error_detail(error.what()), position};
    return false;
  }

  ParsedText result() && {
    parsed_.value = std::move(root_);
    return std::move(parsed_);
  }
  std::optional<TextError> error() const { return error_; }

 private:
  // A skipped member is one value: a scalar, or a container with its content.
  bool skipped_scalar() {
    if (skip_nesting_ > 0) return true;
    return std::exchange(skip_next_value_, false);
  }

  bool skipped_container_start() {
    if (skip_nesting_ > 0 || std::exchange(skip_next_value_, false)) {
      ++skip_nesting_;
      return true;
    }
    return false;
  }

  bool scalar(Json value) {
    if (skipped_scalar()) return true;
    place(std::move(value));
    if (stack_.size() == 1) note_member_end();
    return true;
  }

  bool open(Json container) {
    if (skipped_container_start()) return true;
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    if (skip_nesting_ > 0) {
      --skip_nesting_;
      return true;
    }
    stack_.pop_back();
    if (stack_.size() == 1) note_member_end();
    return true;
  }

  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    return &(parent[key_] = std::move(value));
  }

  void note_member_end() {
    const Json& top = *stack_.front();
    std::string pointer =
        top.is_array() ? "/" + std::to_string(top.size() - 1) : (Pointer() / key_).to_string();
    parsed_.member_ends.push_back({std::move(pointer), consumed_});
  }

  const std::size_t& consumed_;
  KeepMember keep_;
  Duplicates duplicates_;
  Json root_;
  std::vector<Json*> stack_;      // the open containers being built, innermost last
  std::string key_;               // the key of the next value in an object
  bool skip_next_value_ = false;  // the next value belongs to a skipped member
  std::size_t skip_nesting_ = 0;  // open containers of a skipped member
  ParsedText parsed_;
  std::optional<TextError> error_;
};

bool starts_with_byte_order_mark(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF");
}

}  // namespace

std::size_t ParsedText::offset_of(std::string_view pointer) const {
  for (const MemberEnd& member : member_ends) {
    if (pointer.starts_with(member.pointer) &&
        (pointer.size() == member.pointer.size() || pointer[member.pointer.size()] == '/')) {
      return member.offset;
    }
  }
  return end_offset;
}

tl::expected<ParsedText, TextError> parse_text(std::string_view text, bool to_end, KeepMember keep,
                                               Duplicates duplicates) {
  // The parser would skip a byte-order mark; these readers refuse one.
  if (starts_with_byte_order_mark(text)) {
    return tl::unexpected(TextError{"expected a JSON value, found a byte-order mark", 1});
  }
  std::size_t consumed = 0;
  Builder builder(consumed, keep, duplicates);
  const CountingIterator begin(text.data(), &consumed);
  const CountingIterator end(text.data() + text.size(), &consumed);
  const bool parsed =
      Json::sax_parse(begin, end, &builder, nlohmann::json::input_format_t::json, to_end);
  // The parser takes a NUL for the end of the text: one after the value is
  // refused when the value must end the text, one inside the value always,
  // unless the parser found another fault before it.
  if (const auto nul = dunverra_core::manifest::json::nul_outside_strings(text)) {
    const auto error = builder.error();
    if (parsed ? to_end : (!error || error->offset > *nul)) {
      return tl::unexpected(
          TextError{std::string(dunverra_core::manifest::json::kNulOutsideString), *nul + 1});
    }
  }
  if (!parsed) {
    if (auto error = builder.error()) return tl::unexpected(*error);
    return tl::unexpected(TextError{"the JSON text could not be read", consumed});
  }
  const std::size_t end_offset = consumed;
  ParsedText result = std::move(builder).result();
  result.end_offset = end_offset;
  return result;
}

std::optional<nlohmann::json> parse_value(std::string_view text) {
  auto parsed = parse_text(text, true, nullptr, Duplicates::last_kept);
  if (!parsed) return std::nullopt;
  return std::move(parsed->value);
}

std::string with_line_column(std::string_view message, std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  std::size_t line = 1;
  for (char c : before) line += c == '\n' ? 1 : 0;
  const auto last_line_feed = before.rfind('\n');
  const std::size_t column =
      last_line_feed == std::string_view::npos ? before.size() : before.size() - last_line_feed - 1;
  return std::string(message) + " at line " + std::to_string(line) + " column " +
         std::to_string(column);
}

}  // namespace dunverra_ipc::json
