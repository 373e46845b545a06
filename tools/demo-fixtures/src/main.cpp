// dunverra-demo-fixtures: writes the demo catalog as a fixtures folder of the
// cloud stand-in (`dunverra-cloud-standin --fixtures OUT`), for a local run
// of the launcher on the demo data with images and installable packages.
//
//   dunverra-demo-fixtures --data DEMO_DATA_DIR --out OUT
//                          [--account-id UUID] [--email ADDRESS]
//                          [--package-bytes N]
//
// The account must be the one the sign-in stand-in grants, so that the
// library it serves belongs to the signed-in customer. Each disk image is
// made about N bytes large (default: as small as its bundles). The dates are
// moved to the day of the run.
#include <iostream>
#include <optional>

#include "dunverra/standin/demo_fixtures.hpp"
#include "dunverra/testing/standin_program.hpp"

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> data;
  std::optional<std::filesystem::path> out;
  dunverra_standin::demo_fixtures::Customer customer{"6f1c1e2a-3b4d-4c5e-8f60-718293a4b5c6",
                                                     "cliente@example.com"};
  dunverra_standin::demo_fixtures::Options options;
  const bool read = dunverra_testing::read_options(
      argc, argv,
      {{"--data", [&](const std::string& v) { data = v; }},
       {"--out", [&](const std::string& v) { out = v; }},
       {"--account-id", [&](const std::string& v) { customer.account_id = v; }},
       {"--email", [&](const std::string& v) { customer.email = v; }},
       {"--package-bytes", [&](const std::string& v) { options.package_bytes = std::stoull(v); }}});
  if (!read || !data || !out) {
    std::cerr << "usage: dunverra-demo-fixtures --data DIR --out DIR [--account-id ID] [--email E]"
                 " [--package-bytes N]\n";
    return 2;
  }
  const auto written = dunverra_standin::demo_fixtures::write(*data, *out, customer, options);
  if (!written) {
    std::cerr << "dunverra-demo-fixtures: " << written.error() << "\n";
    return 1;
  }
  return 0;
}
