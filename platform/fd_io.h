// Writing to file descriptors without losing bytes to short writes.
#pragma once

#include <string_view>

namespace platform {

// Writes all of bytes to fd, going on after short writes and interruptions.
// Answers 0 or an errno.
int writeAll(int fd, std::string_view bytes);

}  // namespace platform
