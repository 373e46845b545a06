// Enumerations that are written as fixed texts: each declares its texts once,
// in declaration order, and gets the text of a value, the value of a text and
// its JSON writer from that one table.
//
//   enum class Access { paid, free };
//   template <> struct EnumTexts<Access> {
//     static constexpr std::array<std::string_view, 2> values{"paid", "free"};
//   };
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace dunverra_core {

// Specialised for every enumeration with texts; its variants are 0 to N-1.
template <class E>
struct EnumTexts;

template <class E>
concept TextEnum = std::is_enum_v<E> && requires {
  EnumTexts<E>::values;
};

template <TextEnum E>
constexpr std::string_view to_text(E value) {
  return EnumTexts<E>::values[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match; nothing for any other text.
template <TextEnum E>
constexpr std::optional<E> parse_text(std::string_view text) {
  const auto& values = EnumTexts<E>::values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace dunverra_core

// JSON writer: such an enumeration is written as its text. There is
// deliberately no reader here; readers decide how an unknown text fails.
namespace nlohmann {
template <dunverra_core::TextEnum E>
struct adl_serializer<E, void> {
  template <class Json>
  static void to_json(Json& json, E value) {
    json = std::string(dunverra_core::to_text(value));
  }
};
}  // namespace nlohmann
