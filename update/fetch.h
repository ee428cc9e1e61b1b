// HTTPS requests of the updater: the feed into memory, the archive streamed
// to disk. Only https is spoken, redirects are followed here (and only to
// https), certificates are checked against the system's authorities and a
// bad one always fails the request, and every answer has a size limit. A
// server cannot hold a request open by dribbling bytes: a request has a
// deadline for the whole of it, or a least rate it must keep up.
//
// Requests run on the main loop without blocking it; each ends in exactly one
// call of its completion on the main thread.
#pragma once

#include "platform/gobject_ptr.h"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace update {

enum class FetchStatus {
    ok,
    // No answer: no connection, a bad certificate, a time-out, a deadline
    // passed, a transfer slower than its least rate.
    networkError,
    // An answer that is not what was asked for: a status outside 200 to 299,
    // a redirect that leaves https or goes on too long, too many bytes.
    badAnswer,
    // The downloaded bytes could not be written.
    fileError,
    // The caller cancelled it.
    cancelled,
};

struct FetchLimits {
    // How many bytes the answer may have.
    std::uint64_t maxBytes = 0;
    // How long the connection may stay silent (libsoup's time-out).
    double idleSeconds = 30;
    // When the whole request ends, counted from its start; 0 for never.
    double deadlineSeconds = 0;
    // The request ends when a window of windowSeconds (counted from its
    // start) brings fewer than minBytes; 0 for no such rule.
    std::uint64_t minBytes = 0;
    double windowSeconds = 0;
};

class Fetcher {
public:
    // caFile trusts the authorities in that file in place of the system's;
    // only tests pass one, to reach their own server.
    explicit Fetcher(std::string userAgent, std::optional<std::string> caFile = std::nullopt);

    // GET of url, the body kept in memory.
    void getText(const std::string& url, const FetchLimits& limits,
                 std::function<void(FetchStatus, std::string body)> done);

    // GET of url, the body written to the new file destPath (never one that
    // exists). A failure may leave part of the file behind; the caller owns
    // its folder and removes it. Cancelling `cancel` ends it as cancelled.
    void download(const std::string& url, const FetchLimits& limits, const std::string& destPath,
                  GCancellable* cancel, std::function<void(FetchStatus)> done);

    // How many redirects one request follows.
    static constexpr int kMaxRedirects = 5;

private:
    std::string userAgent_;
    std::optional<std::string> caFile_;
};

}  // namespace update
