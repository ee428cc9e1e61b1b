#include "store/filecmds.h"

#include "platform/lang.h"
#include "platform/rename.h"
#include "store/fileio.h"
#include "store/history.h"
#include "store/move.h"
#include "store/paths.h"
#include "store/unicode.h"

#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace FS {
namespace {

bool lexists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Whether two paths in one folder name one directory entry: the same file
// (device and inode) under names that differ at most in letter case. A hard
// link under another name is the same file but a different entry.
bool sameEntry(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (lstat(a.c_str(), &sa) != 0 || lstat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
           lowerRoot(lastComponent(a)) == lowerRoot(lastComponent(b));
}

struct NameParts {
    std::string stem;
    std::string ext;  // without the dot; empty when there is none
};

// The extension is the text after the last "."; a name whose only "." is its
// first character, or that ends in ".", has none.
NameParts splitName(const std::string& name) {
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string withExt(const std::string& base, const std::string& ext) {
    return ext.empty() ? base : base + "." + ext;
}

std::string join(const std::string& dir, const std::string& name) {
    return dir + "/" + name;
}

bool isBlank(UChar32 c, bool newlines) {
    if (c == '\t' || u_charType(c) == U_SPACE_SEPARATOR)
        return true;
    if (!newlines)
        return false;
    int8_t type = u_charType(c);
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || type == U_LINE_SEPARATOR ||
           type == U_PARAGRAPH_SEPARATOR;
}

// Trims blanks at both ends: spaces and tabs, and with `newlines` also line
// and paragraph breaks. The text must be valid UTF-8.
std::string trim(const std::string& s, bool newlines) {
    if (newlines)
        return trimWhere(s, [](char32_t c) { return isBlank(static_cast<UChar32>(c), true); });
    return trimWhere(s, [](char32_t c) { return isBlank(static_cast<UChar32>(c), false); });
}

std::string replaceAll(std::string s, const std::string& chars, char with) {
    for (char& c : s) {
        if (chars.find(c) != std::string::npos)
            c = with;
    }
    return s;
}

// Text that can be a file name at all: UTF-8 without NUL bytes (a NUL would
// silently cut the name short).
bool isNameText(const std::string& s) {
    return s.find('\0') == std::string::npos && isValidUTF8(s);
}

// Creates items under the names of `candidate` (n = 1, 2, ...) until one is
// created: `create` answers 0, EEXIST for a taken name (try the next), or
// another errno (give up).
std::optional<std::string> createFirstFree(const std::function<std::string(int)>& candidate,
                                           const std::function<int(const std::string&)>& create) {
    for (int n = 1; n < 1'000'000; ++n) {
        std::string path = candidate(n);
        if (lexists(path))
            continue;
        int err = create(path);
        if (err == 0)
            return path;
        if (err != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

std::string numbered(const std::string& dir, const std::string& base, const std::string& ext, int n) {
    return join(dir, withExt(n > 1 ? base + " " + std::to_string(n) : base, ext));
}

// A rename that changes only the letter case of a name, on a volume that
// ignores case: through a temporary name, because the volume takes the new
// name for the existing item.
int renameCaseOnly(const std::string& from, const std::string& to) {
    const std::string dir = parentPath(from);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        g_snprintf(suffix, sizeof suffix, "%08x", g_random_int());
        std::string temp = join(dir, ".noravi-rename-" + std::string(suffix));
        int err = platform::renameNoReplace(from, temp);
        if (err == EEXIST)
            continue;
        if (err != 0)
            return err;
        err = platform::renameNoReplace(temp, to);
        if (err != 0)
            platform::renameNoReplace(temp, from);
        return err;
    }
    return EEXIST;
}

// Moves without replacing anything; a target that is the item itself under
// another letter case changes the case of its name.
int moveItem(const std::string& from, const std::string& to) {
    if (from != to && sameEntry(from, to))
        return renameCaseOnly(from, to);
    return moveNoReplace(from, to).error;
}

std::string describe(int err) {
    switch (err) {
    case EEXIST:
    case ENOTEMPTY:
        return platform::tr("an item with that name already exists", "已有同名的项目");
    case ENOENT:
        return platform::tr("the item no longer exists", "该项目已不存在");
    case EACCES:
    case EPERM:
        return platform::tr("permission denied", "没有权限");
    case EROFS:
        return platform::tr("the disk is read-only", "磁盘是只读的");
    case ENAMETOOLONG:
        return platform::tr("the name is too long", "名称太长");
    case ENOSPC:
    case EDQUOT:
        return platform::tr("the disk is full", "磁盘已满");
    case EBUSY:
        return platform::tr("the item is in use", "该项目正在使用中");
    case EINVAL:
        return platform::tr("that name can't be used here", "此处不能使用该名称");
    default:
        return g_strerror(err);
    }
}

std::string renameError(const std::string& reason) {
    return platform::tr("couldn't rename: ", "无法重命名：") + reason;
}

}  // namespace

std::string uniquePath(const std::string& dir, const std::string& base, const std::string& ext) {
    for (int n = 1;; ++n) {
        std::string candidate = numbered(dir, base, ext, n);
        if (!lexists(candidate))
            return candidate;
    }
}

std::optional<std::string> newFile(const std::string& dir) {
    return createFirstFree([&](int n) { return numbered(dir, "Untitled", "md", n); },
                           [](const std::string& path) {
                               int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                               if (fd < 0)
                                   return errno;
                               return close(fd) == 0 ? 0 : errno;
                           });
}

std::optional<std::string> newFolder(const std::string& dir) {
    return createFirstFree([&](int n) { return numbered(dir, "Untitled Folder", "", n); },
                           [](const std::string& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : errno; });
}

std::optional<std::string> duplicate(const std::string& path) {
    const std::string dir = parentPath(path);
    const std::string name = lastComponent(path);
    NameParts parts = isDir(path) ? NameParts{name, {}} : splitName(name);
    return createFirstFree(
        [&](int n) {
            std::string base = parts.stem + " copy";
            return join(dir, withExt(n > 1 ? base + " " + std::to_string(n) : base, parts.ext));
        },
        [&](const std::string& copy) { return copyNoReplace(path, copy).error; });
}

RenameResult rename(const std::string& path, const std::string& name) {
    if (!isNameText(name))
        return {std::nullopt, renameError(platform::tr("the name is not valid text", "名称不是有效的文本"))};
    const std::string dir = parentPath(path);
    const std::string ext = splitName(lastComponent(path)).ext;

    std::string n = trim(replaceAll(name, "/", '-'), false);
    if (n.empty())
        return {};
    if (n[0] == '.')
        return {std::nullopt, platform::tr("a name can't start with a dot: the file would be hidden.",
                                           "文件名不能以句点开头，否则文件会被系统隐藏。")};

    const bool folder = isDir(path);
    if (!ext.empty() && !folder) {
        const std::string dotExt = "." + ext;
        if (n.size() > dotExt.size() && lowerRoot(n.substr(n.size() - dotExt.size())) == lowerRoot(dotExt))
            n.resize(n.size() - dotExt.size());
        n += dotExt;
    }

    std::string target = join(dir, n);
    if (sameText(target, path))
        return {path, std::nullopt};
    if (lexists(target) && !sameEntry(path, target)) {
        NameParts typed = folder ? NameParts{n, {}} : splitName(n);
        target = uniquePath(dir, typed.stem, typed.ext);
    }
    if (int err = moveItem(path, target))
        return {std::nullopt, renameError(describe(err))};
    return {target, std::nullopt};
}

std::optional<std::string> autoName(const std::string& path, const std::string& title) {
    if (!isNameText(title))
        return std::nullopt;
    const std::string dir = parentPath(path);
    const NameParts current = splitName(lastComponent(path));
    const std::string ext = current.ext.empty() ? "md" : current.ext;

    std::string t = trim(replaceAll(title, "/:", '-'), true);
    size_t dots = t.find_first_not_of('.');
    t.erase(0, dots == std::string::npos ? t.size() : dots);
    if (t.empty())
        return path;
    if (sameText(current.stem, t))
        return path;

    // "Plan 2.md" beside an existing "Plan.md" already carries the title.
    const std::string prefix = t + " ";
    if (current.stem.starts_with(prefix) && parseDecimalInt64(current.stem.substr(prefix.size())) &&
        lexists(join(dir, withExt(t, ext))))
        return path;

    std::string candidate;
    for (int n = 1;; ++n) {
        candidate = numbered(dir, t, ext, n);
        if (!lexists(candidate) || sameEntry(candidate, path))
            break;
    }
    if (candidate == norm(path))
        return path;
    if (moveItem(path, candidate) != 0)
        return std::nullopt;
    return candidate;
}

std::optional<std::string> move(const std::string& path, const std::string& folder) {
    const std::string into = norm(folder);
    if (sameText(parentPath(path), into))
        return std::nullopt;
    const std::string name = lastComponent(path);
    std::string dest;
    if (isDir(path)) {
        const std::string self = norm(path);
        if (into == self || into.starts_with(self + "/"))
            return std::nullopt;
        dest = uniquePath(into, name, "");
    } else {
        NameParts parts = splitName(name);
        dest = uniquePath(into, parts.stem, parts.ext);
    }
    if (moveNoReplace(path, dest).error != 0)
        return std::nullopt;
    return dest;
}

std::optional<std::string> moveTo(const std::string& path, const std::string& target) {
    const std::string dir = parentPath(target);
    makeDirs(dir);
    std::string dest = target;
    if (lexists(dest)) {
        NameParts parts = splitName(lastComponent(target));
        dest = uniquePath(dir, parts.stem, parts.ext);
    }
    if (moveNoReplace(path, dest).error != 0)
        return std::nullopt;
    return dest;
}

}  // namespace FS
