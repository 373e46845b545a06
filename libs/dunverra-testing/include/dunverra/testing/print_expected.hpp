// Lets GoogleTest print tl::expected values in failure messages (the value or
// the error, through GoogleTest's own printers) instead of their raw bytes.
#pragma once

#include <gtest/gtest-printers.h>

#include <ostream>
#include <tl/expected.hpp>

namespace tl {

template <class T, class E>
void PrintTo(const expected<T, E>& result, std::ostream* out) {
  if (result) {
    if constexpr (std::is_void_v<T>) {
      *out << "(success)";
    } else {
      *out << "value " << ::testing::PrintToString(*result);
    }
  } else {
    *out << "error " << ::testing::PrintToString(result.error());
  }
}

template <class E>
void PrintTo(const unexpected<E>& error, std::ostream* out) {
  *out << "error " << ::testing::PrintToString(error.value());
}

}  // namespace tl
