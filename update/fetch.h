// HTTPS requests of the updater: the feed into memory, the archive streamed
// to disk. Only https is spoken, redirects are followed here (and only to
// https), certificates are checked against the system's authorities and a
// bad one always fails the request, and every answer has a size limit.
//
// Requests run on the main loop without blocking it; each ends in exactly one
// call of its completion on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace update {

enum class FetchStatus {
    ok,
    // No answer: no connection, a bad certificate, a time-out.
    networkError,
    // An answer that is not what was asked for: a status outside 200 to 299,
    // a redirect that leaves https or goes on too long, too many bytes.
    badAnswer,
    // The downloaded bytes could not be written.
    fileError,
};

class Fetcher {
public:
    // caFile trusts the authorities in that file in place of the system's;
    // only tests pass one, to reach their own server.
    explicit Fetcher(std::string userAgent, std::optional<std::string> caFile = std::nullopt);

    // GET of url, the body kept in memory when it has at most maxBytes.
    void getText(const std::string& url, double timeoutSeconds, std::size_t maxBytes,
                 std::function<void(FetchStatus, std::string body)> done);

    // GET of url, the body written to the new file destPath (never one that
    // exists) when it has at most maxBytes. A failure may leave part of the
    // file behind; the caller owns its folder and removes it.
    void download(const std::string& url, double timeoutSeconds, std::uint64_t maxBytes, const std::string& destPath,
                  std::function<void(FetchStatus)> done);

    // How many redirects one request follows.
    static constexpr int kMaxRedirects = 5;

private:
    std::string userAgent_;
    std::optional<std::string> caFile_;
};

}  // namespace update
