// Reading documents for the page, file stamps and bookmarks.

#include "platform/bookmark.h"
#include "platform/cloud.h"
#include "platform/fileflags.h"
#include "platform/gobject_ptr.h"
#include "platform/lang.h"
#include "store/docio.h"
#include "store/fileio.h"
#include "store/metadir.h"
#include "store/paths.h"
#include "store/tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

namespace DocIO {

namespace {

nlohmann::json failure(std::string detail) {
    return {{"error", platform::tr("can't read this file", "无法读取此文件")}, {"detail", std::move(detail)}};
}

// The display name is valid UTF-8 even when the file name is not, which JSON text requires. The
// GLib strings are copied before their owners free them.
nlohmann::json tooLarge(const std::string& path, std::uint64_t size) {
    platform::GCharPtr shown(g_format_size(size));
    platform::GCharPtr limit(g_format_size(kMaxDocumentBytes));
    platform::GCharPtr name(g_filename_display_basename(path.c_str()));
    const std::string n = name.get(), s = shown.get(), l = limit.get();
    return {{"error", platform::tr("too large to open", "文件太大，无法打开")},
            {"detail", platform::tr("“" + n + "” is " + s + "; noravi opens documents of up to " + l +
                                        " for editing. It was not opened.",
                                    "“" + n + "” 有 " + s + "；noravi 只打开不超过 " + l +
                                        " 的文稿进行编辑。此文件没有打开。")},
            {"tooLarge", true},
            {"size", size},
            {"stamp", stampValue(stamp(path))}};
}

std::string noPermissionDetail() {
    return platform::tr("no permission to read it, or the disk didn't answer.", "你没有读取权限，或磁盘未能响应。");
}

}  // namespace

std::optional<std::string> readAccessor(const std::string& path) {
    return FS::readFile(path);
}

std::optional<std::string> readCoordinated(const std::string& path, std::uint64_t maxBytes) {
    std::optional<std::string> slot;
    // slot is filled while the read lock is held and outlives it; it stays empty when readFile
    // gives nothing.
    coordinateReading(path, [&](const std::string& p) { slot = FS::readFile(p, maxBytes); });
    return slot;
}

bool needsDownload(const std::string& path) {
    auto& cloud = platform::cloud::provider();
    return cloud.isUbiquitous(path) && cloud.isNotDownloaded(path);
}

void startDownload(const std::string& path) {
    platform::cloud::provider().startDownload(path);
}

std::optional<nlohmann::json> stamp(const std::string& path) {
    // The link is resolved first, so lstat describes the file a save would replace and not the
    // link.
    const std::string t = writeTarget(path);
    struct stat st;
    if (::lstat(t.c_str(), &st) != 0)
        return std::nullopt;
    double m = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return nlohmann::json{{"m", m}, {"s", static_cast<int64_t>(st.st_size)}};
}

double stampMTime(const std::string& path) {
    std::optional<nlohmann::json> s = stamp(path);
    // An unreadable file gives 0, the same as a file dated at the start of 1970, so callers cannot
    // tell the two apart.
    if (!s)
        return 0;
    auto m = s->find("m");
    return m != s->end() && m->is_number() ? m->get<double>() : 0;
}

bool stampsEqual(const std::optional<nlohmann::json>& a, const std::optional<nlohmann::json>& b) {
    // stampValue turns an absent stamp into null, so both forms have to count as the same here.
    const bool aAbsent = !a || a->is_null();
    const bool bAbsent = !b || b->is_null();
    if (aAbsent)
        return bAbsent;
    if (bAbsent)
        return false;
    // A stamp that is no object, or whose time is missing, not a number or not finite, counts as
    // time 0, which keeps NaN out of the subtraction below.
    auto time = [](const nlohmann::json& s) {
        if (!s.is_object())
            return 0.0;
        auto m = s.find("m");
        double v = m != s.end() && m->is_number() ? m->get<double>() : 0.0;
        return std::isfinite(v) ? v : 0.0;
    };
    auto size = [](const nlohmann::json& s, int64_t missing) -> int64_t {
        if (!s.is_object())
            return missing;
        auto it = s.find("s");
        if (it == s.end() || !(it->is_number_integer()))
            return missing;
        // A larger unsigned value would turn negative when converted to int64_t and could match a
        // wrong size.
        if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            return missing;
        return it->get<int64_t>();
    };
    // A double holds present-day seconds to about a quarter of a microsecond, so exact equality
    // would be brittle. Times of 100.0001 and 100.0004 match; 100.000 and 100.001 do not.
    if (!(std::fabs(time(*a) - time(*b)) < 0.0005))
        return false;
    // The two defaults differ on purpose: when both stamps lack a usable size this compares -1
    // with -2, so they are unequal even if their times agree. A size stored as 10.0 is not an
    // integer and counts as lacking.
    return size(*a, -1) == size(*b, -2);
}

nlohmann::json stampValue(const std::optional<nlohmann::json>& s) {
    return s ? *s : nlohmann::json(nullptr);
}

std::optional<std::string> bookmarkBase64(const std::string& path) {
    std::optional<std::string> bytes = platform::bookmark::make(path);
    if (!bytes)
        return std::nullopt;
    return platform::bookmark::base64Encode(*bytes);
}

std::optional<std::string> resolveBookmarkBase64(std::string_view base64) {
    std::optional<std::string> bytes = platform::bookmark::base64DecodeStrict(base64);
    if (!bytes)
        return std::nullopt;
    return platform::bookmark::resolve(*bytes);
}

std::optional<std::string> movedDocument(const std::optional<std::string>& mark, const std::string& path) {
    if (!mark)
        return std::nullopt;
    std::optional<std::string> found = resolveBookmarkBase64(*mark);
    // Existence is tested first, so the later checks deal with a file that is there. A mark that
    // leads back to path itself means nothing moved and gives no result.
    if (!found || !FS::exists(*found) || Paths::isInTrash(*found) || Paths::same(*found, path) ||
        !FS::isMarkdownName(FS::lastComponent(*found)))
        return std::nullopt;
    return found;
}

// Runs its checks from the cheapest to the costliest and returns at the first that fails:
// existence, download state, permission, size, the read itself, then decoding. Failures after the
// existence check carry the current stamp, which is null when the attributes cannot be read.
nlohmann::json readForPage(const std::string& path) {
    if (!FS::exists(path)) {
        nlohmann::json reply = failure(platform::tr("it isn't there any more.", "文件已不存在。"));
        reply["missing"] = true;
        return reply;
    }
    // This has to come before the permission and size checks, which would otherwise judge a
    // placeholder. The reply carries no text, so the document must be asked for again later.
    if (needsDownload(path)) {
        startDownload(path);
        return {{"downloading", true}};
    }
    if (::access(path.c_str(), R_OK) != 0) {
        nlohmann::json reply = failure(noPermissionDetail());
        reply["stamp"] = stampValue(stamp(path));
        return reply;
    }
    // The size decides before anything is read; a file that grows past the
    // limit while it is read is refused all the same.
    if (std::uint64_t size = FS::fileSize(path).value_or(0); size > kMaxDocumentBytes)
        return tooLarge(path, size);
    std::optional<std::string> bytes = readCoordinated(path, kMaxDocumentBytes);
    if (!bytes) {
        // readCoordinated gives the same empty result for an oversized file and a failed read, so
        // the size is taken again to choose the right message.
        if (std::uint64_t size = FS::fileSize(path).value_or(0); size > kMaxDocumentBytes)
            return tooLarge(path, size);
        nlohmann::json reply = failure(noPermissionDetail());
        reply["stamp"] = stampValue(stamp(path));
        return reply;
    }
    std::optional<Text> text = decode(*bytes);
    // Frees the raw bytes before the reply is built, so a document near the limit is not held in
    // memory both raw and decoded for longer than needed.
    bytes.reset();
    if (!text) {
        nlohmann::json reply = failure(platform::tr("it isn't text noravi can read.", "这不是 noravi 可以读取的文本格式。"));
        reply["stamp"] = stampValue(stamp(path));
        return reply;
    }
    // The text is moved into the reply to avoid another large copy; the other fields of the
    // decoded document are untouched and still read below.
    nlohmann::json reply = {
        {"text", std::move(text->text)},
        {"mtime", FS::mtime(path)},
        {"stamp", stampValue(stamp(path))},
        {"eol", text->eol},
        {"bom", text->bom},
        {"enc", text->enc},
    };
    // The first reason that applies is the one reported: a locked GB18030 file says "encoding",
    // not "locked". A lock flag that cannot be read counts as not locked and leaves the decision
    // to the write permission test. With no reason found the key is left out, which marks the
    // document as writable.
    const std::string target = writeTarget(path);
    if (!text->utf8)
        reply["readonly"] = "encoding";
    else if (platform::fileflags::isImmutable(target).value_or(false))
        reply["readonly"] = "locked";
    else if (::access(target.c_str(), W_OK) != 0)
        reply["readonly"] = "permission";
    return reply;
}

}  // namespace DocIO
