// Saving the session from the open windows and restoring it at launch.
#include "app/session.h"
#include "app/shell.h"

#include "window/doc_win.h"
#include "window/host_frame.h"
#include "window/host_window.h"

namespace {

// Each schedulePersist call restarts this wait, so a burst of changes ends in one save.
constexpr double kPersistDelay = 0.8;

}  // namespace

// The frame to store for a tab group. The live frame of the first or selected tab's window wins
// unless that window is in full screen or changing to or from it; then the remembered normalFrame
// of either tab serves. Nothing comes back when neither source has a frame.
std::optional<Rect> Shell::referenceFrame(DocWin* first, DocWin* selected) const {
    for (DocWin* d : {first, selected}) {
        if (!d || !d->host())
            continue;
        GtkWindow* window = d->host()->window();
        if (!gtk_window_is_fullscreen(window) && !d->fsTransition)
            return hostFrame(window);
    }
    // In full screen the session keeps the windowed frame.
    for (DocWin* d : {first, selected})
        if (d && d->normalFrame)
            return d->normalFrame;
    return std::nullopt;
}

// Groups follow the order of hosts(), tabs the order in the tab row, so a restore can rebuild the
// rows as they stood.
void Shell::saveSession() {
    std::vector<Session::Group> groups;
    for (HostWindow* host : hosts()) {
        std::vector<DocWin*> tabs;
        AdwTabView* view = host->tabView();
        const int n = adw_tab_view_get_n_pages(view);
        for (int i = 0; i < n; ++i) {
            DocWin* d = DocWin::ofPage(adw_tab_view_get_nth_page(view, i));
            if (owns(d))
                tabs.push_back(d);
        }
        Session::Group g;
        DocWin* sel = DocWin::selectedIn(*host);
        for (DocWin* d : tabs) {
            const auto& doc = d->document();
            if (!doc)
                continue;
            // The index counts stored tabs, not tabs on screen, because tabs without a document
            // are left out. With a blank tab, A and B in the row and B selected, g.tabs holds only
            // A here, so selected becomes 1.
            if (d == sel)
                g.selected = static_cast<long long>(g.tabs.size());
            if (d->path)
                g.tabs.push_back(Session::Tab{*d->path, d->folder, d->cursor, d->scroll});
            else
                // A page still loading (under load that can take long) keeps
                // its tab, where it was to start.
                g.tabs.push_back(Session::Tab{*doc, d->folder, d->restore ? d->restore->sel : 0,
                                              d->restore ? d->restore->scroll : 0});
        }
        // A window in which no tab has a document leaves no group behind.
        if (g.tabs.empty())
            continue;
        g.frame = referenceFrame(tabs.empty() ? nullptr : tabs.front(), sel);
        groups.push_back(std::move(g));
    }
    // When encode gives nothing, the session stored earlier stays as it is.
    if (auto stored = Session::encode(groups))
        ud().set("session", std::move(*stored));
}

void Shell::schedulePersist() {
    if (persistT_)
        persistT_->cancel();
    persistT_ = clock_.schedule(kPersistDelay, [this] { saveSession(); });
}

// Returns true when at least one window was made; entries that yield no plan are passed over.
bool Shell::restoreSession(const std::vector<nlohmann::json>& entries) {
    bool made = false;
    for (const auto& entry : entries) {
        auto plan = Session::plan(entry, home().path);
        if (!plan)
            continue;
        auto [frame, reason] = resolveWindowFrame(plan->savedFrame, screenVisibleFrames(), mainScreenVisibleFrame());
        frameLog("launch: " + reason + " " + rectText(frame));
        std::shared_ptr<DocWin> first, show;
        for (size_t i = 0; i < plan->tabs.size(); ++i) {
            const auto& t = plan->tabs[i];
            // A document listed twice comes back once: two pages of one
            // file would overwrite each other's saves.
            if (windowShowing(t.path))
                continue;
            authorize(t.path, Grant::Paths);
            authorize(t.folder, Grant::Dirs);
            auto d = makeWindow(t.folder, t.path, false, std::make_pair(t.sel, t.scroll), std::nullopt);
            // The host is made for the first tab that is really created, so a group whose
            // documents are all open already leaves no empty window.
            if (!first) {
                HostWindow& host = newHost();
                d->attachTo(host);
                applyHostFrame(host.window(), frame);
                d->normalFrame = frame;
                host.present();
                first = d;
            } else {
                // Appended in stored order, so the group keeps its order.
                d->attachTo(*first->host());
                d->normalFrame = first->normalFrame;
            }
            followUp();
            // The plan's index counts skipped tabs too, so it is compared with i. If the tab to
            // show was skipped, show stays empty and the first one made comes to the front.
            if (static_cast<int>(i) == plan->show)
                show = d;
        }
        if (first) {
            bringToFront(show ? *show : *first);
            made = true;
        }
    }
    return made;
}

// reopenClosed takes its paths from the back of closed_, and the menu is told after either one
// changes the list.
void Shell::rememberClosed(const std::string& path) {
    Session::rememberClosed(closed_, path);
    menuStateChanged();
}
