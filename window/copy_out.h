// Copy and cut through the page: the page says what its selection is (plain
// text, HTML, whether the copy is the writer's own, extra data), and the
// native side writes the clipboard with local pictures inlined. Keyboard copy
// stays in the page; this is the road of the native Copy and Cut commands
// (menus, context menu, the page's "editAction").
#pragma once

#include <nlohmann/json.hpp>

#include <functional>

class DocWin;

namespace WebViewCopy {

// Asks the page "oq.copyOut(false)" (copy) or "oq.copyOut(true)" (cut; the
// page removes its selection itself) without waiting for "ready", and waits
// for its answer, which may come later (a copy asked for before the page's
// renderer is in waits for the HTML). When the page answers {text, html?,
// own?, ext?} the clipboard gets it; any other answer falls back to WebKit's
// own copy or cut of the selection. done runs afterwards; when the window
// closed meanwhile nothing is written and done does not run.
void copyOut(DocWin& win, bool cut, std::function<void(DocWin&)> done = {});

// Writes one page answer to the clipboard. False when it is not of the shape
// above (nothing written then).
bool writeCopy(DocWin& win, const nlohmann::json& value);

}  // namespace WebViewCopy
