// The document's text on its way between the page and the window: a large
// one read in pieces, and the changes a save carries instead of the whole.
#pragma once

#include "bridge/doc_save.h"
#include "store/saved_text.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

// The changes of a "write" request ("changes": [from, to, insert, ...] with
// "rev", "from" and "length"), or nothing when it has none or they are
// malformed.
std::optional<SaveJob::Changes> changesOfRequest(const nlohmann::json& body);

// Keeps the text of a "read" answer of a document the page may edit as the
// one its next save changes, and names it in the answer ("rev"). A text of
// more than kTextPieceBytes then leaves the answer ("pieces": its size in
// bytes): the page asks for it piece by piece ("readPart"), so that no
// script the size of the document is built, sent and parsed at once.
void keepReadText(DocIO::SavedText& saved, nlohmann::json& read);
inline constexpr std::size_t kTextPieceBytes = 4'000'000;

// The "readPart" answer: {"text", "next"} with the piece of the kept text of
// revision `rev` that starts at byte `at`, at most kTextPieceBytes and never
// ending inside a character; "next" is where the next piece starts, null
// after the last. {"error"} when that text is no longer kept or `at` is not
// the start of a character.
nlohmann::json readPart(const DocIO::SavedText& saved, std::uint64_t rev, std::uint64_t at);
