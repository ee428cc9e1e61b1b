#include "platform/defaults.h"

#include "platform/dirs.h"
#include "platform/fd_io.h"
#include "platform/dispatch.h"
#include "platform/json_text.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace platform {

namespace {

constexpr const char* kDateKey = "$date";

std::string numberText(long long n) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    return std::string(buf, end);
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The parser reads every non-negative integer as unsigned; keep one integer
// type for what fits, so a value looks the same before and after a restart.
void normaliseIntegers(Value& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX))
            v = static_cast<std::int64_t>(u);
    } else if (v.is_structured()) {
        for (auto& child : v)
            normaliseIntegers(child);
    }
}

enum class ReadStatus { Ok, Missing, Unreadable, NotAFile };

// Opened without blocking and read only when it is a regular file: a pipe or
// a device named like the settings must never hold up the start.
ReadStatus readWhole(const std::string& path, std::string& out) {
    int fd = g_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0)
        return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Unreadable;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return ReadStatus::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        // A folder may hold anything of the user's: it is left alone like a
        // file that cannot be read.
        return S_ISDIR(st.st_mode) ? ReadStatus::Unreadable : ReadStatus::NotAFile;
    }
    out.clear();
    char buf[16384];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return ReadStatus::Unreadable;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return ReadStatus::Ok;
}

// Temp file in the same folder, flushed to disk, then renamed over the target:
// a reader sees the old file or the new one, never a part of either.
bool writeAtomically(const std::string& path, const std::string& bytes) {
    const std::string dir = parentOf(path);
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
        return false;
    std::string tmp = path + ".XXXXXX";
    int fd = g_mkstemp_full(tmp.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    int dfd = g_open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

// Renames a file that cannot be used to "<path>.bad-<seconds since 1970>",
// never replacing an earlier one; false when it stays where it is.
bool moveAside(const std::string& path) {
    const std::string base = path + ".bad-" + numberText(static_cast<long long>(std::time(nullptr)));
    for (int n = 0; n < 100; ++n) {
        const std::string target = n == 0 ? base : base + "-" + numberText(n);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Everything a store holds. Shared with scheduled writes, which hold it weakly
// so that a store can go away while one is queued.
struct State {
    // Empty for a store that lives only in memory.
    std::string path;
    // Set when the file exists but could not be read or moved aside: then it
    // must not be replaced by what this run stores.
    bool readOnly = false;

    std::mutex lock;  // guards the values below
    Value values = Value::object();
    Value registered = Value::object();
    bool dirty = false;
    bool scheduled = false;

    std::mutex writeLock;  // one write at a time, in the order of snapshots
    std::string lastWritten;

    bool persistent() const { return !path.empty() && !readOnly; }

    void writeNow() {
        std::lock_guard writing(writeLock);
        std::string text;
        {
            std::lock_guard guard(lock);
            scheduled = false;
            if (!dirty)
                return;
            dirty = false;
            text = values.dump(2, ' ', false, Value::error_handler_t::replace);
            text.push_back('\n');
        }
        if (text == lastWritten)
            return;
        if (writeAtomically(path, text)) {
            lastWritten = std::move(text);
        } else {
            // Tried again with the next change or flush.
            std::lock_guard guard(lock);
            dirty = true;
        }
    }
};

void scheduleWrite(const std::shared_ptr<State>& state) {
    std::weak_ptr<State> weak = state;
    auto write = [weak] {
        if (auto s = weak.lock())
            s->writeNow();
    };
    // Inside a main-loop callback, wait for the end of this turn so that a
    // batch of changes gives one write; the write itself runs off the main
    // thread. Anywhere else write soon in the background.
    if (dispatch::isMainThread() && g_main_depth() > 0)
        dispatch::main([write] { dispatch::global(dispatch::QoS::Utility, write); });
    else
        dispatch::global(dispatch::QoS::Utility, write);
}

class JsonDefaults final : public Defaults {
public:
    explicit JsonDefaults(std::shared_ptr<State> state) : s_(std::move(state)) {}
    ~JsonDefaults() override { flush(); }

    std::optional<Value> get(std::string_view key) const override {
        const std::string k(key);
        std::lock_guard guard(s_->lock);
        if (auto it = s_->values.find(k); it != s_->values.end())
            return *it;
        if (auto it = s_->registered.find(k); it != s_->registered.end())
            return *it;
        return std::nullopt;
    }

    bool has(std::string_view key) const override {
        std::lock_guard guard(s_->lock);
        return s_->values.contains(std::string(key));
    }

    void set(std::string_view key, Value value) override {
        // Storing null is removing, as with a nil object.
        if (value.is_null()) {
            remove(key);
            return;
        }
        const std::string k(key);
        normaliseIntegers(value);
        {
            std::lock_guard guard(s_->lock);
            s_->values[k] = std::move(value);
        }
        changed();
    }

    void remove(std::string_view key) override {
        {
            std::lock_guard guard(s_->lock);
            if (s_->values.erase(std::string(key)) == 0)
                return;
        }
        changed();
    }

    void registerDefaults(const Value& object) override {
        if (!object.is_object())
            return;
        Value copy = object;
        normaliseIntegers(copy);
        std::lock_guard guard(s_->lock);
        for (auto it = copy.begin(); it != copy.end(); ++it)
            s_->registered[it.key()] = std::move(it.value());
    }

    void flush() override {
        if (s_->persistent())
            s_->writeNow();
    }

private:
    void changed() {
        if (!s_->persistent())
            return;
        {
            std::lock_guard guard(s_->lock);
            s_->dirty = true;
            if (s_->scheduled)
                return;
            s_->scheduled = true;
        }
        scheduleWrite(s_);
    }

    std::shared_ptr<State> s_;
};

std::shared_ptr<State> loadState(const std::string& path, bool readOnly) {
    auto state = std::make_shared<State>();
    state->path = path;
    state->readOnly = readOnly;
    std::string text;
    switch (readWhole(path, text)) {
    case ReadStatus::Missing:
        return state;
    case ReadStatus::Unreadable:
        state->readOnly = true;
        return state;
    case ReadStatus::NotAFile:
        // A pipe, socket or device holds no settings: it goes aside and the
        // store starts empty, as for a file that does not parse.
        if (readOnly || !moveAside(path))
            state->readOnly = true;
        return state;
    case ReadStatus::Ok:
        break;
    }
    std::optional<Value> parsed = parseJSONText(text);
    if (parsed && parsed->is_object()) {
        normaliseIntegers(*parsed);
        state->values = std::move(*parsed);
        state->lastWritten = std::move(text);
        return state;
    }
    // A file we cannot understand may still hold the user's settings: keep it
    // for a person to look at and start empty.
    if (readOnly || !moveAside(path))
        state->readOnly = true;
    return state;
}

struct Process {
    std::mutex lock;
    std::unique_ptr<Defaults> current;
    // Stores replaced by setDefaults stay alive: a caller may still hold a
    // reference from defaults().
    std::vector<std::unique_ptr<Defaults>> retired;
};

Process& process() {
    // Destroyed at exit, which flushes the stores.
    static Process p;
    return p;
}

}  // namespace

Value dateValue(double secondsSince1970) {
    return Value{{kDateKey, secondsSince1970}};
}

std::optional<double> asDate(const Value& v) {
    if (!v.is_object() || v.size() != 1)
        return std::nullopt;
    auto it = v.find(kDateKey);
    if (it == v.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

std::unique_ptr<Defaults> openFileDefaults(const std::string& path) {
    return std::make_unique<JsonDefaults>(loadState(path, false));
}

std::unique_ptr<Defaults> openDefaultsSuite(std::string_view name) {
    const std::string n(name);
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos)
        return nullptr;
    const std::string path = dirs::configHome() + "/" + n + "/defaults.json";
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR))
        return nullptr;
    return std::make_unique<JsonDefaults>(loadState(path, true));
}

std::unique_ptr<Defaults> makeMemoryDefaults() {
    return std::make_unique<JsonDefaults>(std::make_shared<State>());
}

std::string defaultsPath() {
    return dirs::configHome() + "/noravi/defaults.json";
}

Defaults& defaults() {
    auto& p = process();
    std::lock_guard guard(p.lock);
    if (!p.current)
        p.current = openFileDefaults(defaultsPath());
    return *p.current;
}

void setDefaults(std::unique_ptr<Defaults> store) {
    auto& p = process();
    std::lock_guard guard(p.lock);
    if (p.current) {
        p.current->flush();
        p.retired.push_back(std::move(p.current));
    }
    p.current = std::move(store);
}

}  // namespace platform
