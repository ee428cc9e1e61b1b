// A page whose web process ended (a crash, the memory limit, a kill from
// outside) shows its last picture and takes no keys any more. The window says
// so at once and loads its page again on the same document, once the saves
// the page sent have ended: the text as last saved, or the rescue copy of a
// save that failed, with the caret and the scroll where they were. A page that ends again before it is ready is left
// as it is, so a document that brings the page down cannot loop.
#include "window/doc_win.h"

#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/dispatch.h"
#include "platform/lang.h"

void DocWin::pageCommitted() {
    // The keys counted so far went to the page before this one.
    keys_.restart();
}

void DocWin::webProcessEnded(WebKitWebProcessTerminationReason reason) {
    // The program never ends a page's process itself.
    if (tornDown_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crashed";
    const std::optional<std::string> doc = document();
    platform::diag::line(std::string("page ") + why + " " + doc.value_or("-"));
    // A close that waits for this page's flush gets no answer now; the
    // writer decides again once the page is back.
    if (closing) {
        closing = false;
        if (closeTimer_)
            closeTimer_->cancel();
        declinePageClose();
    }
    const std::string name = documentName();
    if (restarting_) {
        showNotice(platform::tr("The editor of “" + name + "” stopped again while loading. Close this window "
                                "and open the document anew.",
                                "“" + name + "”的编辑器在加载时再次停止。请关闭此窗口，重新打开文稿。"));
        return;
    }
    restarting_ = true;
    ready = false;
    initOpen = doc;
    opening.reset();
    restore = Restore{cursor, scroll};
    showNotice(platform::tr("The editor of “" + name + "” stopped unexpectedly and was loaded again. Anything "
                            "typed after its last save may be lost.",
                            "“" + name + "”的编辑器意外停止，已重新载入。最后一次保存之后输入的内容可能已丢失。"));
    // Saves the page sent before it ended may still be running: the page
    // comes back once they are done, so that it reads what they wrote (or
    // the rescue copy of one that failed), never the text before them.
    std::weak_ptr<DocWin> weak = weak_from_this();
    platform::dispatch::serialQueue("oq.save").async([weak] {
        platform::dispatch::main([weak] {
            if (auto w = weak.lock(); w && w->isOpen())
                w->loadPage();
        });
    });
}
