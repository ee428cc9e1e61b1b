// "Save as": the page's text written to a new file the user picks in a save
// panel. The panel starts in the writing folder and offers the document's
// own name; the new file is granted to the pages so they may open it.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

class AppDelegate;

// The name the panel offers: the last component of the body's "path" when it
// is a string, else "Untitled.md".
std::string saveAsName(const nlohmann::json& body);

// Writes bytes to path atomically and grants the file. {"path"} or {"error"}.
nlohmann::json writeSaveAs(AppDelegate& app, const std::string& path, std::string_view bytes);
