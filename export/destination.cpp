/*
 * Guards an export's destination in two steps: a lookup tells whether the path is one of the given
 * documents, and the write keeps an existing Markdown file in its history before replacing it. The
 * write does not do the lookup itself, so callers do it first.
 */
#include "export/destination.h"

#include "platform/dispatch.h"
#include "store/fileio.h"
#include "store/history.h"
#include "store/paths.h"
#include "store/tree.h"

#include <sys/stat.h>

namespace Destination {

namespace {

// Device and inode together identify a file, which also catches hard links; a path that stat fails
// on matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::optional<std::string> openDocumentAt(const std::string& dest, const std::vector<std::string>& documents) {
    for (const std::string& doc : documents)
        if (Paths::same(dest, doc) || sameFile(dest, doc))
            return doc;
    return std::nullopt;
}

ExportEnd replace(const std::string& dest, std::string_view bytes) {
    // A document by the store's one rule (".md" and ".markdown", any case),
    // as the sidebar lists it.
    if (FS::isMarkdownName(FS::lastComponent(dest)) && FS::isFile(dest)) {
        std::optional<std::string> old = FS::readFile(dest);
        // Stays false when the file could not be read, so a document whose text is unknown is not
        // replaced.
        bool kept = false;
        if (old)
            FS::historyQueue().sync([&] { kept = DocIO::snapshotForced(dest, *old); });
        if (!kept)
            return ExportEnd::NotKept;
    }
    const int error = FS::writeAtomic(dest, bytes);
    return error == 0 ? ExportEnd(ExportEnd::Written) : ExportEnd(ExportEnd::NotWritten, error);
}

}  // namespace Destination
