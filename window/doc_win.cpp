/*
 * Ties one document's web view to its tab, its host window and the application. create builds the
 * object, and init then wires the view, the message handler and the signals before it asks for the
 * page. Messages from the page go up through handlePageMessage to the application, and answers
 * travel back as scripts through resolve, call, push or callAsync. Two maps lead from a web view
 * to a window and hold it weakly, so a lookup can yield null. close and the destructor share the
 * tornDown_ flag, so the message handler and the tab are taken down once.
 */
#include "window/doc_win.h"

#include "platform/diag.h"
#include "platform/lang.h"
#include "platform/timeline.h"
#include "store/paths.h"
#include "store/saved_text.h"
#include "store/search.h"
#include "web/js_encode.h"
#include "web/navigation.h"
#include "web/page_call.h"
#include "web/page_source.h"
#include "web/url_opener.h"
#include "web/web_context.h"
#include "window/app_delegate.h"
#include "window/context_menu.h"
#include "window/file_drop.h"
#include "window/host_window.h"
#include "window/img_scheme.h"
#include "window/pointer_strip.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace {


// Every uncaught script error of the page reaches the program as a "log"
// command: the message, a space, line:column.
constexpr char kErrorScript[] =
    "window.addEventListener('error',function(e){webkit.messageHandlers.app.postMessage("
    "{cmd:'log',msg:e.message+' '+e.lineno+':'+e.colno})})";

// Web view → its window, for services that only see the view (the picture
// scheme, the context menu). Main thread only.
std::unordered_map<WebKitWebView*, std::weak_ptr<DocWin>>& viewRegistry() {
    static std::unordered_map<WebKitWebView*, std::weak_ptr<DocWin>> map;
    return map;
}

// 24 characters are enough: the longest value, -9223372036854775808, takes 20. to_chars writes no
// terminator, so the string is built from the end it returns.
std::string intText(std::int64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

NavKind navKind(WebKitNavigationType t) {
    switch (t) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavKind::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavKind::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavKind::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavKind::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavKind::FormResubmitted;
    default: return NavKind::Other;
    }
}

// Response decisions are left to WebKit by returning FALSE. They must be sorted out first, because
// the cast below holds only for navigation and new-window decisions; for those TRUE says the
// matter is settled here.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    NavDecision d = decideNavigation(uri ? uri : "", navKind(webkit_navigation_action_get_navigation_type(action)),
                                     webkit_navigation_action_is_user_gesture(action));
    // Opening outside is separate from allowing: an address can go to the opener while the view
    // itself stays where it is.
    if (d.openOutside)
        urlOpener().open(uri);
    // A page never opens windows of its own.
    if (d.allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Only logs; FALSE leaves the rest of the failure to WebKit's default handling.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) {
    platform::diag::line(std::string("nav fail ") + (error ? error->message : ""));
    return FALSE;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // Stands before the timeline check because the window needs the commit whether or not timing
    // is recorded.
    if (event == WEBKIT_LOAD_COMMITTED) {
        if (DocWin* dw = DocWin::forWebView(view))
            dw->pageCommitted();
    }
    if (!platform::timeline::enabled())
        return;
    // The load starts once the web process runs and asks for the page.
    if (event == WEBKIT_LOAD_STARTED)
        platform::timeline::mark(platform::timeline::Phase::WebProcessUp);
    else if (event == WEBKIT_LOAD_FINISHED)
        platform::timeline::mark(platform::timeline::Phase::PageLoaded);
}

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    if (DocWin* dw = DocWin::forWebView(view))
        dw->webProcessEnded(reason);
}

void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    // The handler holds its window weakly: a message that arrives after the
    // window is gone is dropped.
    auto dw = static_cast<std::weak_ptr<DocWin>*>(data)->lock();
    if (!dw)
        return;
    // A value that cannot be turned into a message is dropped without an answer.
    auto body = messageOfValue(value);
    if (!body)
        return;
    dw->handlePageMessage(*body);
}

}  // namespace

std::string DocWin::pageURL() {
    return PageLoad::source().url;
}

// Two steps are needed because init uses weak_from_this, which yields nothing until a shared_ptr
// owns the object. Calling init from the constructor would register empty pointers.
std::shared_ptr<DocWin> DocWin::create(AppDelegate& app, std::string folder, std::optional<std::string> path,
                                       bool blank, std::optional<Restore> restore) {
    std::shared_ptr<DocWin> dw(new DocWin(app, std::move(folder), std::move(path), blank, restore));
    dw->init();
    return dw;
}

DocWin::DocWin(AppDelegate& app, std::string folder, std::optional<std::string> path, bool blank,
               std::optional<Restore> restore)
    : app(app),
      folder(std::move(folder)),
      savedText(std::make_shared<DocIO::SavedText>()),
      initOpen(std::move(path)),
      blank(blank),
      restore(restore) {}

// The order matters at the end: everything the page may call or trigger is connected before
// loadPage, so its first message and first load event already find the window.
void DocWin::init() {
    content_ = platform::adoptGRef(webkit_user_content_manager_new());
    // A window's pictures are served under its own access rules.
    ImgSchemeHandler::registerOn(WebContext::shared());
    web_ = WebContext::newWebView(content_.get());

    WebKitSettings* settings = webkit_web_view_get_settings(web_.get());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Where the page is transparent, the window shows through.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web_.get(), &clear);

    overlay_ = platform::GRef<GtkWidget>::refSink(gtk_overlay_new());
    gtk_overlay_set_child(GTK_OVERLAY(overlay_.get()), GTK_WIDGET(web_.get()));
    gtk_widget_set_hexpand(GTK_WIDGET(web_.get()), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(web_.get()), TRUE);
    HostWindow::setTab(overlay_.get(), this);
    attachWindowButtons();
    // Needed before the load, since the signal handlers get no window as data and find it through
    // forWebView.
    viewRegistry()[web_.get()] = weak_from_this();

    // The folder and the document to open are authorized before the page can ask for anything in
    // them.
    app.authorize(folder, AppDelegate::Grant::Dirs);
    app.authorize(initOpen, AppDelegate::Grant::Paths);

    webkit_user_content_manager_register_script_message_handler(content_.get(), "app", nullptr);
    // The closure owns the heap-allocated weak pointer and deletes it when the handler is
    // disconnected. The id is kept so that close can disconnect it.
    messageHandler_ = g_signal_connect_data(
        content_.get(), "script-message-received::app", G_CALLBACK(onScriptMessage),
        new std::weak_ptr<DocWin>(weak_from_this()),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<DocWin>*>(data); }, GConnectFlags(0));

    // Injected at document start, so errors in the page's own scripts are caught from the first
    // one on. The manager keeps its own reference, which is why this one is released right after.
    WebKitUserScript* script = webkit_user_script_new(kErrorScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), script);
    webkit_user_script_unref(script);

    g_signal_connect(web_.get(), "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(web_.get(), "load-failed", G_CALLBACK(onLoadFailed), nullptr);
    g_signal_connect(web_.get(), "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(web_.get(), "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
    keys_.attach(web_.get(), content_.get());
    attachPointerStrip(*this);
    attachFileDrop(*this);
    ContextMenu::attach(*this);

    loadPage();
    app.pageLoading(*this);
}

void DocWin::loadPage() {
    platform::timeline::mark(platform::timeline::Phase::PageAsked);
    PageLoad::load(web_.get(), PageLoad::source());
}

// Covers a window dropped without close. close itself cannot be called from here, since
// shared_from_this throws once the last owner is gone, so the steps that still make sense are
// repeated.
DocWin::~DocWin() {
    if (!tornDown_) {
        tornDown_ = true;
        if (messageHandler_)
            g_signal_handler_disconnect(content_.get(), messageHandler_);
        webkit_user_content_manager_unregister_script_message_handler(content_.get(), "app", nullptr);
        onPageClosed();
    }
    // Both links are cut while overlay_ and web_ still hold their objects, so neither the host nor
    // the registry is left with a pointer to a destroyed window or view.
    HostWindow::setTab(overlay_.get(), nullptr);
    viewRegistry().erase(web_.get());
}

// Null for an unknown view and for a window that is already being destroyed. The plain pointer
// does not keep the window alive, so it is for use at once and not for storing.
DocWin* DocWin::forWebView(WebKitWebView* view) {
    auto it = viewRegistry().find(view);
    if (it == viewRegistry().end())
        return nullptr;
    return it->second.lock().get();
}

namespace {

// A view that shows this window's document elsewhere (an export's) → the
// window whose picture rules it follows. Main thread only.
std::unordered_map<WebKitWebView*, std::weak_ptr<DocWin>>& lentViews() {
    static std::unordered_map<WebKitWebView*, std::weak_ptr<DocWin>> map;
    return map;
}

}  // namespace

// The key is a raw view pointer, so whoever lends must also call this with lend false before the
// view goes away.
void DocWin::lendPictures(WebKitWebView* view, bool lend) {
    if (lend)
        lentViews()[view] = weak_from_this();
    else
        lentViews().erase(view);
}

// A view's own window comes first; the lent entry counts only for views that have none. A lender
// that is gone gives null.
DocWin* DocWin::picturesFor(WebKitWebView* view) {
    if (DocWin* own = forWebView(view))
        return own;
    auto it = lentViews().find(view);
    return it == lentViews().end() ? nullptr : it->second.lock().get();
}

// Looked up from the widget on each call and not stored here, so callers must expect null when
// there is no host.
HostWindow* DocWin::host() const {
    return HostWindow::of(overlay_.get());
}

DocWin* DocWin::ofPage(AdwTabPage* page) {
    return dynamic_cast<DocWin*>(HostWindow::tabOf(page));
}

DocWin* DocWin::selectedIn(const HostWindow& host) {
    return dynamic_cast<DocWin*>(host.selected());
}

// Tabs that are not documents fail the cast and are left out; the host's order is kept.
std::vector<DocWin*> DocWin::tabsOf(const HostWindow& host) {
    std::vector<DocWin*> docs;
    for (HostedTab* tab : host.tabs())
        if (auto* dw = dynamic_cast<DocWin*>(tab))
            docs.push_back(dw);
    return docs;
}

// Keeps the last ordinary frame. Sizes reported in full screen or on the way in or out are
// ignored, as they would overwrite the frame to return to.
void DocWin::hostMapped(const Rect& frame, bool fullScreen) {
    if (!fsTransition && !fullScreen)
        normalFrame = frame;
}

void DocWin::shownAmongTabs() {
    app.schedulePersist();
}

// Does nothing for a window that already has a tab, so its view is never appended twice.
void DocWin::attachTo(HostWindow& h) {
    if (page_)
        return;
    page_ = adw_tab_view_append(h.tabView(), overlay_.get());
    adw_tab_page_set_title(page_, "noravi");
    adw_tab_view_set_selected_page(h.tabView(), page_);
}

void DocWin::present() {
    HostWindow* h = host();
    if (!h)
        return;
    // The tab is selected before the host is raised, so the host comes up with this document in
    // front.
    if (page_)
        adw_tab_view_set_selected_page(h->tabView(), page_);
    h->present();
}

bool DocWin::isFullScreen() const {
    HostWindow* h = host();
    return h && gtk_window_is_fullscreen(h->window());
}

double DocWin::tabBarHeight() const {
    // The tab bar has a row of its own above the tab view, so it never covers
    // the page: the page leaves nothing free for it. The shell's "setTabbed"
    // tells the page the same.
    return 0;
}

// The tab always takes the new title, but the host's title follows only the selected tab; a
// background document must not rename the window.
void DocWin::setTitle(const std::string& title) {
    if (page_)
        adw_tab_page_set_title(page_, title.c_str());
    HostWindow* h = host();
    if (h && h->selected() == this)
        gtk_window_set_title(h->window(), title.c_str());
}

void DocWin::becameActive() {
    // A needed menu rebuild waits until a window becomes active. The flag is cleared first, so a
    // request made during the build survives for the next activation.
    if (app.menuDirty) {
        app.menuDirty = false;
        app.buildMainMenu();
    }
    app.menuStateChanged();
}

// Closes the tab at most once: page_ is emptied before the tab view is called, so a nested call
// returns at the first check.
void DocWin::onPageClosed() {
    if (!page_)
        return;
    AdwTabPage* page = std::exchange(page_, nullptr);
    GtkWidget* view = gtk_widget_get_ancestor(overlay_.get(), ADW_TYPE_TAB_VIEW);
    // Outside a tab view there is no tab left to close.
    if (!view)
        return;
    // A tab whose own close button started this is still waiting for its
    // answer; asking the tab view to close it again would be ignored.
    if (std::exchange(pageClosePending_, false))
        adw_tab_view_close_page_finish(ADW_TAB_VIEW(view), page, TRUE);
    else
        adw_tab_view_close_page(ADW_TAB_VIEW(view), page);
}

void DocWin::close() {
    if (tornDown_)
        return;
    // Set before anything else, so a nested close returns at once and call and push send no more
    // scripts.
    tornDown_ = true;
    // Removing the window from app.wins below may drop its last other owner; this reference keeps
    // the object alive until the function ends.
    auto self = shared_from_this();
    // A search of a closed window has nobody to answer.
    if (searchJob)
        searchJob->setCancelled(true);
    if (messageHandler_) {
        g_signal_handler_disconnect(content_.get(), messageHandler_);
        messageHandler_ = 0;
    }
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), "app", nullptr);
    onPageClosed();
    auto& wins = app.wins;
    wins.erase(std::remove(wins.begin(), wins.end(), self), wins.end());
}

void DocWin::handlePageMessage(const nlohmann::json& body) {
    if (!body.is_object())
        return;
    // A command may close this window; keep it alive until the command is done.
    auto self = shared_from_this();
    app.pageMessage(*this, body);
}

// Answers the request with the given id: id 7 becomes "oq.resolve(7, ...)". It goes through call
// and not push, because the reply to "init" is due before the page has reported "ready".
void DocWin::resolve(const nlohmann::json& value, std::int64_t id, bool noReply) {
    if (noReply)
        return;
    call("oq.resolve(" + intText(id) + ", " + jsonText(value) + ")");
}

void DocWin::call(const std::string& script) {
    if (tornDown_)
        return;
    evaluatePageScript(web_.get(), script);
}

// Unlike call, this also needs the page to be ready; false tells the caller that nothing was sent.
bool DocWin::push(const std::string& script) {
    if (!ready || tornDown_)
        return false;
    evaluatePageScript(web_.get(), script);
    return true;
}

// done is skipped only when the window object no longer exists. A closed window that something
// still owns does get the answer, so callers that act on the window check isOpen first, as copyOut
// does.
void DocWin::callAsync(const std::string& body, std::function<void(DocWin&, std::optional<nlohmann::json>)> done) {
    std::weak_ptr<DocWin> weak = weak_from_this();
    callPageAsync(web_.get(), body, [weak, done = std::move(done)](std::optional<nlohmann::json> result) {
        if (auto dw = weak.lock())
            done(*dw, std::move(result));
    });
}

// Wraps the call in a function so the page can run it later: 12 and "oq.copyOut(true)" give
// "oq.afterKeys(12, () => oq.copyOut(true))".
std::string DocWin::afterKeys(std::uint64_t pressed, const std::string& call) {
    char count[24];
    const auto end = std::to_chars(count, count + sizeof count, pressed).ptr;
    return "oq.afterKeys(" + std::string(count, end) + ", () => " + call + ")";
}

void DocWin::showNotice(const std::string& text) {
    // Also on standard output: a line a writer may need to find later.
    platform::diag::line("NOTICE " + text);
    notice_.show(GTK_OVERLAY(overlay_.get()), text);
}

std::string DocWin::documentName() const {
    const std::optional<std::string>& doc = document();
    // Without a document the name is a translated placeholder, so it must not be taken for a file
    // name.
    return doc ? FS::lastComponent(*doc) : platform::tr("Untitled", "未命名");
}

nlohmann::json DocWin::lists() {
    return app.sidebarLists(*this);
}
