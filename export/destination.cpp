#include "export/destination.h"

#include "platform/dispatch.h"
#include "store/fileio.h"
#include "store/history.h"
#include "store/paths.h"

#include <glib.h>

#include <sys/stat.h>

namespace Destination {

namespace {

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool isMarkdown(const std::string& path) {
    const std::string name = FS::lastComponent(path);
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && g_ascii_strcasecmp(name.c_str() + dot + 1, "md") == 0;
}

}  // namespace

std::optional<std::string> openDocumentAt(const std::string& dest, const std::vector<std::string>& documents) {
    for (const std::string& doc : documents)
        if (Paths::same(dest, doc) || sameFile(dest, doc))
            return doc;
    return std::nullopt;
}

ExportEnd replace(const std::string& dest, std::string_view bytes) {
    if (isMarkdown(dest) && FS::isFile(dest)) {
        std::optional<std::string> old = FS::readFile(dest);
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
