#include "export/image_legibility.h"

#include "platform/lang.h"
#include "window/busy.h"

#include <adwaita.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>

namespace ImageLegibility {

namespace {

// A whole number with its thousands grouped as the texts write them
// ("30,000"), whatever the locale.
std::string grouped(long long n) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n < 0 ? -n : n);
    std::string plain(digits, end), out;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i > 0 && (plain.size() - i) % 3 == 0)
            out += ',';
        out += plain[i];
    }
    return n < 0 ? "-" + out : out;
}

struct Asked {
    std::function<void(Choice)> answer;
};

void onResponse(AdwMessageDialog*, const char* response, gpointer data) {
    auto* asked = static_cast<Asked*>(data);
    auto answer = std::move(asked->answer);
    asked->answer = nullptr;
    if (!answer)
        return;
    const std::string r = response ? response : "";
    answer(r == "pdf" ? Choice::Pdf : r == "image" ? Choice::Image : Choice::Cancel);
}

}  // namespace

double textPixels(double scale) {
    return kBodyText * scale;
}

bool legible(double scale) {
    return textPixels(scale) >= kLegibleText;
}

GtkWindow* ask(GtkWindow* parent, const Picture& picture, std::function<void(Choice)> answer) {
    const std::string wide = grouped(picture.width), tall = grouped(picture.height);
    const double text = textPixels(picture.scale);
    char high[16];
    auto [end, ec] = std::to_chars(high, high + sizeof high, std::round(text * 10) / 10, std::chars_format::general, 2);
    const std::string textHigh(high, end);
    const std::string body = platform::tr(
        "The document is too long for one picture that can be read: at " + tall + " pixels tall, the picture would be " +
            wide + " pixels wide, with its text about " + textHigh +
            " pixels high. A PDF keeps every page readable.",
        "这篇文稿太长，做不成一张看得清的长图：长图高 " + tall + " 像素，宽度只有 " + wide + " 像素，文字约 " +
            textHigh + " 像素高。PDF 能让每一页都清晰可读。");
    GtkWidget* dialog = adw_message_dialog_new(
        parent, platform::tr("The image would be too small to read", "长图会小得看不清").c_str(), body.c_str());
    auto* d = ADW_MESSAGE_DIALOG(dialog);
    adw_message_dialog_add_response(d, "cancel", platform::tr("Cancel", "取消").c_str());
    adw_message_dialog_add_response(d, "image", platform::tr("Export Image Anyway", "仍然导出长图").c_str());
    adw_message_dialog_add_response(d, "pdf", platform::tr("Export PDF…", "导出 PDF…").c_str());
    adw_message_dialog_set_response_appearance(d, "pdf", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(d, "pdf");
    adw_message_dialog_set_close_response(d, "cancel");
    auto* asked = new Asked{std::move(answer)};
    g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), asked,
                          [](gpointer data, GClosure*) { delete static_cast<Asked*>(data); }, GConnectFlags(0));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_present(GTK_WINDOW(dialog));
    busy::track(G_OBJECT(dialog));
    return GTK_WINDOW(dialog);
}

}  // namespace ImageLegibility
