// The hidden metadata folder of a folder of documents, a document's project
// root, and the small JSON files the folder services keep.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace FS {

// ".noravi", or ".orvan" for a folder that has only that older folder.
// Decided from the disk at every call; nothing is created.
std::string metaDirName(std::string_view root);

// The folder whose metadata folder serves the document at path (normalised):
// the writing folder when the path lies inside it, else the nearest ancestor
// (never the path itself, never "/") holding a metadata folder; else nothing.
std::optional<std::string> projectRoot(std::string_view path);

// Modification time of the item at path itself (a final symbolic link is not
// followed) in seconds since 1970 with fractions; 0 when it cannot be read.
double mtime(const std::string& path);

// The bytes FS::writeJSONIfChanged writes for a value: sorted keys, compact,
// "/" escaped as "\/", integers kept as integers. Nothing when the value
// holds a number that is not finite. Invalid UTF-8 in strings is replaced.
std::optional<std::string> jsonBytes(const nlohmann::json& value);

// Writes the value's bytes to path atomically, creating missing parent
// folders, unless the file already holds exactly these bytes (then it is not
// touched and its modification time stays). True on success and when nothing
// needed writing.
bool writeJSONIfChanged(const nlohmann::json& value, const std::string& path);

// Strict reading: the parsed file, or nothing when it cannot be read or is not
// JSON. Never throws.
std::optional<nlohmann::json> readJSON(const std::string& path);

// The file's JSON object, or an empty object for anything else (missing,
// unreadable, malformed, or another JSON type).
nlohmann::json readJSONObject(const std::string& path);

// Parses text strictly; nothing when it is not JSON or nests too deeply
// (platform::parseJSONText). Never throws.
std::optional<nlohmann::json> parseJSON(std::string_view text);

}  // namespace FS
