// dunverra-standin-browser: the stand-in browser as a program, to be found
// as the system's opener ("xdg-open" on the PATH) by a launcher run in tests:
// it visits the sign-in address it is given, follows the site's redirect to
// the launcher's loopback listener and ends.
//
//   dunverra-standin-browser URL
//
// Exit status 0 when the listener answered with a page, 1 otherwise.
#include <iostream>

#include "dunverra/standin/browser.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dunverra-standin-browser URL\n";
    return 2;
  }
  dunverra_standin::browser::StandinBrowser browser;
  if (!browser.open_url(argv[1])) return 1;
  const auto pages = browser.pages();
  return !pages.empty() && !pages.front().empty() ? 0 : 1;
}
