// The PDF benchmark's watch on the running program, from another process:
// how long an export takes from here to its file, and how long the program's
// main loop stays away meanwhile.
//
// The probe asks the program for its action list over the session bus again
// and again. The program answers that call on its main loop, so an answer
// that is late by N ms means the main loop was busy with something else for
// about N ms. Beside it, a thread watches the export's private print file in
// the temporary folder (or the files of its parts): their last change marks
// the end of the web engine's print, after which the program's own
// finishing runs.
//
//   noravi-stall-probe DESTINATION TMPDIR [SECONDS]
//
// Ends once DESTINATION exists (or after SECONDS, 900 by default) and prints
// one line: "pdf end-to-end s=… printed s=… longest-stall ms=…
// longest-stall-after-print ms=… calls=…".
#include <gio/gio.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The last time a print file in the temporary folder changed size or time.
class PrintWatch {
public:
    explicit PrintWatch(std::string tmp) : tmp_(std::move(tmp)), thread_([this] { run(); }) {}
    ~PrintWatch() {
        stop_ = true;
        thread_.join();
    }
    std::optional<Clock::time_point> lastChange() {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    void run() {
        std::string seen;
        while (!stop_) {
            std::string state;
            if (DIR* d = ::opendir(tmp_.c_str())) {
                while (dirent* e = ::readdir(d)) {
                    const std::string name = e->d_name;
                    if (name.rfind("noravi-print-", 0) != 0)
                        continue;
                    // The engine prints into print.pdf, or into one file a
                    // part (part-N.pdf).
                    DIR* printed = ::opendir((tmp_ + "/" + name).c_str());
                    while (dirent* f = printed ? ::readdir(printed) : nullptr) {
                        const std::string file = f->d_name;
                        struct stat st {};
                        if (file.size() > 4 && file.ends_with(".pdf") &&
                            ::stat((tmp_ + "/" + name + "/" + file).c_str(), &st) == 0)
                            state += name + "/" + file + ":" + std::to_string(st.st_size) + ":" +
                                     std::to_string(st.st_mtim.tv_nsec) + ";";
                    }
                    if (printed)
                        ::closedir(printed);
                }
                ::closedir(d);
            }
            if (!state.empty() && state != seen) {
                std::lock_guard lock(mutex_);
                last_ = Clock::now();
            }
            if (!state.empty())
                seen = state;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string tmp_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::optional<Clock::time_point> last_;
    std::thread thread_;
};

struct Call {
    Clock::time_point sent, answered;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DESTINATION TMPDIR [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string dest = argv[1];
    const double limit = argc > 3 ? std::atof(argv[3]) : 900;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "stall probe: no session bus: %s\n", error->message);
        return 1;
    }
    PrintWatch watch(argv[2]);
    const Clock::time_point start = Clock::now();
    std::vector<Call> calls;
    std::optional<Clock::time_point> done;
    // One more answer after the file is there: the finishing's last stall.
    while (seconds(start, Clock::now()) < limit) {
        Call c;
        c.sent = Clock::now();
        GVariant* reply = g_dbus_connection_call_sync(bus, "page.noravi.Noravi", "/page/noravi/Noravi",
                                                      "org.gtk.Actions", "List", nullptr, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 600000, nullptr, &error);
        c.answered = Clock::now();
        if (!reply) {
            std::fprintf(stderr, "stall probe: %s\n", error->message);
            return 1;
        }
        g_variant_unref(reply);
        calls.push_back(c);
        if (done)
            break;
        if (exists(dest))
            done = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!done) {
        std::fprintf(stderr, "stall probe: no file at %s after %.0f s\n", dest.c_str(), limit);
        return 1;
    }
    const auto printed = watch.lastChange();
    double longest = 0, afterPrint = 0;
    for (const Call& c : calls) {
        const double stall = seconds(c.sent, c.answered);
        longest = std::max(longest, stall);
        if (printed && c.answered > *printed)
            afterPrint = std::max(afterPrint, seconds(std::max(c.sent, *printed), c.answered));
        // Every long stall, with when it began, on the error stream.
        if (stall > 0.05)
            std::fprintf(stderr, "stall ms=%.0f at s=%.2f%s\n", stall * 1000, seconds(start, c.sent),
                         printed && c.sent > *printed ? " (after the print)" : "");
    }
    std::printf("pdf end-to-end s=%.2f printed s=%.2f longest-stall ms=%.0f longest-stall-after-print ms=%.0f calls=%zu\n",
                seconds(start, *done), printed ? seconds(start, *printed) : -1.0, longest * 1000, afterPrint * 1000,
                calls.size());
    g_object_unref(bus);
    return 0;
}
