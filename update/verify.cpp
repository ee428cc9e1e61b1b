/*
 * Ties a downloaded archive to a release in two steps. verifyArchive() hashes the file and
 * compares the result with the digest in the feed, then isSignedBy() rebuilds the signed text from
 * the release's fields and checks the Ed25519 signature over it. The signature never touches the
 * archive itself: it covers the digest field, so it says something about the file just because the
 * comparison came first. Failures to open, read, decode or compute end as an empty optional, false
 * or a value other than ok.
 */
#include "update/verify.h"

#include "platform/bookmark.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <memory>

namespace update {
namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Closes the descriptor on every way out of a function. A copy would close the same descriptor a
// second time, so keep it as one local object.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

constexpr std::size_t kChunk = 65536;

// Writes the high half of each byte first, so 0xA7 becomes "a7". The lower case matters because
// verifyArchive() compares digests as plain text.
std::string hexString(const unsigned char* bytes, std::size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0F];
    }
    return hex;
}

}  // namespace

std::optional<std::string> sha256OfFile(const std::string& path) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return std::nullopt;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    auto buffer = std::make_unique<unsigned char[]>(kChunk);
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer.get(), kChunk);
        // A signal arrived before any byte was read; nothing is lost, so the read is simply
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // A read error (a folder, a failing disk) must not pass for the
        // digest of the bytes read so far.
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(n)) != 1)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return std::nullopt;
    return hexString(digest, length);
}

std::string releaseStatement(const Release& release) {
    std::string statement = "noravi release\n";
    // Version "1.2.0" becomes the line "version 5:1.2.0". The length counts bytes, not characters,
    // and 24 places are ample for the 20 digits of the largest 64-bit size.
    auto field = [&statement](std::string_view name, std::string_view value) {
        std::array<char, 24> length{};
        const auto end = std::to_chars(length.data(), length.data() + length.size(), value.size()).ptr;
        statement += name;
        statement += ' ';
        statement.append(length.data(), end);
        statement += ':';
        statement += value;
        statement += '\n';
    };
    std::array<char, 24> build{};
    // Without a build the end stays at the start, the view below is empty and the line reads
    // "build 0:".
    const char* buildEnd = build.data();
    if (release.build)
        buildEnd = std::to_chars(build.data(), build.data() + build.size(), *release.build).ptr;
    // Order, names and separators are all part of the signed bytes; changing one makes existing
    // signatures fail.
    field("version", release.version);
    field("build", std::string_view(build.data(), static_cast<std::size_t>(buildEnd - build.data())));
    field("url", release.url);
    field("zip_url", release.zipUrl.value_or(""));
    field("zip_sha256", release.zipSha256.value_or(""));
    field("notes_en", release.notesEn.value_or(""));
    field("notes_zh", release.notesZh.value_or(""));
    return statement;
}

bool isSignedBy(const Release& release, std::string_view publicKeyBase64) {
    return release.releaseSig && verifySignature(releaseStatement(release), *release.releaseSig, publicKeyBase64);
}

bool verifySignature(std::string_view message, std::string_view signatureBase64,
                     std::string_view publicKeyBase64) {
    const auto signature = platform::bookmark::base64DecodeStrict(signatureBase64);
    const auto rawKey = platform::bookmark::base64DecodeStrict(publicKeyBase64);
    if (!signature || !rawKey)
        return false;
    // OpenSSL returns null for a raw Ed25519 key that is not 32 bytes long, so the null test below
    // also covers a wrong length.
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(rawKey->data()),
                                            rawKey->size()));
    MdCtxPtr ctx(EVP_MD_CTX_new());
    // The digest argument must be null, as Ed25519 does its own hashing.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // An error can give a negative result, which would count as true, hence the comparison with 1.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                            signature->size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::optional<std::string> keyIdOf(std::string_view publicKeyBase64) {
    const auto rawKey = platform::bookmark::base64DecodeStrict(publicKeyBase64);
    // Without the length test, any decodable text would get an id.
    if (!rawKey || rawKey->size() != 32)
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(rawKey->data(), rawKey->size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    return hexString(digest, 8);
}

ArchiveCheck verifyArchive(const std::string& archivePath, const Release& release,
                           std::string_view trustedKeyBase64) {
    const auto expected = release.zipSha256 ? normalizedDigest(*release.zipSha256) : std::nullopt;
    const auto actual = sha256OfFile(archivePath);
    // Both optionals are tested before their values, since two absent digests must not count as a
    // match.
    if (!expected || !actual || *expected != *actual)
        return ArchiveCheck::checksumMismatch;
    // The statement names the digest as the feed wrote it, which stands for
    // this archive's as it normalises to it.
    if (!isSignedBy(release, trustedKeyBase64))
        return ArchiveCheck::signatureInvalid;
    return ArchiveCheck::ok;
}

}  // namespace update
