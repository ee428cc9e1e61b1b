// Files dropped on a document window from another program: pictures are
// copied into the document's "assets" at the drop point, as Insert Image
// copies a chosen one, and Markdown documents open. The web view would take
// them for text, their paths: that is what becomes of a drop that holds
// neither. Drags that start in the page itself stay the web view's.
#pragma once

#include <string>
#include <vector>

class DocWin;

struct DroppedFiles {
    std::vector<std::string> pictures;
    std::vector<std::string> documents;
    bool empty() const { return pictures.empty() && documents.empty(); }
};

// Sorts dropped local files by what becomes of them, each kind in the order
// given; other files are left out.
DroppedFiles sortDropped(const std::vector<std::string>& files);

// Makes the window take dropped files.
void attachFileDrop(DocWin& win);
