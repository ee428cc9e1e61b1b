// Small read-only folder services: the excerpt the file list shows under a
// document's name, the "are these my own words" check, and a file's cloud
// sync state.
#pragma once

#include "store/dirwalk.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace FS {

// A plain-text excerpt of at most 240 user-perceived characters from the
// start of a document (front matter, title line, code blocks and Markdown
// marks left out); possibly empty. Cached per path and modification time for
// the life of the process; safe on many threads at once.
std::string preview(const std::string& path);

// The text cleaning of preview() on a document's first bytes (already
// decoded); for tests and benchmarks.
std::string previewOfText(std::string_view text);

struct TextSearchLimits {
    int maxFiles = 4000;
    std::uint64_t maxBytes = 96ull * 1024 * 1024;
    std::uint64_t maxFileSize = 4ull * 1024 * 1024;
    std::chrono::steady_clock::duration maxTime = std::chrono::milliseconds(1500);
};

// Whether text occurs literally (after "\r\n" and no-break-space clean-up of
// the needle) in one of the Markdown documents below folder. False for every
// failure and for every limit reached. Documents behind symbolic links count
// only where `links` allows them.
bool textInFolder(std::string_view text, const std::string& folder,
                  const TextSearchLimits& limits = {}, const LinkRule& links = {});

// {"state": "local" | "uploading" | "synced" | "error"} plus "error" with the
// service's message in the error state.
nlohmann::json cloudState(const std::string& path);

}  // namespace FS
