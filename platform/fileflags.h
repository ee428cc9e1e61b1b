// File flags the store asks about: whether a file is locked against change
// (the immutable flag, FS_IMMUTABLE_FL). Tests install a probe of their own,
// since only a privileged process may set the real flag.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform::fileflags {

// Whether the file is immutable; nothing when the flags cannot be read.
std::optional<bool> isImmutable(const std::string& path);

using ImmutableProbe = std::function<std::optional<bool>(const std::string& path)>;
// An empty probe restores the real answer.
void setImmutableProbeForTesting(ImmutableProbe probe);

}  // namespace platform::fileflags
