// The named glyphs the page and the native menus share. The page asks for
// them by the names it was written with ("folder", "pin.fill", "door.open",
// ...); each name stands for a symbolic icon of the desktop's icon theme,
// except the two doors, which the program draws itself. A name with no
// fitting icon in the theme has no image: the page then shows a glyph of its
// own and a menu item shows none.
#pragma once

#include "platform/gobject_ptr.h"

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

// The icon-theme name a glyph name stands for, or nothing when the desktop
// has no fitting icon for it.
std::optional<std::string_view> symbolIconName(std::string_view name);

// The glyph as an icon for a menu item, or null when the current icon theme
// has no such icon. Main thread.
platform::GRef<GIcon> symbolIcon(std::string_view name);

// "data:image/png;base64,…": the glyph drawn black on transparent at `size`
// points and three pixels per point, or nothing when it has no image. Each
// name and size is drawn once per process; a name without an image is tried
// again on the next call. Safe on any thread once the main thread has asked
// for a glyph (the icon theme belongs to the display, which is made there).
std::optional<std::string> symbolDataURL(const std::string& name, double size);

// The cache key of a name and size: "pin@15.0" (the size in its shortest
// decimal form, always with a fraction part).
std::string symbolCacheKey(std::string_view name, double size);
