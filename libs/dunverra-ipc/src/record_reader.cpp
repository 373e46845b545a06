/*
 * Builds the ReadError values that read_record returns for a wrong array length, a missing
 * required field or a value that is neither object nor array, each located at the given pointer.
 */
#include "record_reader.hpp"

namespace dunverra_ipc::json {

ReadError wrong_length(std::size_t found, std::string_view record, std::size_t required,
                       std::size_t fields, const Pointer& at) {
  std::string expected = "struct " + std::string(record) + " with ";
  // A record with optional fields states a maximum. Three fields with one required give "with at
  // most 3 elements"; one field with one required gives "with 1 element".
  if (required != fields) expected += "at most ";
  expected += std::to_string(fields) + (fields == 1 ? " element" : " elements");
  return {at.to_string(), "invalid length " + std::to_string(found) + ", expected " + expected};
}

ReadError missing_field(std::string_view key, const Pointer& at) {
  return {at.to_string(), "missing field \"" + std::string(key) + "\""};
}

ReadError not_a_record(const nlohmann::json& found, std::string_view record, const Pointer& at) {
  return wrong_type(found, "struct " + std::string(record), at);
}

}  // namespace dunverra_ipc::json
