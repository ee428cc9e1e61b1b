// The saved session: the documents of every window tab group, with each tab's
// folder, caret and scroll, each group's selected tab and its frame. Stored
// under "session" in the user defaults as
//   [{"selected": Int, "tabs": [{"path", "folder", "sel": Int, "scroll": Float}],
//     "frame": "{{x, y}, {w, h}}"}]
// This file holds the format and the decisions that need no window.
#pragma once

#include "window/frame.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Session {

struct Tab {
    std::string path;
    std::string folder;
    long long sel = 0;
    double scroll = 0;
};

struct Group {
    std::vector<Tab> tabs;
    long long selected = 0;
    std::optional<Rect> frame;
};

// The stored array. Groups without tabs are left out; nothing (an empty
// optional) when no group is left, so the caller keeps the stored value.
std::optional<nlohmann::json> encode(const std::vector<Group>& groups);

// The stored value as a list of entries: nothing when it is not an array or
// any element is not an object.
std::optional<std::vector<nlohmann::json>> entries(const std::optional<nlohmann::json>& stored);

// One entry as the launch restores it: the tabs whose document still exists,
// in stored order, and the one to bring to the front.
struct Plan {
    std::optional<Rect> savedFrame;
    std::vector<Tab> tabs;
    // Index into tabs of the tab to show; -1: the first restored tab.
    int show = -1;
};

// Nothing when the entry has no usable "tabs" (then nothing is logged for it).
// `home` is the folder of a tab without a stored folder.
std::optional<Plan> plan(const nlohmann::json& entry, const std::string& home);

// The stack of closed documents behind Reopen Closed File: the path moves to
// the top, without duplicates.
void rememberClosed(std::vector<std::string>& closed, const std::string& path);

}  // namespace Session
