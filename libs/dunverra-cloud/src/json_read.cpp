/*
 * Parses JSON text strictly into a nlohmann value and reads typed fields from it, with errors that
 * carry a JSON Pointer. parse_strict drives a SAX builder that records repeated keys under the
 * pointer of their object and stops at a depth limit. It reports a NUL outside strings in
 * preference to any parser fault found after it. parse_unique rejects any duplicate outright,
 * while parse_strict hands the duplicates back with the document. A DocumentScope installs those
 * duplicates in a thread-local, so Record::open refuses an object only when that object is
 * actually read; Record::open also refuses keys outside its known list.
 */
#include "dunverra/cloud/json_read.hpp"

#include <algorithm>

#include "dunverra/core/enum_json.hpp"

namespace dunverra_cloud::json_read {
namespace {

// Wraps a key or value in backticks for error messages.
std::string backticked(std::string_view text) {
  return "`" + std::string(text) + "`";
}

// Builds the generic value like nlohmann's own DOM builder, but stops at a
// repeated key or at nesting deeper than the limit.
class StrictBuilder final : public nlohmann::json_sax<json> {
 public:
  // max_depth counts open containers: a container is refused once the stack already holds
  // max_depth of them.
  explicit StrictBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() override { return add(json(nullptr)); }
  bool boolean(bool value) override { return add(json(value)); }
  bool number_integer(number_integer_t value) override { return add(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return add(json(value)); }
  bool string(string_t& value) override { return add(json(std::move(value))); }
  bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // Checked against the object being filled. Only the first repeated key per object pointer is
  // recorded, because try_emplace keeps an existing entry. The value itself is still placed: for
  // {"a":1,"a":2} the root gets a = 2 and "a" is recorded at pointer "".
  bool key(string_t& key) override {
    if (stack_.back().value->contains(key)) {
      duplicates_.try_emplace(pointer_of(stack_.size() - 1), key);
    }
    pending_key_ = std::move(key);
    return true;
  }

  // Keeps the library's message without its bracketed id. The pointer is left empty because the
  // parser gives a byte position, not a path. Returning false stops the parse.
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    error_position_ = position;
    std::string text = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    const auto bracket = text.find("] ");
    error_ = JsonError{bracket == std::string::npos ? text : text.substr(bracket + 2), ""};
    return false;
  }

  // Moves the tree and the duplicates out, so it is meant to be called once, after a successful
  // parse.
  Document take_document() { return Document{std::move(root_), std::move(duplicates_)}; }
  std::optional<JsonError>& error() { return error_; }
  // Bytes read when the parser failed (0 when this builder stopped it).
  std::size_t error_position() const { return error_position_; }

 private:
  // An open container and the step from its parent to it. Pointers are
  // only built when an error or a duplicate needs one.
  struct Open {
    // Points into root_. It stays valid while the container is open, because new values go into
    // the innermost open container and never into an ancestor's parent.
    json* value;
    std::string key;                   // in an object...
    std::optional<std::size_t> index;  // ...or in an array
  };

  // Places `value` where the parse stands and returns where it went.
  json* place(json&& value) {
    // The first value, scalar or container, becomes the root.
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // operator[] overwrites an earlier value of the same key, so the last occurrence wins.
    return &(parent[pending_key_] = std::move(value));
  }

  // The JSON Pointer of the container open at `depth` (0: the document).
  std::string pointer_of(std::size_t depth) const {
    std::string pointer;
    for (std::size_t i = 1; i <= depth; ++i) {
      // Entry 0 is the root, which has no step from a parent, so the walk starts at 1.
      pointer = stack_[i].index ? child(pointer, *stack_[i].index) : child(pointer, stack_[i].key);
    }
    return pointer;
  }

  bool add(json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(json&& container) {
    Open step{nullptr, {}, std::nullopt};
    if (!stack_.empty()) {
      const json& parent = *stack_.back().value;
      if (parent.is_array()) {
        // The new container takes the array's next index, which is its current size.
        step.index = parent.size();
      } else {
        step.key = pending_key_;
      }
    }
    // Example: with max_depth 2, the root and one child may be open, and a third container fails
    // at its own pointer. error_position_ stays 0 in this case.
    if (stack_.size() >= max_depth_) {
      const std::string parent = pointer_of(stack_.size() - 1);
      error_ = JsonError{"recursion limit exceeded",
                         step.index ? child(parent, *step.index) : child(parent, step.key)};
      return false;
    }
    step.value = place(std::move(container));
    stack_.push_back(std::move(step));
    return true;
  }

  // No check is made here; the parser only calls end events for containers it opened.
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  json root_;
  std::vector<Open> stack_;
  std::string pending_key_;
  Duplicates duplicates_;
  std::optional<JsonError> error_;
  std::size_t error_position_ = 0;
};

// Each thread has its own active scope; null means duplicates are not checked.
thread_local const Duplicates* active_duplicates = nullptr;

// The message names the repeated key, and the pointer is that of the object holding it.
tl::unexpected<JsonError> duplicate_field(const Duplicates::value_type& repeated) {
  return fail("duplicate field " + backticked(repeated.second), repeated.first);
}

}  // namespace

Result<Document> parse_strict(std::string_view bytes, std::size_t max_depth) {
  // Only a leading byte-order mark is refused, at the first column.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    return fail("a byte-order mark is not allowed", "line 1, column 1");
  }
  StrictBuilder builder(max_depth);
  // strict=true makes any text after the first value a parse error.
  const bool ok = json::sax_parse(bytes.begin(), bytes.end(), &builder, json::input_format_t::json,
                                  /*strict=*/true);
  // The parser takes a NUL for the end of the text; a fault before it stays
  // the one reported.
  if (const auto nul = dunverra_core::manifest::json::nul_outside_strings(bytes)) {
    // The NUL is reported if the parse succeeded (the NUL ended the text early) or if the parser
    // failed past it. Example: a NUL at byte 10 with a parser fault at 15 reports the NUL; a fault
    // at 5 reports the fault. The builder's own stops carry position 0 and so win over the NUL.
    if (ok || builder.error_position() > *nul) {
      return fail(std::string(dunverra_core::manifest::json::kNulOutsideString),
                  dunverra_core::manifest::json::line_column(bytes, *nul));
    }
  }
  if (!ok) {
    auto error = std::move(builder.error());
    // A parser that failed without calling parse_error, and without the builder stopping it, gets
    // a generic message.
    return tl::unexpected(error ? std::move(*error) : JsonError{"invalid JSON", ""});
  }
  return builder.take_document();
}

Result<json> parse_unique(std::string_view bytes, std::size_t max_depth) {
  auto document = parse_strict(bytes, max_depth);
  if (!document) return tl::unexpected(std::move(document.error()));
  // Only the entry at begin() of the duplicates is reported.
  if (!document->duplicates.empty()) return duplicate_field(*document->duplicates.begin());
  return std::move(document->root);
}

// Scopes nest: each one saves the outer pointer and its destructor restores it, so scopes must end
// in reverse order, and the document must outlive its scope.
DocumentScope::DocumentScope(const Document& document) : outer_(active_duplicates) {
  active_duplicates = &document.duplicates;
}

DocumentScope::~DocumentScope() {
  active_duplicates = outer_;
}

tl::unexpected<JsonError> fail(std::string message, std::string_view pointer) {
  return tl::unexpected(JsonError{std::move(message), std::string(pointer)});
}

tl::unexpected<JsonError> type_error(const json& value, std::string_view expected,
                                     std::string_view pointer) {
  return fail("invalid type: " + dunverra_core::enum_json::describe(value) + ", expected " +
                  std::string(expected),
              pointer);
}

tl::unexpected<JsonError> invalid(const types::InvalidValue& error, std::string_view pointer) {
  return fail(error.message(), pointer);
}

Result<std::string> string(const json& value, std::string_view pointer) {
  if (!value.is_string()) return type_error(value, "a string", pointer);
  return value.get<std::string>();
}

Result<bool> boolean(const json& value, std::string_view pointer) {
  if (!value.is_boolean()) return type_error(value, "a boolean", pointer);
  return value.get<bool>();
}

// The caller supplies the range ceiling and the type name for the message. Example: -5, or 300
// with maximum 255, fails with "invalid value: integer `...`, expected <type_name>".
Result<std::uint64_t> unsigned_integer(const json& value, std::string_view pointer,
                                       std::uint64_t maximum, std::string_view type_name) {
  // A parsed "-0" is a signed zero and reads as 0; values built in code may
  // hold non-negative numbers as signed integers too.
  if (!value.is_number_integer()) return type_error(value, type_name, pointer);
  // The value is read as signed only when it is stored signed, so a large unsigned value is never
  // cast down.
  const bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
  const std::uint64_t number = negative ? 0 : value.get<std::uint64_t>();
  if (negative || number > maximum) {
    return fail("invalid value: integer " + backticked(value.dump()) + ", expected " +
                    std::string(type_name),
                pointer);
  }
  return number;
}

// Objects standing for unit variants are refused, and any failure keeps the pointer of the value.
Result<std::size_t> variant(const json& value, std::span<const std::string_view> texts,
                            std::string_view pointer) {
  auto index = dunverra_core::enum_json::read_variant(
      value, texts, dunverra_core::enum_json::UnitObjects::Refused);
  if (!index) return fail(std::move(index.error().message), pointer);
  return *index;
}

Result<Record> Record::open(const json& value, std::string_view pointer, std::string_view what,
                            std::initializer_list<std::string_view> keys) {
  // The type is checked first. Duplicates are then looked up by this record's pointer, which must
  // match the pointer recorded during the parse.
  if (!value.is_object()) return type_error(value, what, pointer);
  if (active_duplicates != nullptr) {
    if (const auto repeated = active_duplicates->find(pointer);
        repeated != active_duplicates->end()) {
      return duplicate_field(*repeated);
    }
  }
  // The first unknown key fails. Example: with keys {a, b}, a key "c" gives "unknown field `c`,
  // expected one of `a`, `b`" at pointer + "/c".
  for (const auto& [key, member] : value.items()) {
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    std::string expected;
    for (const auto known : keys) {
      expected += expected.empty() ? "" : ", ";
      expected += backticked(known);
    }
    return fail("unknown field " + backticked(key) + ", expected one of " + expected,
                child(pointer, key));
  }
  return Record(value, std::string(pointer));
}

// Returns null when the key is absent.
const json* Record::find(std::string_view key) const {
  const auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

}  // namespace dunverra_cloud::json_read
