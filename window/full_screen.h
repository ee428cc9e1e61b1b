// The page's full-screen notices.
#pragma once

#include <array>
#include <string>

// "oq.setFull(true)", or "oq.setFull(false, [x,y], h)" with the window-button
// position and the tab-bar height. Numbers are written the same in every
// locale; the height always carries a fractional part ("0.0", "28.5").
std::string setFullScript(bool full, const std::array<double, 2>& lights, double tabBarHeight);
