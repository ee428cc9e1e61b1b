// The welcome document a first run puts into an empty writing folder, and the
// display form of a folder path that it (and the settings) use.
#pragma once

#include <optional>
#include <string>

// A folder path as a person reads it: "iCloud Drive › noravi",
// "Documents › noravi", the data folder's fixed name, or the path itself.
std::string friendlyFolderPath(const std::string& path);

// Where the documents are kept and how to keep them elsewhere.
std::string storageNote(const std::string& path);

// The whole document for a writing folder, in the interface language.
std::string welcomeText(const std::string& folder);

// "Welcome to noravi.md" or "欢迎使用 noravi.md".
std::string welcomeFileName();

// Writes the welcome document into the folder unless a ".md" item already
// lies below it (hidden items and hidden folders do not count; links are not
// followed). The written path, or nothing when Markdown exists or the write
// failed.
std::optional<std::string> writeWelcomeDocument(const std::string& folder);
