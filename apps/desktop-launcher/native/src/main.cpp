/*
 * Runs the launcher with its compiled-in start-up configuration.
 */
#include "dunverra/desktop/setup.hpp"

int main() {
  dunverra_desktop_launcher::run();
}
