/*
 * Formats a ManifestError as its code text, then ` at "<path>": `, then the message, for both
 * strings and output streams.
 */
#include "dunverra/core/manifest/error.hpp"

namespace dunverra_core::manifest {

std::string to_string(const ManifestError& error) {
  std::string out(to_text(error.code));
  out += " at \"";
  out += error.path;
  out += "\": ";
  out += error.message;
  return out;
}

std::ostream& operator<<(std::ostream& out, const ManifestError& error) {
  return out << to_string(error);
}

}  // namespace dunverra_core::manifest
