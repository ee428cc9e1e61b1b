// An application delegate for tests: it keeps its own in-memory defaults and
// records every shell operation a window asks for, as one text line each
// ("pathGone /a/b.md", "openFile /x.md tab=1", ...), in calls.
#pragma once

#include "window/app_delegate.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class FakeAppDelegate : public AppDelegate {
public:
    FakeAppDelegate();
    ~FakeAppDelegate() override;

    std::vector<std::string> calls;
    // The lists answered for every window, when set (else the base's).
    std::optional<nlohmann::json> listsOverride;

    nlohmann::json sidebarLists(DocWin& win) override;
    void setFolder(const std::string& folder, DocWin& win, bool makeDefault) override;
    void saveSession() override;
    void schedulePersist() override;
    void rememberClosed(const std::string& path) override;
    void buildMainMenu() override;
    void recheckDownloadLater(const std::string& path, int attempt) override;
    void pathGone(const std::string& path) override;
    void pathMoved(const std::string& oldPath, const std::string& newPath) override;
    void forgetRecentFile(const std::string& path) override;
    void addRecentFile(const std::string& path) override;
    void noteRecentFolder(const std::string& folder) override;
    void broadcastListsChanged(DocWin& except) override;
    std::shared_ptr<DocWin> openWindow(const OpenRequest& request) override;
    void chooseFolderLater(DocWin& win, bool makeDefault) override;
    void resetMissingFolders() override;
    void openFile(const std::string& path, DocWin& requester, bool tab,
                  const std::optional<std::vector<long long>>& selection) override;
    void openFileInNewWindow(const std::string& path, DocWin& requester,
                             const std::optional<std::vector<long long>>& selection) override;
    void newTab() override;
    void newWindow() override;
    void reopenClosed() override;
    void menuCommand(const std::string& command) override;
    // Run the program's page commands, unrecorded.
    void pageMessage(DocWin& win, const nlohmann::json& body) override;
    void pageLoading(DocWin& win) override;
    void menuStateChanged() override { ++menuStateChanges; }
    int menuStateChanges = 0;

private:
    explicit FakeAppDelegate(std::unique_ptr<platform::Defaults> ud);
    std::unique_ptr<platform::Defaults> ownDefaults_;
};

}  // namespace testsupport
