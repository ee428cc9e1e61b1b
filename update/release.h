// What the build fixes about updates: the feed's address, this release's
// build number (the one its install folder's manifest names) and the release
// key built into the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace update {

std::string feedURL();
std::int64_t buildNumber();
// Base64 of the raw Ed25519 public key; empty when the build has none.
const char* builtInReleaseKey();

// Points the updater at another feed, reached through a certificate issued
// by the authorities in caFile instead of the system's. Only the programs
// the tests build call it.
void useFeedForTesting(std::string feed, std::string caFile);
// The authorities set by useFeedForTesting, if any.
std::optional<std::string> feedCAFileForTesting();

}  // namespace update
