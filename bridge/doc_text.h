// The document's text on its way between the page and the window: a large
// one read in pieces, and the changes a save carries instead of the whole.
#pragma once

#include "bridge/doc_save.h"
#include "store/saved_text.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The changes of a "write" request ("changes": [from, to, insert, ...] with
// "rev", "from" and "length"), or nothing when it has none or they are
// malformed.
std::optional<SaveJob::Changes> changesOfRequest(const nlohmann::json& body);

// Keeps the text of a "read" answer of the document at `path`, when the
// page may edit it, as the one its next save changes, and names it in the
// answer ("rev"). A text of more than kTextPieceBytes then leaves the answer
// ("pieces": its size in bytes): the page asks for it piece by piece
// ("readPart"), so that no script the size of the document is built, sent
// and parsed at once.
void keepReadText(DocIO::SavedText& saved, const std::string& path, nlohmann::json& read);
inline constexpr std::size_t kTextPieceBytes = 4'000'000;

// Names in a "read" answer of the document at `path` ("rescue": {"copy"})
// its rescue copy when that holds text the file does not (a save failed,
// and the program ended before another went through): the page offers it,
// and never takes it by itself.
void noteNewerRescueCopy(const std::string& path, nlohmann::json& read);

// The "readPart" answer: {"text", "next"} with the piece of the kept text of
// revision `rev` that starts at byte `at`, at most kTextPieceBytes and never
// ending inside a character; "next" is where the next piece starts, null
// after the last. {"error"} when that text is no longer kept or `at` is not
// the start of a character.
nlohmann::json readPart(const DocIO::SavedText& saved, std::uint64_t rev, std::uint64_t at);
