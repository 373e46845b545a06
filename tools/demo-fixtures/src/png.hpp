// Small PNG pictures drawn from a seed, for placeholder media that are real
// images with real digests.
#pragma once

#include <cstdint>
#include <string>

namespace dunverra_standin::png {

// An RGB picture of `width` x `height`: a diagonal gradient between two
// colours taken from `seed`, with a soft disc in the middle.
std::string picture(std::uint32_t width, std::uint32_t height, std::uint64_t seed);

}  // namespace dunverra_standin::png
