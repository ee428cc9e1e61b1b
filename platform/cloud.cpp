/*
 * Keeps the process's one cloud provider in a static slot, filled on first use with one that
 * reports nothing.
 */
#include "platform/cloud.h"

#include <mutex>

namespace platform::cloud {

namespace {

class NoCloud final : public Provider {
public:
    bool signedIn() const override { return false; }
    bool isUbiquitous(const std::string&) const override { return false; }
    bool isNotDownloaded(const std::string&) const override { return false; }
    void startDownload(const std::string&) override {}
};

std::unique_ptr<Provider>& slot() {
    static std::unique_ptr<Provider> p = std::make_unique<NoCloud>();
    return p;
}

}  // namespace

Provider& provider() {
    return *slot();
}

// The old provider is destroyed here, so references taken earlier from provider() must no longer
// be used.
void setProviderForTesting(std::unique_ptr<Provider> p) {
    slot() = p ? std::move(p) : std::make_unique<NoCloud>();
}

}  // namespace platform::cloud
