#include "tests/support/release_kit.h"

#include "platform/bookmark.h"

#include <archive.h>
#include <archive_entry.h>
#include <glib.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace testsupport {

using platform::bookmark::base64Encode;

SigningKey::SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}

std::string SigningKey::publicKeyBase64() const {
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &length) != 1)
        return {};
    return base64Encode(std::string(reinterpret_cast<char*>(raw), length));
}

std::string SigningKey::signBase64(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        return {};
    return base64Encode(std::string(reinterpret_cast<char*>(signature), length));
}

bool SigningKey::writePrivatePem(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool written = PEM_write_PrivateKey(f, key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(f) == 0 && written;
}

bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(), &archive_write_free);
    if (archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
        archive_write_open_filename(zip.get(), path.c_str()) != ARCHIVE_OK)
        return false;
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        archive_entry_set_perm(entry.get(), e.mode);
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (e.kind) {
        case ZipEntry::Kind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
            break;
        case ZipEntry::Kind::dir:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case ZipEntry::Kind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), e.content.c_str());
            break;
        }
        if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK)
            return false;
        if (e.kind == ZipEntry::Kind::file && !e.content.empty() &&
            archive_write_data(zip.get(), e.content.data(), e.content.size()) < 0)
            return false;
    }
    return archive_write_close(zip.get()) == ARCHIVE_OK;
}

std::string sha256Hex(const std::string& bytes) {
    platform::GCharPtr hex(
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return hex.get();
}

bool writeFileList(const std::string& root) {
    const std::string list = root + "/share/noravi/files";
    std::vector<std::string> paths = {"share/noravi/files"};
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_directory(ec) || it->is_symlink(ec))
            paths.push_back(it->path().lexically_relative(root).string());
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    std::string text;
    for (const auto& p : paths)
        text += p + "\n";
    return !ec && writeFile(list, text);
}

std::string treeOf(const std::string& root) {
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string content;
        if (S_ISREG(st.st_mode))
            readFile(it->path(), content);
        else if (S_ISLNK(st.st_mode))
            content = "-> " + std::filesystem::read_symlink(it->path(), ec).string();
        lines.push_back(it->path().string() + " " + std::to_string(st.st_mode) + " " + content);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

std::vector<ZipEntry> withFileList(std::vector<ZipEntry> entries, const std::string& top) {
    std::string text = "share/noravi/files\n";
    for (const auto& e : entries)
        if (e.kind != ZipEntry::Kind::dir && e.name.starts_with(top + "/"))
            text += e.name.substr(top.size() + 1) + "\n";
    entries.push_back({top + "/share/noravi/files", ZipEntry::Kind::file, text});
    return entries;
}

bool runCommand(const std::vector<std::string>& argv, std::string* output) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    const bool ran = g_spawn_sync(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                                  output ? &out : nullptr, nullptr, &status, nullptr);
    if (output)
        *output = out ? out : "";
    g_free(out);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

// ---- HTTPS server -----------------------------------------------------------

namespace {

// Marks a message whose client is gone or that is done: nothing more is sent.
void watchEnd(SoupServerMessage* message) {
    auto ended = +[](SoupServerMessage* m, gpointer) {
        g_object_set_data(G_OBJECT(m), "noravi-ended", GINT_TO_POINTER(1));
    };
    g_signal_connect(message, "finished", G_CALLBACK(ended), nullptr);
    g_signal_connect(message, "disconnected", G_CALLBACK(ended), nullptr);
}

bool hasEnded(SoupServerMessage* message) {
    return g_object_get_data(G_OBJECT(message), "noravi-ended") != nullptr;
}

}  // namespace

HttpsServer::HttpsServer() {
    const std::string ca = dir_ / "ca", server = dir_ / "server";
    caFile_ = ca + ".pem";
    const bool made =
        runCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", ca + ".key", "-out", caFile_, "-days", "2", "-subj", "/CN=noravi test authority",
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"}) &&
        runCommand({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                    server + ".key", "-out", server + ".csr", "-subj", "/CN=127.0.0.1"}) &&
        writeFile(server + ".ext", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n") &&
        runCommand({"openssl", "x509", "-req", "-in", server + ".csr", "-CA", caFile_, "-CAkey", ca + ".key",
                    "-CAcreateserial", "-days", "2", "-extfile", server + ".ext", "-out", server + ".pem"});
    if (!made)
        return;
    platform::GErrorPtr error;
    platform::GRef<GTlsCertificate> certificate = platform::GRef<GTlsCertificate>::adopt(
        g_tls_certificate_new_from_files((server + ".pem").c_str(), (server + ".key").c_str(), error.out()));
    if (!certificate)
        return;
    context_ = g_main_context_ref_thread_default();
    auto soup = platform::GRef<SoupServer>::adopt(soup_server_new("tls-certificate", certificate.get(), nullptr));
    soup_server_add_handler(soup.get(), nullptr, handle, this, nullptr);
    if (!soup_server_listen_local(soup.get(), 0, SoupServerListenOptions(SOUP_SERVER_LISTEN_HTTPS | SOUP_SERVER_LISTEN_IPV4_ONLY),
                                  error.out()))
        return;
    GSList* uris = soup_server_get_uris(soup.get());
    if (uris)
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (port_ > 0)
        server_ = std::move(soup);
}

HttpsServer::~HttpsServer() {
    for (auto& source : trickles_)
        g_source_destroy(source.get());
    if (server_)
        soup_server_disconnect(server_.get());
    if (context_)
        g_main_context_unref(context_);
}

void HttpsServer::hold(const std::string& path) {
    std::lock_guard guard(lock_);
    heldPaths_.push_back(path);
}

void HttpsServer::release() {
    using Held = std::vector<platform::GRef<SoupServerMessage>>;
    auto* held = new Held;
    {
        std::lock_guard guard(lock_);
        heldPaths_.clear();
        held->swap(held_);
    }
    // Answered on the server's own thread.
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            // A client that gave up meanwhile has nothing left to answer.
            for (auto& message : *static_cast<Held*>(data))
                if (!hasEnded(message.get()))
                    soup_server_message_unpause(message.get());
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<Held*>(data); });
}

void HttpsServer::trickle(const std::string& path, std::string body, double interval) {
    std::lock_guard guard(lock_);
    answers_[path] = Answer{200, std::move(body), {}, interval};
}

void HttpsServer::startTrickle(SoupServerMessage* message, const Answer& answer) {
    struct Trickle {
        platform::GRef<SoupServerMessage> message;
        std::string body;
        std::size_t next = 0;
    };
    auto* t = new Trickle{platform::GRef<SoupServerMessage>::ref(message), answer.body};
    soup_message_headers_set_encoding(soup_server_message_get_response_headers(message), SOUP_ENCODING_CHUNKED);
    watchEnd(message);
    soup_server_message_pause(message);
    GSource* source = g_timeout_source_new(static_cast<guint>(answer.trickle * 1000));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* t = static_cast<Trickle*>(data);
            if (hasEnded(t->message.get()))
                return G_SOURCE_REMOVE;
            SoupMessageBody* body = soup_server_message_get_response_body(t->message.get());
            if (t->next < t->body.size())
                soup_message_body_append(body, SOUP_MEMORY_COPY, t->body.data() + t->next++, 1);
            if (t->next == t->body.size())
                soup_message_body_complete(body);
            soup_server_message_unpause(t->message.get());
            return t->next < t->body.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        t, [](gpointer data) { delete static_cast<Trickle*>(data); });
    g_source_attach(source, context_);
    trickles_.push_back(platform::GRef<GSource>::adopt(source));
}

std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsServer::serve(const std::string& path, std::string body, unsigned status) {
    std::lock_guard guard(lock_);
    answers_[path] = Answer{status, std::move(body), {}};
}

void HttpsServer::redirect(const std::string& path, const std::string& location, unsigned status) {
    std::lock_guard guard(lock_);
    answers_[path] = Answer{status, {}, location};
}

int HttpsServer::hits(const std::string& path) const {
    std::lock_guard guard(lock_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

std::string HttpsServer::lastUserAgent() const {
    std::lock_guard guard(lock_);
    return userAgent_;
}

void HttpsServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<HttpsServer*>(data);
    std::lock_guard guard(self->lock_);
    ++self->hits_[path];
    SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
    const char* agent = soup_message_headers_get_one(request, "User-Agent");
    self->userAgent_ = agent ? agent : "";
    auto it = self->answers_.find(path);
    if (it == self->answers_.end()) {
        soup_server_message_set_status(message, 404, nullptr);
        return;
    }
    const Answer& a = it->second;
    soup_server_message_set_status(message, a.status, nullptr);
    if (a.trickle > 0) {
        self->startTrickle(message, a);
        return;
    }
    if (!a.location.empty())
        soup_message_headers_replace(soup_server_message_get_response_headers(message), "Location", a.location.c_str());
    soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY, a.body.data(),
                                     a.body.size());
    if (std::find(self->heldPaths_.begin(), self->heldPaths_.end(), path) != self->heldPaths_.end()) {
        watchEnd(message);
        soup_server_message_pause(message);
        self->held_.push_back(platform::GRef<SoupServerMessage>::ref(message));
    }
}

HttpsServerThread::HttpsServerThread() {
    context_ = g_main_context_new();
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        {
            HttpsServer server;
            {
                std::lock_guard guard(lock_);
                server_ = &server;
                started_ = true;
            }
            ready_.notify_all();
            for (;;) {
                {
                    std::lock_guard guard(lock_);
                    if (stop_)
                        break;
                }
                g_main_context_iteration(context_, TRUE);
            }
        }
        g_main_context_pop_thread_default(context_);
    });
    std::unique_lock guard(lock_);
    ready_.wait(guard, [this] { return started_; });
}

HttpsServerThread::~HttpsServerThread() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    g_main_context_wakeup(context_);
    thread_.join();
    g_main_context_unref(context_);
}

}  // namespace testsupport
