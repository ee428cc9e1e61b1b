// The synced cloud drive's view of a file: whether the drive is signed in,
// whether an item is a placeholder that still has to be downloaded, and a
// request to download it. Linux desktops have no such service; the default
// provider answers "no" to everything. Tests install a fake provider.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform::cloud {

class Provider {
public:
    virtual ~Provider() = default;
    // Signed in with the cloud drive enabled.
    virtual bool signedIn() const = 0;
    // The item at path belongs to the cloud drive.
    virtual bool isUbiquitous(const std::string& path) const = 0;
    // The item is a cloud item whose content is not downloaded.
    virtual bool isNotDownloaded(const std::string& path) const = 0;
    virtual void startDownload(const std::string& path) = 0;

    struct UploadState {
        bool uploaded = true;   // the server has the current version
        bool uploading = false;
        std::optional<std::string> error;  // the service's own message
    };
    // How the upload of a cloud item stands; nothing when it cannot be
    // learned.
    virtual std::optional<UploadState> uploadState(const std::string& path) const {
        (void)path;
        return std::nullopt;
    }
};

Provider& provider();
// nullptr restores the default provider. For tests.
void setProviderForTesting(std::unique_ptr<Provider> p);

}  // namespace platform::cloud
