// The generic page command that menu items carry.
#include "app/shell.h"
#include "window/doc_win.h"
#include "window/js_encode.h"

#include <array>
#include <string_view>

namespace {

// Commands that open something in the window (a new draft, a finder, a
// search field): the window comes to the front for them.
constexpr std::array<std::string_view, 5> kFrontCommands = {"new", "quickopen", "gsearch", "find", "replace"};

bool isFrontCommand(std::string_view command) {
    for (auto c : kFrontCommands)
        if (c == command)
            return true;
    return false;
}

}  // namespace

void Shell::menuCommand(const std::string& command) {
    DocWin* d = currentDocWin();
    if (!d) {
        if (command == "new")
            newWindow();
        return;
    }
    auto keep = d->shared_from_this();
    if (isFrontCommand(command))
        bringToFront(*d);
    // Menu choices are user actions: they go to the page whether or not it
    // has reported ready.
    d->call("void oq.menu(" + jsString(command) + ")");
}
