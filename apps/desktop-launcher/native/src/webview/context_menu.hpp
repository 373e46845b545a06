// The window's context menu. The page is the application, not a site: there
// is nowhere to go back to and nothing to reload, so a right click offers only
// what edits or copies text, and nothing at all elsewhere.
#pragma once

#include <webkit2/webkit2.h>

namespace dunverra_desktop_launcher::webview {

// Whether the menu keeps an item that runs this action.
bool keeps_context_menu_action(WebKitContextMenuAction action);

// Removes every item the menu does not keep, and the separators left at
// either end or next to one another; true when anything is left to show.
bool trim_context_menu(WebKitContextMenu* menu);

}  // namespace dunverra_desktop_launcher::webview
