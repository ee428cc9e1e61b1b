// What the build fixes about updates: the feed's address and the release
// key built into the program.
#pragma once

namespace update {

const char* feedURL();
// Base64 of the raw Ed25519 public key; empty when the build has none.
const char* builtInReleaseKey();

}  // namespace update
