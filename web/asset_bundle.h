// The editor page and its assets, packed into the program at build time and
// unpacked once, on first use, into a read-only dictionary from entry name
// ("index.html", "katex/katex.min.css", ...) to bytes.
#pragma once

#include "web/asset_codec.h"

#include <optional>
#include <string>
#include <string_view>

namespace AssetBundle {

// The bytes of an entry; every leading "/" of the name is dropped first,
// the rest compares exactly. The bytes live as long as the process.
std::optional<std::string_view> data(std::string_view name);
// Whether the bundle holds any entry; the window loads the page from disk
// when it does not (a build without a packed page).
bool hasAnyEntry();
// Unpacks the bundle compiled into the program (empty when it cannot be
// unpacked). Called once by the lazy global behind data().
Entries load();

// Lookup in a given dictionary, with the same leading-"/" rule as data().
std::optional<std::string_view> find(const Entries& entries, std::string_view name);

// Content-Type for a file extension (compared lowercased).
std::string_view assetMimeType(std::string_view extension);

// Test processes only: serves `entries` in place of the packed page from now
// on (data() and hasAnyEntry() see them). Bytes handed out earlier stay
// valid. Call on the main thread before the views that use it load.
void serveForTesting(Entries entries);

}  // namespace AssetBundle
