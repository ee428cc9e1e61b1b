#include "export/page_text.h"

#include "platform/gobject_ptr.h"
#include "web/page_call.h"

#include <memory>

namespace PageText {

namespace {

struct Fetch {
    platform::GRef<WebKitWebView> web;
    std::function<void(Answer)> done;
    std::string text;
    long long id = 0;
    long long pieces = 1;
    long long got = 0;  // pieces in hand
};

void call(std::unique_ptr<Fetch> fetch, const std::string& script);

void onAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
    platform::GErrorPtr error;
    auto value = platform::adoptGRef(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    std::optional<nlohmann::json> answer = value ? messageOfValue(value.get()) : std::nullopt;
    if (!answer || !answer->is_object() || !(*answer)["text"].is_string())
        return fetch->done({std::nullopt, error ? (error.message() ? error.message() : "failed") : ""});
    std::string& piece = (*answer)["text"].get_ref<std::string&>();
    if (fetch->got == 0) {
        // The first answer says how many pieces there are.
        fetch->text = std::move(piece);
        const auto& pieces = (*answer)["pieces"];
        if (pieces.is_number_integer() && pieces.get<long long>() > 1) {
            const auto& id = (*answer)["id"];
            if (!id.is_number_integer())
                return fetch->done({});
            fetch->pieces = pieces.get<long long>();
            fetch->id = id.get<long long>();
        }
    } else {
        fetch->text += piece;
    }
    fetch->got += 1;
    if (fetch->got >= fetch->pieces) {
        auto done = std::move(fetch->done);
        return done({std::move(fetch->text), {}});
    }
    const std::string script =
        "return await oq.exportText(" + std::to_string(fetch->id) + ", " + std::to_string(fetch->got) + ");";
    call(std::move(fetch), script);
}

void call(std::unique_ptr<Fetch> fetch, const std::string& script) {
    WebKitWebView* web = fetch->web.get();
    webkit_web_view_call_async_javascript_function(web, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, onAnswered, fetch.release());
}

}  // namespace

void fetch(WebKitWebView* web, const std::string& body, const nlohmann::json& args,
           std::function<void(Answer)> done) {
    if (!web)
        return done({std::nullopt, "no web view"});
    const std::string script = pageFunctionScript(body, args);
    auto f = std::make_unique<Fetch>();
    f->web = platform::GRef<WebKitWebView>::ref(web);
    f->done = std::move(done);
    call(std::move(f), script);
}

}  // namespace PageText
