// What a document's history keeps of the page's saves. A snapshot at every
// save would copy a large document at every pause in typing; a throttled
// one alone loses the text a run of typing ended with whenever the next
// save comes before the throttle's time is up. Instead, a run of saves of a
// document begins by keeping what the disk held (a version no snapshot may
// hold yet: a run of the program that was killed, another program), and
// ends, once the throttle's time has passed since it began, by keeping what
// the disk holds then. So the text as it stood before any later edit is a
// version, and typing that goes on makes one a throttle period.
#pragma once

#include <string>

namespace SaveHistory {

// Before a save of the page writes the document at path: begins a run of
// saves unless one is under way. Runs on the save queue (it waits for the
// history queue).
void beforeWrite(const std::string& path);

}  // namespace SaveHistory
