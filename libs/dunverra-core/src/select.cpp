#include "dunverra/core/select.hpp"

#include "dunverra/core/hash.hpp"

namespace dunverra_core::select {

std::uint8_t rollout_bucket(std::string_view subject, std::string_view product_id,
                            std::string_view version) {
  // The zero bytes keep different splits of the same characters apart.
  static constexpr std::string_view kSeparator("\0", 1);
  hash::Sha256Stream stream;
  for (std::string_view field : {subject, product_id, version}) {
    stream.update(field);
    stream.update(kSeparator);
  }
  const hash::Sha256Digest digest = std::move(stream).finish();
  const auto& bytes = digest.bytes();
  return static_cast<std::uint8_t>((bytes[0] << 8 | bytes[1]) % 100);
}

}  // namespace dunverra_core::select
