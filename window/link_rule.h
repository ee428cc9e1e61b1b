// What a folder walk run for a window may read behind symbolic links.
//
// Search, the file finder and the own-words test walk the window's folder on
// a worker. A link in that folder can lead anywhere; the walk reads what it
// leads to only when the window could read that place itself.
#pragma once

#include "store/dirwalk.h"

class DocWin;

// The window's read rule as it stands now, for use on any thread: the
// window's places are copied, so grants made later do not count.
FS::LinkRule linkRuleOf(const DocWin& win);
