#include "window/link_rule.h"

#include "window/access.h"
#include "window/app_delegate.h"
#include "window/doc_win.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace {

struct PlacesCopy {
    std::string folder;
    std::optional<std::string> doc;
    std::set<std::string> grantedFiles;
    std::set<std::string> grantedDirs;
};

}  // namespace

FS::LinkRule linkRuleOf(const DocWin& win) {
    auto copy = std::make_shared<const PlacesCopy>(
        PlacesCopy{win.folder, win.path, win.app.authorizedPaths, win.app.authorizedDirs});
    // The rule compares path keys, which resolve the link: the decision is
    // about where it leads.
    return [copy](const std::string& path) {
        return mayReadPath({copy->folder, copy->doc, copy->grantedFiles, copy->grantedDirs}, path);
    };
}
