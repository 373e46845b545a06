/*
 * Trims WebKit context menus to text-editing and spelling actions. trim_context_menu first walks
 * the menu's item list to decide what goes, then removes those items, keeping a separator only
 * between two kept items. Its result tells whether anything is left to show.
 */
#include "webview/context_menu.hpp"

#include <vector>

namespace dunverra_desktop_launcher::webview {

bool keeps_context_menu_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

bool trim_context_menu(WebKitContextMenu* menu) {
  // The list belongs to the menu and changes as items go: decide first.
  std::vector<WebKitContextMenuItem*> dropped;
  // Example: Back, sep, Copy, sep, sep, Paste, sep leaves Copy, sep, Paste. The first separator
  // comes before any kept item, the second of the pair is dropped while one waits, and the last
  // never meets a kept item.
  WebKitContextMenuItem* separator = nullptr;  // waiting for a kept item after it
  bool kept_any = false;
  for (GList* at = webkit_context_menu_get_items(menu); at != nullptr; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (separator != nullptr || !kept_any) {
        dropped.push_back(item);
      } else {
        separator = item;
      }
    } else if (keeps_context_menu_action(webkit_context_menu_item_get_stock_action(item))) {
      kept_any = true;
      separator = nullptr;
    } else {
      dropped.push_back(item);
    }
  }
  // A separator still waiting here has no kept item after it.
  if (separator != nullptr) dropped.push_back(separator);
  for (auto* item : dropped) webkit_context_menu_remove(menu, item);
  return kept_any;
}

}  // namespace dunverra_desktop_launcher::webview
