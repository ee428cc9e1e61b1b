// The error domain our URL-scheme handlers fail requests with. The codes are
// the usual URL-loading codes, so a failed load reads the same everywhere.
#pragma once

#include <glib.h>

namespace UrlError {

GQuark domain();

inline constexpr int BadURL = -1000;
inline constexpr int FileDoesNotExist = -1100;
inline constexpr int NoPermissionsToReadFile = -1102;

}  // namespace UrlError
