// The page's popup menus: "menu" shows the entries at a point of the web view
// and answers the picked entry's id, or null.
#include "bridge/page_commands.h"
#include "bridge/page_request.h"
#include "window/doc_win.h"
#include "window/popup_menu.h"

void cmdMenu(DocWin& win, const PageRequest& r) {
    popUpMenu(win, menuEntries(r.member("items")), r.id, r.noReply, r.numberKey("x").value_or(0),
              r.numberKey("y").value_or(0));
}
