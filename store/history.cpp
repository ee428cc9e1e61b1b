#include "store/history.h"

#include "platform/fd_io.h"
#include "platform/gobject_ptr.h"
#include "store/dirwalk.h"
#include "store/docio.h"
#include "store/fileio.h"
#include "store/metadir.h"
#include "store/move.h"
#include "store/paths.h"
#include "store/search.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace FS {
namespace {

std::string idText(int64_t id) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, id);
    (void)ec;
    return std::string(buf, end);
}

std::string snapshotFile(const std::string& dir, int64_t id) {
    return dir + "/" + idText(id) + ".md";
}

bool lexists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The size from the item's own attributes; 0 when they cannot be read.
int64_t sizeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

std::vector<std::string> listNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (struct dirent* e = readdir(dir)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..")
            names.emplace_back(n);
    }
    closedir(dir);
    return names;
}

// A plain write: the file is created or truncated and written in place.
void writePlain(const std::string& path, std::string_view bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    platform::writeAll(fd, bytes);
    close(fd);
}

// The temporary name of a snapshot being written: "." + id + ".md." and the
// six characters mkostemp fills in.
bool isSnapshotTemp(std::string_view name) {
    if (name.size() < 12 || name[0] != '.')
        return false;
    const size_t md = name.find(".md.", 1);
    if (md == std::string_view::npos || name.size() != md + 4 + 6 || !parseDecimalInt64(name.substr(1, md - 1)))
        return false;
    for (char c : name.substr(md + 4))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// A snapshot appears under its name whole or not at all: a write that fails
// half way (a full disk) must not leave a truncated file that would become
// the "newest" snapshot the identity check compares with and the prune keeps.
// `fill` writes the snapshot's bytes into the open file and says whether it
// could.
template <typename Fill>
bool writeSnapshotFile(const std::string& dir, int64_t id, Fill fill) {
    std::string temp = dir + "/." + idText(id) + ".md.XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fill(fd);
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), snapshotFile(dir, id).c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// Snapshots are as large as their documents: a file is compared and copied
// a block at a time, never held in memory whole beside the text it is
// compared with.
constexpr size_t kBlockBytes = 1 << 20;

// The next block of `fd` into `buf` (at most its size): the bytes read, 0 at
// the end, -1 on an error.
ssize_t readBlock(int fd, std::vector<char>& buf) {
    size_t got = 0;
    while (got < buf.size()) {
        const ssize_t n = read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// The file holds exactly `bytes`.
bool fileHolds(const std::string& file, std::string_view bytes) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool same = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == bytes.size();
    std::vector<char> buf(same ? std::min(kBlockBytes, bytes.size() + 1) : 0);
    for (size_t at = 0; same;) {
        const ssize_t n = readBlock(fd, buf);
        if (n <= 0) {
            same = n == 0 && at == bytes.size();
            break;
        }
        same = static_cast<size_t>(n) <= bytes.size() - at &&
               bytes.compare(at, static_cast<size_t>(n), std::string_view(buf.data(), static_cast<size_t>(n))) == 0;
        at += static_cast<size_t>(n);
    }
    close(fd);
    return same;
}

// The file holds exactly what `source` holds from its start.
bool fileHoldsSource(const std::string& file, int source) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat a, b;
    bool same = fstat(fd, &a) == 0 && fstat(source, &b) == 0 && a.st_size == b.st_size &&
                lseek(source, 0, SEEK_SET) == 0;
    std::vector<char> mine(same ? kBlockBytes : 0);
    std::vector<char> theirs(mine.size());
    while (same) {
        const ssize_t n = readBlock(fd, mine);
        const ssize_t m = readBlock(source, theirs);
        same = n >= 0 && n == m && std::equal(mine.begin(), mine.begin() + n, theirs.begin());
        if (n <= 0)
            break;
    }
    close(fd);
    return same;
}

// Copies what is left of `in` into `out`.
bool copyRest(int in, int out) {
    std::vector<char> buf(kBlockBytes);
    for (;;) {
        const ssize_t n = readBlock(in, buf);
        if (n <= 0)
            return n == 0;
        if (platform::writeAll(out, std::string_view(buf.data(), static_cast<size_t>(n))) != 0)
            return false;
    }
}

// Seconds to whole milliseconds, truncated toward zero, clamped to 64 bits.
int64_t toMillis(double seconds) {
    double ms = seconds * 1000;
    constexpr double kTwo63 = 9223372036854775808.0;
    if (std::isnan(ms))
        return 0;
    if (ms >= kTwo63)
        return INT64_MAX;
    if (ms < -kTwo63)
        return INT64_MIN;
    return int64_t(ms);
}

double now() { return double(g_get_real_time()) / 1e6; }

std::mutex& pruneLock() {
    static std::mutex m;
    return m;
}
double lastTotalPrune = -std::numeric_limits<double>::infinity();

}  // namespace

int removeStaleSnapshotWrites() {
    int removed = 0;
    const std::string& root = historyRoot();
    for (const std::string& folder : listNames(root)) {
        int fd = openDirAt(AT_FDCWD, root + "/" + folder);
        if (fd < 0)
            continue;
        forEachEntry(fd, [&](const DirEntry& e) {
            const std::string name(e.name);
            if (!e.isDir && isSnapshotTemp(name) && isStaleFile(fd, name.c_str()) &&
                ::unlinkat(fd, name.c_str(), 0) == 0)
                ++removed;
        });
    }
    return removed;
}

std::string historyDir(const std::string& path) {
    const std::string& root = historyRoot();
    std::string dir = root + "/" + docKey(Paths::key(path));
    if (!lexists(dir)) {
        std::string old = root + "/" + docKey(path);
        if (old != dir && lexists(old)) {
            makeDirs(root);
            moveNoReplace(old, dir);
        }
    }
    return dir;
}

std::vector<int64_t> snapshotIDs(const std::string& folder) {
    std::vector<int64_t> ids;
    for (const std::string& name : listNames(folder)) {
        if (name.size() <= 3 || name.compare(name.size() - 3, 3, ".md") != 0)
            continue;
        if (auto id = parseDecimalInt64(std::string_view(name).substr(0, name.size() - 3)))
            ids.push_back(*id);
    }
    std::sort(ids.begin(), ids.end(), std::greater<>());
    return ids;
}

namespace {

// writeSnapshot with the bytes given as the check of whether the newest
// snapshot holds them already (`holds`) and the writing of them (`fill`).
template <typename Holds, typename Fill>
bool storeSnapshot(const std::string& path, bool force, std::optional<double> date, Holds holds, Fill fill) {
    std::string dir = historyDir(path);
    makeDirs(dir);
    std::string pathFile = dir + "/path.txt";
    if (!lexists(pathFile))
        writePlain(pathFile, path);

    std::vector<int64_t> ids = snapshotIDs(historyDir(path));
    int64_t ms = toMillis(date.value_or(now()));
    int64_t newest = 0;
    if (!ids.empty()) {
        newest = ids.front();
        if (!force && double(ms) - double(newest) < historyThrottle() * 1000)
            return true;
        if (holds(snapshotFile(dir, newest)))
            return true;
    }
    // No id can follow the largest one. A snapshot that could not be stored
    // still prunes: a full disk is just when the old ones must go.
    const bool stored = newest != INT64_MAX && writeSnapshotFile(dir, std::max(ms, newest + 1), fill);
    pruneDocHistory(dir, historyDocCap());
    maybePruneTotalHistory();
    return stored;
}

}  // namespace

bool writeSnapshot(const std::string& path, std::string_view bytes, bool force, std::optional<double> date) {
    return storeSnapshot(
        path, force, date, [&](const std::string& newest) { return fileHolds(newest, bytes); },
        [&](int fd) { return platform::writeAll(fd, bytes) == 0; });
}

bool writeSnapshotFrom(const std::string& path, int source, bool force, std::optional<double> date) {
    return storeSnapshot(
        path, force, date, [&](const std::string& newest) { return fileHoldsSource(newest, source); },
        [&](int fd) { return lseek(source, 0, SEEK_SET) == 0 && copyRest(source, fd); });
}

bool writeFirstSnapshot(const std::string& path, int source, double date) {
    std::string dir = historyDir(path);
    if (!snapshotIDs(dir).empty())
        return true;
    makeDirs(dir);
    std::string pathFile = dir + "/path.txt";
    if (!lexists(pathFile))
        writePlain(pathFile, path);
    const bool stored = writeSnapshotFile(dir, toMillis(date), [&](int fd) { return copyRest(source, fd); });
    maybePruneTotalHistory();
    return stored;
}

void pruneDocHistory(const std::string& folder, int64_t cap) {
    std::vector<int64_t> ids = snapshotIDs(folder);
    int64_t sum = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        std::string file = snapshotFile(folder, ids[i]);
        int64_t size = sizeOf(file);
        sum = size > INT64_MAX - sum ? INT64_MAX : sum + size;
        if (i >= 100 || (i >= 3 && sum > cap))
            unlink(file.c_str());
    }
}

std::pair<int64_t, int64_t> pruneTotalHistory(const std::string& root, int64_t cap) {
    struct Candidate {
        int64_t id;
        std::string file;
        int64_t size;
    };
    std::vector<Candidate> candidates;
    int64_t total = 0;
    for (const std::string& name : listNames(root)) {
        if (name.front() == '.')
            continue;
        std::string folder = root + "/" + name;
        std::vector<int64_t> ids = snapshotIDs(folder);
        for (size_t j = 0; j < ids.size(); ++j) {
            std::string file = snapshotFile(folder, ids[j]);
            int64_t size = sizeOf(file);
            total = size > INT64_MAX - total ? INT64_MAX : total + size;
            if (j >= 3)
                candidates.push_back({ids[j], std::move(file), size});
        }
    }
    if (total <= cap)
        return {total, total};

    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.id < y.id; });
    int64_t remaining = total;
    for (const Candidate& c : candidates) {
        if (remaining <= cap)
            break;
        if (unlink(c.file.c_str()) == 0)
            remaining -= c.size;
    }
    return {total, remaining};
}

void maybePruneTotalHistory() {
    const double interval = historyTotalCapSet() ? 0 : 600;
    {
        std::lock_guard guard(pruneLock());
        double t = now();
        if (t - lastTotalPrune < interval)
            return;
        lastTotalPrune = t;
    }
    pruneTotalHistory(historyRoot(), historyTotalCap());
}

SnapshotInfo snapshotInfo(const std::string& path, int64_t id) {
    return {id, sizeOf(snapshotFile(historyDir(path), id))};
}

std::vector<SnapshotInfo> historyList(const std::string& path) {
    std::string dir = historyDir(path);
    std::vector<SnapshotInfo> out;
    for (int64_t id : snapshotIDs(dir))
        out.push_back({id, sizeOf(snapshotFile(dir, id))});
    return out;
}

std::string historyRead(const std::string& path, int64_t id) {
    std::string bytes = readFile(snapshotFile(historyDir(path), id)).value_or(std::string());
    if (auto text = DocIO::decode(bytes))
        return text->text;
    platform::GCharPtr valid(g_utf8_make_valid(bytes.data(), gssize(bytes.size())));
    return valid ? std::string(valid.get()) : std::string();
}

namespace {

void moveOneHistory(const std::string& oldPath, const std::string& newPath) {
    std::string from = historyDir(oldPath);
    std::string to = historyDir(newPath);
    if (from == to)
        return;
    if (lexists(from) && !lexists(to) && moveNoReplace(from, to))
        writePlain(to + "/path.txt", newPath);
}

}  // namespace

void moveHistory(const std::string& oldPath, const std::string& newPath) {
    moveOneHistory(oldPath, newPath);
    // A folder's documents keep their histories under their own paths.
    if (isDir(newPath))
        for (const std::string& doc : markdownDocuments(newPath))
            moveOneHistory(formerPath(doc, oldPath, newPath), doc);
}

}  // namespace FS

namespace DocIO {

bool snapshotForced(const std::string& path, std::string_view bytes) {
    return FS::writeSnapshot(path, bytes, true);
}

void snapshotThrottled(const std::string& path, std::string_view bytes) {
    FS::writeSnapshot(path, bytes, false);
}

bool snapshotFile(const std::string& path, std::optional<double> date, std::uint64_t maxBytes, bool emptyToo) {
    bool stored = false;
    coordinateReading(path, [&](const std::string& p) {
        const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= maxBytes &&
            (emptyToo || st.st_size > 0))
            stored = FS::writeSnapshotFrom(path, fd, true, date);
        close(fd);
    });
    return stored;
}

void ensureHistoryBaseline(const std::string& path) {
    if (!FS::snapshotIDs(FS::historyDir(path)).empty())
        return;
    // Copied from the file as it is read: a large document is not held in
    // memory a second time beside the text being saved.
    coordinateReading(path, [&](const std::string& p) {
        const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            FS::writeFirstSnapshot(path, fd, FS::mtime(path));
        close(fd);
    });
}

}  // namespace DocIO
