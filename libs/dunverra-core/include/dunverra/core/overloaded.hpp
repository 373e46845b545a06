#pragma once

namespace dunverra_core {

// One visitor made of several lambdas, for std::visit over a variant.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace dunverra_core
