// Windows and tabs: a host window per tab group, each document window one of
// its tabs. New windows cascade from the current one; new tabs join their
// sibling's host right after it.
#include "app/shell.h"

#include "store/paths.h"
#include "window/busy.h"
#include "window/doc_win.h"
#include "window/host_frame.h"
#include "window/host_window.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>

namespace {

constexpr double kCascade = 28;
constexpr double kFollowUp = 0.15;

bool existsAny(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// In full screen, or on the way there.
bool inFullScreen(const DocWin& d) {
    return d.fsTransition || d.isFullScreen();
}

bool isMinimized(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface && GDK_IS_TOPLEVEL(surface) &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

}  // namespace

DocWin* Shell::currentDocWin() const {
    // The application lists its windows with the most recently active first:
    // the active window, else the one that was in front before it (the
    // document window behind the settings, say).
    if (gtkApp_) {
        for (GList* l = gtk_application_get_windows(gtkApp_); l; l = l->next) {
            HostWindow* host = HostWindow::of(GTK_WIDGET(l->data));
            DocWin* sel = host ? DocWin::selectedIn(*host) : nullptr;
            if (sel && owns(sel))
                return sel;
        }
    }
    return wins.empty() ? nullptr : wins.back().get();
}

void Shell::keyboardToText() {
    if (busy::any() || !gtkApp_)
        return;
    GtkWindow* active = gtk_application_get_active_window(gtkApp_);
    HostWindow* host = active ? HostWindow::of(GTK_WIDGET(active)) : nullptr;
    HostedTab* tab = host ? host->selected() : nullptr;
    if (!tab)
        return;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(active));
    if (focus && gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER))
        return;
    gtk_widget_grab_focus(tab->focusWidget());
}

HostWindow& Shell::newHost() {
    return HostWindow::create(gtkApp_);
}

std::vector<HostWindow*> Shell::hosts() const {
    std::vector<HostWindow*> out;
    for (const auto& w : wins) {
        HostWindow* host = w->host();
        if (host && std::find(out.begin(), out.end(), host) == out.end())
            out.push_back(host);
    }
    return out;
}

bool Shell::owns(const DocWin* d) const {
    return std::any_of(wins.begin(), wins.end(), [d](const auto& w) { return w.get() == d; });
}

std::shared_ptr<DocWin> Shell::makeWindow(const std::string& folder, const std::optional<std::string>& path,
                                          bool blank, std::optional<std::pair<long long, double>> restore,
                                          const std::optional<std::vector<long long>>& selection) {
    std::optional<DocWin::Restore> r;
    if (restore)
        r = DocWin::Restore{restore->first, restore->second};
    auto d = DocWin::create(*this, folder, path, blank, r);
    d->initSel = selection;
    wins.push_back(d);
    return d;
}

void Shell::cascade(DocWin& d, DocWin* from) {
    HostWindow& host = newHost();
    d.attachTo(host);
    if (from && from->host()) {
        // From a window in full screen the new one starts at its windowed
        // frame, not at the screen-sized one.
        Rect f = inFullScreen(*from)
                     ? resolveWindowFrame(from->normalFrame, screenVisibleFrames(), mainScreenVisibleFrame()).first
                     : hostFrame(from->host()->window());
        f.x += kCascade;
        f.y += kCascade;
        applyHostFrame(host.window(), f);
        d.normalFrame = f;
    } else {
        d.normalFrame = hostFrame(host.window());
    }
    host.present();
}

void Shell::placeAsTab(DocWin& d, DocWin& beside) {
    HostWindow* host = beside.host();
    if (!host) {
        cascade(d, nullptr);
        return;
    }
    d.attachTo(*host);
    d.normalFrame = inFullScreen(beside) ? beside.normalFrame : std::optional<Rect>(hostFrame(host->window()));
    // Right after its sibling, not at the end of the row.
    AdwTabView* view = host->tabView();
    if (AdwTabPage* sibling = beside.tabPage(); sibling && d.tabPage())
        adw_tab_view_reorder_page(view, d.tabPage(), adw_tab_view_get_page_position(view, sibling) + 1);
}

void Shell::followUp() {
    // One follow-up at a time: it pushes the state as it is when it runs, so
    // a change made while one is pending is covered by it.
    if (followUpT_ && followUpT_->pending())
        return;
    followUpT_ = clock_.schedule(kFollowUp, [this] { pushTabbed(); });
}

void Shell::bringToFront(DocWin& d) {
    if (HostWindow* host = d.host()) {
        if (isMinimized(host->window()))
            gtk_window_unminimize(host->window());
    }
    d.present();
}

std::shared_ptr<DocWin> Shell::openWindow(const OpenRequest& request) {
    authorize(request.folder, Grant::Dirs);
    authorize(request.path, Grant::Paths);
    DocWin* c = currentDocWin();
    auto d = makeWindow(request.folder, request.path, request.blank, request.restore, request.selection);
    cascade(*d, c);
    followUp();
    return d;
}

void Shell::newTab() {
    DocWin* s = currentDocWin();
    std::shared_ptr<DocWin> keepS;
    if (s) {
        keepS = s->shared_from_this();
        bringToFront(*s);
    }
    const std::string folder = s ? s->folder : home().path;
    authorize(folder, Grant::Dirs);
    DocWin* c = currentDocWin();
    auto d = makeWindow(folder, std::nullopt, true, std::nullopt, std::nullopt);
    if (s)
        placeAsTab(*d, *s);
    else
        cascade(*d, c);
    followUp();
    bringToFront(*d);
}

void Shell::newWindow() {
    DocWin* c = currentDocWin();
    const std::string folder = c ? c->folder : home().path;
    authorize(folder, Grant::Dirs);
    auto d = makeWindow(folder, std::nullopt, true, std::nullopt, std::nullopt);
    cascade(*d, c);
    followUp();
}

void Shell::reopenClosed() {
    std::optional<std::string> path;
    while (!closed_.empty()) {
        std::string p = closed_.back();
        closed_.pop_back();
        if (existsAny(p)) {
            path = std::move(p);
            break;
        }
    }
    menuStateChanged();
    if (!path)
        return;
    authorize(path, Grant::Paths);
    DocWin* c = currentDocWin();
    if (c && !c->path && c->ready) {
        bringToFront(*c);
        openFileIn(*path, c, false, std::nullopt);
    } else {
        openFileIn(*path, nullptr, true, std::nullopt);
    }
}

void Shell::cycleWindows() {
    std::vector<DocWin*> reps;
    for (HostWindow* host : hosts()) {
        DocWin* sel = DocWin::selectedIn(*host);
        if (owns(sel))
            reps.push_back(sel);
    }
    if (reps.size() < 2)
        return;
    size_t i = 0;
    if (DocWin* c = currentDocWin())
        for (size_t k = 0; k < reps.size(); ++k)
            if (reps[k]->host() == c->host())
                i = k;
    bringToFront(*reps[(i + 1) % reps.size()]);
}

void Shell::reopenRequested() {
    if (wins.empty()) {
        newWindow();
        return;
    }
    for (const auto& w : wins)
        if (HostWindow* host = w->host(); host && gtk_widget_get_visible(GTK_WIDGET(host->window())) &&
                                          !isMinimized(host->window()))
            return;
    DocWin* c = currentDocWin();
    if (c)
        bringToFront(*c);
}

void Shell::pushTabbed() {
    forEachReadyPage([](DocWin& w) {
        HostWindow* host = w.host();
        const bool v = host && host->tabCount() >= 2;
        if (v == w.tabbed)
            return;
        w.tabbed = v;
        // The tab bar sits above the page and covers none of it.
        w.push(std::string("oq.setTabbed(") + (v ? "true" : "false") + ", 0.0)");
    });
}
