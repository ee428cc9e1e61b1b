// A stand-in for the desktop's session manager on a test's private session
// bus: programs register with it, it can ask them whether the session may
// end, and it records the inhibitions they take and lift.
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace testsupport {

class FakeSessionManager {
public:
    // Owns the session manager's name on the bus at `address`; ok() says
    // whether it does.
    explicit FakeSessionManager(const std::string& address);
    ~FakeSessionManager();
    FakeSessionManager(const FakeSessionManager&) = delete;
    FakeSessionManager& operator=(const FakeSessionManager&) = delete;

    bool ok() const { return ready_; }
    // Waits up to `seconds` for a program to register.
    bool waitForClient(double seconds);
    // Asks the registered programs whether the session may end.
    void queryEnd();
    // Waits up to `seconds` until `n` inhibitions have been taken in all,
    // lifted or not.
    bool waitForInhibitionsTaken(size_t n, double seconds);
    // Waits up to `seconds` until exactly `n` inhibitions are held.
    bool waitForInhibitions(size_t n, double seconds);

    // Called on the bus thread.
    void handle(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);

private:
    void run(std::string address);
    template <class Pred>
    bool waitFor(double seconds, Pred pred);

    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool ready_ = false;
    bool clientRegistered_ = false;
    unsigned nextCookie_ = 1;  // one more than the inhibitions taken
    std::set<unsigned> inhibitions_;
};

}  // namespace testsupport
