// Facts about the volume (file system) that holds a path.
//
// Whether names ignore letter case is asked of the file system itself: by its
// type, by the per-folder casefold flag of ext4/f2fs, and for unknown types by
// looking up the case-swapped name. Tests replace the answer with a probe of
// their own, so case-insensitive volumes can be exercised on any machine.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform::volume {

// Whether the volume holding `existingPath` (which must exist) tells letter
// case apart in names: true or false, or nothing when the volume gives no
// answer (the file system cannot be queried at all).
std::optional<bool> supportsCaseSensitiveNames(const std::string& existingPath);

// The answer the file system type (statfs's f_type) gives on its own: false
// for types that always ignore case, true for those that never do, nothing
// when the volume itself must be asked (per-folder casefolding, unknown
// types, and types whose answer depends on the server or mount options).
std::optional<bool> caseSensitivityOfType(unsigned long fsType);

using CaseProbe = std::function<std::optional<bool>(const std::string& existingPath)>;

// Installs a probe that answers instead of the file system; an empty probe
// restores the real answer. For tests.
void setCaseProbeForTesting(CaseProbe probe);

}  // namespace platform::volume
