/*
 * Runs HTTPS GETs as a chain of GIO callbacks that pass one heap-allocated Job along. start() sets
 * up the session and timers and calls send(); onSent() either sends again for a redirect or checks
 * the answer and starts the body. readNext() and onRead() then alternate, with onWritten() between
 * them for a download, until an empty read marks the end. finish() deletes the job, so a callback
 * must return right after finish() or fail(). The timers never end a job themselves: they cancel
 * it, and the pending step then fails and finishes it.
 */
#include "update/fetch.h"

#include "platform/dispatch.h"
#include "platform/gobject_ptr.h"

#include <libsoup/soup.h>

#include <utility>

namespace update {
namespace {

using platform::GErrorPtr;
using platform::GRef;

constexpr gsize kChunk = 65536;
constexpr auto kUriFlags = GUriFlags(SOUP_HTTP_URI_FLAGS);

// One request from its first GET to its completion. It owns itself: every
// asynchronous step hands it on, and finish() deletes it.
struct Job {
    GRef<SoupSession> session;
    GRef<SoupMessage> message;
    GRef<GInputStream> body;
    GRef<GOutputStream> file;  // downloads only
    // Every step waits on it: the caller's, or one of the job's own.
    GRef<GCancellable> cancel;
    std::string destPath;
    FetchLimits limits;
    std::uint64_t received = 0;
    std::uint64_t receivedAtWindow = 0;  // at the start of the rate's window
    int redirects = 0;
    // GLib source ids, 0 while no timer runs. A timer that removes itself must clear its id first,
    // or finish() would remove a source that is already gone.
    guint deadline = 0;
    guint window = 0;
    // The deadline passed or the rate fell short: the job cancelled itself.
    bool expired = false;
    std::string text;  // getText only
    std::function<void(FetchStatus, std::string)> done;

    // The timers go first because they hold a plain pointer to the job. The callback and text are
    // moved out before the delete, and the callback runs last, when nothing here touches the job
    // any more. The text is passed on whatever the status, so after a failure it may hold part of
    // a body.
    void finish(FetchStatus status) {
        for (guint* source : {&deadline, &window})
            if (*source)
                g_source_remove(std::exchange(*source, 0u));
        auto callback = std::move(done);
        std::string result = std::move(text);
        delete this;
        callback(status, std::move(result));
    }

    // A step failed: for its own reason, or because it was cancelled.
    void fail(FetchStatus status) {
        // The state of the cancellable outranks the step's own error: a write broken off by the
        // deadline reports networkError, not fileError.
        if (g_cancellable_is_cancelled(cancel.get()))
            status = expired ? FetchStatus::networkError : FetchStatus::cancelled;
        finish(status);
    }

    void expire() {
        // Set before the cancel, so that the step which fails because of it already finds the
        // flag. In a download with a caller's cancellable, it is the caller's object that ends up
        // cancelled.
        expired = true;
        g_cancellable_cancel(cancel.get());
    }
};

bool isHttps(GUri* uri) {
    const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
    // Accepts null, so a failed parse can be passed straight in. The scheme is compared without
    // regard to case, and an empty host is refused.
    return scheme && g_ascii_strcasecmp(scheme, "https") == 0 && g_uri_get_host(uri) && *g_uri_get_host(uri);
}

GRef<GUri> parseUri(const std::string& text) {
    return GRef<GUri>::adopt(g_uri_parse(text.c_str(), kUriFlags, nullptr));
}

void send(Job* job, GUri* uri);
void readNext(Job* job);

void onClosed(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GErrorPtr error;
    // Closing can still report a failed write, so a download is ok only once this has succeeded.
    if (!g_output_stream_close_finish(G_OUTPUT_STREAM(stream), result, error.out())) {
        job->fail(FetchStatus::fileError);
        return;
    }
    job->finish(FetchStatus::ok);
}

void onWritten(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GErrorPtr error;
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, error.out())) {
        job->fail(FetchStatus::fileError);
        return;
    }
    readNext(job);
}

void onRead(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GErrorPtr error;
    GRef<GBytes> bytes = GRef<GBytes>::adopt(g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, error.out()));
    // Null means the read failed; the end of the body is a non-null block of size 0, handled
    // below.
    if (!bytes) {
        job->fail(FetchStatus::networkError);
        return;
    }
    gsize size = 0;
    const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    if (size == 0) {
        if (job->file)
            g_output_stream_close_async(job->file.get(), G_PRIORITY_DEFAULT, job->cancel.get(), onClosed, job);
        else
            job->finish(FetchStatus::ok);
        return;
    }
    // Counted before the chunk is stored or written, so nothing beyond maxBytes gets into the text
    // or the file. onWindow() measures the rate from the same counter.
    job->received += size;
    if (job->received > job->limits.maxBytes) {
        job->finish(FetchStatus::badAnswer);
        return;
    }
    if (!job->file) {
        job->text.append(chunk, size);
        readNext(job);
        return;
    }
    // The chunk stays alive in `bytes` only until this returns: the write
    // gets its own reference through the closure data below.
    struct Write {
        Job* job;
        GRef<GBytes> bytes;
    };
    auto* write = new Write{job, bytes};
    // The next read starts only from onWritten(), so at most one chunk is in memory however slow
    // the disk is.
    g_output_stream_write_all_async(
        job->file.get(), chunk, size, G_PRIORITY_DEFAULT, job->cancel.get(),
        +[](GObject* s, GAsyncResult* r, gpointer d) {
            // Frees the closure, and its hold on the chunk, after onWritten() returns. The job may
            // be deleted by then, which is harmless to Write as it has only a plain pointer to it.
            std::unique_ptr<Write> w(static_cast<Write*>(d));
            onWritten(s, r, w->job);
        },
        write);
}

void readNext(Job* job) {
    g_input_stream_read_bytes_async(job->body.get(), kChunk, G_PRIORITY_DEFAULT, job->cancel.get(), onRead, job);
}

void onFileCreated(GObject* file, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GErrorPtr error;
    GFileOutputStream* out = g_file_create_finish(G_FILE(file), result, error.out());
    if (!out) {
        job->fail(FetchStatus::fileError);
        return;
    }
    job->file = GRef<GOutputStream>::adopt(G_OUTPUT_STREAM(out));
    readNext(job);
}

void onSent(GObject* session, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<Job*>(data);
    GErrorPtr error;
    // Completes once the headers are in, with the body still unread, so status and size can be
    // judged first. An HTTP error status is not a failure here and is caught below.
    job->body = GRef<GInputStream>::adopt(soup_session_send_finish(SOUP_SESSION(session), result, error.out()));
    if (!job->body) {
        job->fail(FetchStatus::networkError);
        return;
    }
    SoupMessage* message = job->message.get();
    const guint status = soup_message_get_status(message);
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    if (SOUP_STATUS_IS_REDIRECTION(status)) {
        // A relative Location such as "/b" takes its scheme and host from the current request.
        // With kMaxRedirects at 5, the fifth redirect is followed and the sixth ends the job.
        const char* location = soup_message_headers_get_one(headers, "Location");
        GRef<GUri> next;
        if (location)
            next = GRef<GUri>::adopt(
                g_uri_parse_relative(soup_message_get_uri(message), location, kUriFlags, nullptr));
        // Followed here rather than by the session, so that no hop can leave
        // https.
        if (!next || !isHttps(next.get()) || ++job->redirects > Fetcher::kMaxRedirects) {
            job->finish(FetchStatus::badAnswer);
            return;
        }
        // The redirect's own body is dropped unread. The timers keep running, so all hops share
        // one deadline.
        job->body.reset();
        send(job, next.get());
        return;
    }
    if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
        job->finish(FetchStatus::badAnswer);
        return;
    }
    // This is 0 when the server announces no length, so the check only refuses early; the count in
    // onRead() is what enforces the limit.
    const goffset announced = soup_message_headers_get_content_length(headers);
    if (announced > 0 && static_cast<std::uint64_t>(announced) > job->limits.maxBytes) {
        job->finish(FetchStatus::badAnswer);
        return;
    }
    // An empty destPath is what marks a getText() job.
    if (job->destPath.empty()) {
        readNext(job);
        return;
    }
    GRef<GFile> dest = GRef<GFile>::adopt(g_file_new_for_path(job->destPath.c_str()));
    // The file is created only after the answer has passed the checks above, so a refused one
    // leaves no file. Creation fails when the path exists, and the private flag limits access to
    // the current user.
    g_file_create_async(dest.get(), G_FILE_CREATE_PRIVATE, G_PRIORITY_DEFAULT, job->cancel.get(), onFileCreated, job);
}

void send(Job* job, GUri* uri) {
    job->message = GRef<SoupMessage>::adopt(soup_message_new_from_uri(SOUP_METHOD_GET, uri));
    // Needed on each message, or the session would follow redirects itself and onSent() would not
    // see them.
    soup_message_add_flags(job->message.get(), SOUP_MESSAGE_NO_REDIRECT);
    soup_session_send_async(job->session.get(), job->message.get(), G_PRIORITY_DEFAULT, job->cancel.get(), onSent,
                            job);
}

}  // namespace

Fetcher::Fetcher(std::string userAgent, std::optional<std::string> caFile)
    : userAgent_(std::move(userAgent)), caFile_(std::move(caFile)) {}

namespace {

// Ends a request that never went out, after the caller has returned.
void failLater(Job* job, FetchStatus status) {
    platform::dispatch::main([job, status] { job->finish(status); });
}

guint milliseconds(double seconds) {
    // 0.25 becomes 250, and fractions of a millisecond are dropped. The product must fit in a
    // guint, which ends at about 4294967 seconds.
    return static_cast<guint>(seconds * 1000);
}

gboolean onDeadline(gpointer data) {
    auto* job = static_cast<Job*>(data);
    job->deadline = 0;
    job->expire();
    return G_SOURCE_REMOVE;
}

gboolean onWindow(gpointer data) {
    auto* job = static_cast<Job*>(data);
    // Windows follow one another and do not overlap. With minBytes 1000 and 5000 bytes at the
    // window's start, 5900 now ends the job, while 6200 passes and becomes the next start. Time
    // spent connecting or on redirects counts as zero bytes.
    if (job->received - job->receivedAtWindow < job->limits.minBytes) {
        job->window = 0;
        job->expire();
        return G_SOURCE_REMOVE;
    }
    job->receivedAtWindow = job->received;
    return G_SOURCE_CONTINUE;
}

void start(Job* job, const std::string& url, const std::string& userAgent,
           const std::optional<std::string>& caFile) {
    // getText() brings no cancellable, but the timers need one to stop the job.
    if (!job->cancel)
        job->cancel = GRef<GCancellable>::adopt(g_cancellable_new());
    GRef<GUri> uri = parseUri(url);
    if (!isHttps(uri.get())) {
        failLater(job, FetchStatus::badAnswer);
        return;
    }
    // A session per request: each has its own time-out, and nothing is
    // cached or kept between them. Without a file of its own the session
    // trusts the system's certificate authorities.
    GRef<GTlsDatabase> database;
    if (caFile) {
        database = GRef<GTlsDatabase>::adopt(g_tls_file_database_new(caFile->c_str(), nullptr));
        if (!database) {
            failLater(job, FetchStatus::networkError);
            return;
        }
    }
    // libsoup's time-out counts only silence: a byte now and then keeps a
    // request alive for ever. The deadline and the least rate do not.
    const auto timeout = static_cast<guint>(job->limits.idleSeconds);
    job->session = GRef<SoupSession>::adopt(
        database ? soup_session_new_with_options("user-agent", userAgent.c_str(), "timeout", timeout, "tls-database",
                                                 database.get(), nullptr)
                 : soup_session_new_with_options("user-agent", userAgent.c_str(), "timeout", timeout, nullptr));
    if (job->limits.deadlineSeconds > 0)
        job->deadline = g_timeout_add(milliseconds(job->limits.deadlineSeconds), onDeadline, job);
    if (job->limits.minBytes > 0 && job->limits.windowSeconds > 0)
        job->window = g_timeout_add(milliseconds(job->limits.windowSeconds), onWindow, job);
    send(job, uri.get());
}

}  // namespace

void Fetcher::getText(const std::string& url, const FetchLimits& limits,
                      std::function<void(FetchStatus, std::string)> done) {
    auto* job = new Job;
    job->limits = limits;
    job->done = std::move(done);
    start(job, url, userAgent_, caFile_);
}

void Fetcher::download(const std::string& url, const FetchLimits& limits, const std::string& destPath,
                       GCancellable* cancel, std::function<void(FetchStatus)> done) {
    auto* job = new Job;
    job->limits = limits;
    job->destPath = destPath;
    if (cancel)
        job->cancel = GRef<GCancellable>::ref(cancel);
    // Drops the text, which a download leaves empty, so that both kinds of request share one
    // callback type.
    job->done = [done = std::move(done)](FetchStatus status, std::string) { done(status); };
    start(job, url, userAgent_, caFile_);
}

}  // namespace update
