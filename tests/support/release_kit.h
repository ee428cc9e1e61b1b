// What tests of the updater need to play the maker of a release: a signing
// key, zip archives of any content (also ones no honest maker would build),
// and an HTTPS server on the loopback address with a certificate authority
// of its own.
#pragma once

#include "platform/gobject_ptr.h"
#include "tests/support/temp_dir.h"

#include <libsoup/soup.h>
#include <openssl/evp.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// An Ed25519 key pair made for the test, standing in for the maker's key.
class SigningKey {
public:
    SigningKey();
    bool valid() const { return key_ != nullptr; }
    std::string publicKeyBase64() const;
    std::string signBase64(const std::string& message) const;
    // The private key as PEM, for tools that sign on their own.
    bool writePrivatePem(const std::string& path) const;

private:
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

// One entry of a zip archive.
struct ZipEntry {
    enum class Kind { file, dir, symlink };
    std::string name;
    Kind kind = Kind::file;
    std::string content;  // a file's bytes, a link's target
    unsigned mode = 0644;
};

// Writes the entries, in order and with their names exactly as given, as a
// zip archive at path.
bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries);

std::string sha256Hex(const std::string& bytes);

// A program folder's list of its own files (update::kFileListPath): every
// file and link below root, the list included, as `cmake --install` writes
// it.
bool writeFileList(const std::string& root);
// Every item below root with its kind, mode and content, one a line, to see
// that nothing changed.
std::string treeOf(const std::string& root);
// The entries of a program folder named top in an archive, with that list.
std::vector<ZipEntry> withFileList(std::vector<ZipEntry> entries, const std::string& top);

// Runs a command (argv[0] looked up in PATH) and waits; true when it exited 0.
bool runCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

// An HTTPS server on 127.0.0.1 with a certificate for that address, issued by
// an authority made for it alone (caFile()). Serves on the main context of
// the thread that made it; its answers may be set from any thread.
class HttpsServer {
public:
    HttpsServer();
    ~HttpsServer();
    bool ok() const { return static_cast<bool>(server_); }
    const std::string& caFile() const { return caFile_; }
    // https://127.0.0.1:<port><path>
    std::string url(const std::string& path) const;

    void serve(const std::string& path, std::string body, unsigned status = 200);
    void redirect(const std::string& path, const std::string& location, unsigned status = 302);
    // Requests for path get no answer until release().
    void hold(const std::string& path);
    void release();
    // Requests for path get body one byte every `interval` seconds.
    void trickle(const std::string& path, std::string body, double interval);

    // Requests seen, by path, and the last User-Agent.
    int hits(const std::string& path) const;
    std::string lastUserAgent() const;

private:
    struct Answer {
        unsigned status = 200;
        std::string body;
        std::string location;
        double trickle = 0;  // seconds between bytes; 0: all at once
    };
    void startTrickle(SoupServerMessage* message, const Answer& answer);
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);

    TempDir dir_;
    std::string caFile_;
    platform::GRef<SoupServer> server_;
    int port_ = 0;
    mutable std::mutex lock_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, int> hits_;
    std::vector<std::string> heldPaths_;
    std::vector<platform::GRef<SoupServerMessage>> held_;
    // Trickles still sending go with the server.
    std::vector<platform::GRef<GSource>> trickles_;
    GMainContext* context_ = nullptr;
    std::string userAgent_;
};

// The same server on a thread of its own, for tests that wait for another
// process without running their main loop.
class HttpsServerThread {
public:
    HttpsServerThread();
    ~HttpsServerThread();
    HttpsServer& server() { return *server_; }

private:
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable ready_;
    HttpsServer* server_ = nullptr;
    bool started_ = false;
    bool stop_ = false;
    GMainContext* context_ = nullptr;
};

}  // namespace testsupport
