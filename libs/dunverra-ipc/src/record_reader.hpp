// Reading a request record from a JSON value by a table of its fields: an
// object by key (extra keys skipped whole), an array by position.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "dunverra/ipc/json.hpp"

namespace dunverra_ipc::json {

using FieldResult = tl::expected<void, ReadError>;

template <class Record>
struct FieldRule {
  std::string_view key;
  bool required;
  FieldResult (*read)(Record& record, const nlohmann::json& value, const Pointer& at);
};

template <class T>
FieldResult assign(T& field, ReadResult<T> read) {
  if (!read) return tl::unexpected(std::move(read.error()));
  field = std::move(*read);
  return {};
}

// A patch field: null leaves it absent, any other value is read by `read`.
template <class T, class Read>
FieldResult assign_unless_null(std::optional<T>& field, const nlohmann::json& value,
                               const Pointer& at, Read read) {
  if (value.is_null()) return {};
  auto result = read(value, at);
  if (!result) return tl::unexpected(std::move(result.error()));
  field = std::move(*result);
  return {};
}

ReadError wrong_length(std::size_t found, std::string_view record, std::size_t required,
                       std::size_t fields, const Pointer& at);
ReadError missing_field(std::string_view key, const Pointer& at);
ReadError not_a_record(const nlohmann::json& found, std::string_view record, const Pointer& at);

// Required fields come first in the table, so that an array names them first.
template <class Record, std::size_t N>
ReadResult<Record> read_record(const nlohmann::json& value, const Pointer& at,
                               std::string_view record_name,
                               const std::array<FieldRule<Record>, N>& fields) {
  Record record{};
  std::array<bool, N> seen{};
  std::size_t required = 0;
  for (const auto& field : fields) required += field.required ? 1 : 0;

  if (value.is_object()) {
    for (auto member = value.begin(); member != value.end(); ++member) {
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].key != member.key()) continue;
        if (auto read = fields[i].read(record, member.value(), at / member.key()); !read) {
          return tl::unexpected(std::move(read.error()));
        }
        seen[i] = true;
        break;
      }
    }
  } else if (value.is_array()) {
    if (value.size() < required || value.size() > N) {
      return tl::unexpected(wrong_length(value.size(), record_name, required, N, at));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = fields[i].read(record, value[i], at / i); !read) {
        return tl::unexpected(std::move(read.error()));
      }
      seen[i] = true;
    }
  } else {
    return tl::unexpected(not_a_record(value, record_name, at));
  }

  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen[i]) return tl::unexpected(missing_field(fields[i].key, at));
  }
  return record;
}

}  // namespace dunverra_ipc::json
