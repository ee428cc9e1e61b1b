// Local pictures without a window: asset names and exclusive creation, the
// HTML inliner and its limits, and what the picture scheme answers per URL.
#include "tests/support/temp_dir.h"
#include "web/url_error.h"
#include "window/img_scheme.h"
#include "window/local_images.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace {

using namespace testsupport;
using namespace LocalImages;

constexpr double kNow = 1700000123.75;  // whole seconds: 1700000123

AssetEnv allowAll() {
    AssetEnv env;
    env.mayWrite = [](const std::string&) { return true; };
    env.now = [] { return kNow; };
    return env;
}

// Stores "ours" as "shot.png" beside doc while the existence check sees
// every name free, as when files appear between the check and the write.
std::optional<std::string> storeMissingTheCheck(const std::string& doc) {
    AssetEnv env = allowAll();
    env.exists = [](const std::string&) { return false; };
    return storeImageAsset("ours", "shot.png", doc, env);
}

// A file of the given size that takes no room on disk.
void sparseFile(const std::string& path, off_t size) {
    ASSERT_TRUE(writeFile(path, ""));
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

TEST(AssetNames, CleaningTable) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"shot.png", "shot.png"},
        {"Photo.JPG", "Photo.jpg"},
        {"notes.txt", "notes.png"},
        {"archive.tar.gz", "archive.tar.png"},
        {".hidden.png", "hidden.png"},
        {"", "image.png"},
        {"../../evil.png", "evil.png"},
        {"a b.png", "a-b.png"},
        {"dir/sub/", "sub.png"},
        {"/", "-.png"},
        {"...", "image.png"},
        {"a..b.svg", "ab.svg"},
        {".png", "png.png"},
        {"noext", "noext.png"},
    };
    for (const auto& c : cases) {
        AssetName n = cleanAssetName(c.name);
        EXPECT_EQ(n.stem + "." + n.ext, c.file) << "name: " << c.name;
    }
    // A NUL inside the name does not shorten the file name it gives.
    AssetName n = cleanAssetName(std::string("evil.sh\0.png", 12));
    EXPECT_EQ(n.stem + "." + n.ext, "evil.sh.png");
}

TEST(AssetNames, ClashesCountUpWithinOneSecond) {
    TempDir tmp;
    const std::string doc = tmp / "notes/doc.md";
    const char* expected[] = {"assets/shot.png", "assets/shot-1700000123.png", "assets/shot-1700000123-1.png",
                              "assets/shot-1700000123-2.png"};
    for (const char* want : expected) {
        auto ref = storeImageAsset("bytes", "shot.png", doc, allowAll());
        ASSERT_TRUE(ref);
        EXPECT_EQ(*ref, want);
    }
    EXPECT_EQ(fileOrMissing(tmp / "notes/assets/shot-1700000123-2.png"), "bytes");
    // A folder of that name counts as taken too.
    ASSERT_EQ(::mkdir((tmp / "notes/assets/pic.gif").c_str(), 0755), 0);
    EXPECT_EQ(storeImageAsset("g", "pic.gif", doc, allowAll()), "assets/pic-1700000123.gif");
}

TEST(AssetNames, NameTakenAfterTheCheckIsNotOverwritten) {
    TempDir tmp;
    ASSERT_TRUE(writeFile(tmp / "assets/shot.png", "theirs"));
    // The check saw every name free; the file appeared before the write.
    auto ref = storeMissingTheCheck(tmp / "doc.md");
    ASSERT_TRUE(ref);
    EXPECT_EQ(*ref, "assets/shot-1700000123.png");
    EXPECT_EQ(fileOrMissing(tmp / "assets/shot.png"), "theirs");
    EXPECT_EQ(fileOrMissing(tmp / "assets/shot-1700000123.png"), "ours");
}

TEST(AssetNames, LinksAreNeverFollowed) {
    TempDir tmp;
    ASSERT_TRUE(writeFile(tmp / "assets/.keep", ""));
    // A dangling link and a link to an existing file under candidate names.
    ASSERT_EQ(::symlink((tmp / "outside-new.png").c_str(), (tmp / "assets/shot.png").c_str()), 0);
    ASSERT_TRUE(writeFile(tmp / "victim.png", "keep"));
    ASSERT_EQ(::symlink((tmp / "victim.png").c_str(), (tmp / "assets/shot-1700000123.png").c_str()), 0);
    auto ref = storeMissingTheCheck(tmp / "doc.md");  // even when the check misses them
    ASSERT_TRUE(ref);
    EXPECT_EQ(*ref, "assets/shot-1700000123-1.png");
    EXPECT_EQ(fileOrMissing(tmp / "outside-new.png"), "<missing>");
    EXPECT_EQ(fileOrMissing(tmp / "victim.png"), "keep");
}

TEST(AssetNames, RefusalsAndFailedWrites) {
    TempDir tmp;
    std::set<std::string> asked;
    AssetEnv env = allowAll();
    // The document may be written, the assets folder may not.
    env.mayWrite = [&](const std::string& p) {
        asked.insert(p);
        return p.find("/assets/") == std::string::npos;
    };
    EXPECT_EQ(storeImageAsset("x", "a.png", tmp / "doc.md", env), std::nullopt);
    EXPECT_TRUE(asked.count(tmp / "doc.md"));
    EXPECT_TRUE(asked.count(tmp / "assets/a.png"));
    EXPECT_EQ(fileOrMissing(tmp / "assets/a.png"), "<missing>");

    env.mayWrite = [](const std::string&) { return false; };
    EXPECT_EQ(storeImageAsset("x", "a.png", tmp / "doc.md", env), std::nullopt);

    // "assets" is a file: the folder cannot be made and nothing is stored.
    ASSERT_TRUE(writeFile(tmp / "b/assets", "file"));
    EXPECT_EQ(storeImageAsset("x", "a.png", tmp / "b/doc.md", allowAll()), std::nullopt);
}

TEST(PictureTypes, MimeTable) {
    struct Case {
        const char* ext;
        const char* mime;
    } cases[] = {{"jpg", "image/jpeg"}, {"JPEG", "image/jpeg"}, {"gif", "image/gif"}, {"svg", "image/svg+xml"},
                 {"webp", "image/webp"}, {"heic", "image/heic"}, {"HEIF", "image/heif"}, {"tif", "image/tiff"},
                 {"tiff", "image/tiff"}, {"bmp", "image/bmp"}, {"png", "image/png"}, {"", "image/png"},
                 {"txt", "image/png"}};
    for (const auto& c : cases)
        EXPECT_EQ(imageMimeType(c.ext), c.mime) << c.ext;
}

TEST(Inliner, LimitsSkipWhatDoesNotFitAndGoOn) {
    TempDir tmp;
    // 4, 2, 3, 3, 3 and 1.5 million bytes; the fourth is named through oq-img.
    const off_t sizes[] = {4000000, 2000000, 3000000, 3000000, 3000000, 1500000};
    std::string html;
    for (int i = 0; i < 6; ++i) {
        const std::string p = tmp / ("p" + std::to_string(i) + ".png");
        sparseFile(p, sizes[i]);
        html += i == 3 ? "<img src=\"oq-img://local" + p + "\">" : "<img src=\"file://" + p + "\">";
    }
    std::string out = inlineLocalImagesAllowed(html, kClipPerImage, kClipTotal, [](const std::string&) { return true; });
    // First and fifth keep their URLs; the others are data URLs in place.
    EXPECT_NE(out.find("src=\"file://" + tmp / "p0.png\""), std::string::npos);
    EXPECT_NE(out.find("src=\"file://" + tmp / "p4.png\""), std::string::npos);
    for (int i : {1, 2, 3, 5})
        EXPECT_EQ(out.find("p" + std::to_string(i) + ".png"), std::string::npos) << i;
    std::size_t count = 0;
    for (std::size_t at = out.find("src=\"data:image/png;base64,"); at != std::string::npos;
         at = out.find("src=\"data:image/png;base64,", at + 1))
        ++count;
    EXPECT_EQ(count, 4u);
    // Order kept: the first untouched reference comes before everything else.
    EXPECT_EQ(out.rfind("<img src=\"file://", 0), 0u);
}

TEST(Inliner, WhatIsRewrittenAndWhatIsNot) {
    TempDir tmp;
    ASSERT_TRUE(writeFile(tmp / "My Pic.JPG", "abc"));
    ASSERT_TRUE(writeFile(tmp / "denied.png", "abc"));
    ASSERT_TRUE(writeFile(tmp / "notes.txt", "abc"));
    const std::string enc = tmp.path() + "/My%20Pic.JPG";
    auto allowed = [&](const std::string& p) { return p.find("denied") == std::string::npos; };
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"<img src=\"file://" + enc + "\">", "<img src=\"data:image/jpeg;base64,YWJj\">"},
        {"x <img src=\"oq-img://local" + enc + "\"> ü", "x <img src=\"data:image/jpeg;base64,YWJj\"> ü"},
        // An attribute is an attribute however it is written.
        {"<img src='file://" + enc + "'>", "<img src='data:image/jpeg;base64,YWJj'>"},
        {"<IMG SRC=\"file://" + enc + "\">", "<IMG SRC=\"data:image/jpeg;base64,YWJj\">"},
        {"<img alt=\"a > b\" src=file://" + enc + ">", "<img alt=\"a > b\" src=data:image/jpeg;base64,YWJj>"},
        // Only a picture element's own src: not another attribute, not a
        // picture shown as code, in a comment or in a script.
        {"<img data-src=\"file://" + enc + "\">", "<img data-src=\"file://" + enc + "\">"},
        {"<pre><code>&lt;img src=\"file://" + enc + "\"&gt;</code></pre>",
         "<pre><code>&lt;img src=\"file://" + enc + "\"&gt;</code></pre>"},
        {"<p title='<img src=\"file://" + enc + "\">'>x</p>", "<p title='<img src=\"file://" + enc + "\">'>x</p>"},
        {"<!-- <img src=\"file://" + enc + "\"> -->", "<!-- <img src=\"file://" + enc + "\"> -->"},
        {"<script>'<img src=\"file://" + enc + "\">'</script><img src=\"file://" + enc + "\">",
         "<script>'<img src=\"file://" + enc + "\">'</script><img src=\"data:image/jpeg;base64,YWJj\">"},
        {"<textarea><img src=\"file://" + enc + "\"></TEXTAREA >",
         "<textarea><img src=\"file://" + enc + "\"></TEXTAREA >"},
        {"<img src=\"file://" + tmp / "denied.png\">", "<img src=\"file://" + tmp / "denied.png\">"},
        {"<img src=\"file://" + tmp / "notes.txt\">", "<img src=\"file://" + tmp / "notes.txt\">"},
        {"<img src=\"file://" + tmp / "missing.png\">", "<img src=\"file://" + tmp / "missing.png\">"},
        {"<img src=\"oq-img://elsewhere" + enc + "\">", "<img src=\"oq-img://elsewhere" + enc + "\">"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inlineLocalImagesAllowed(c.in, kClipPerImage, kClipTotal, allowed), c.out) << c.in;
}

TEST(Inliner, AnExportNamesNoPlaceOnThisComputer) {
    TempDir tmp;
    ASSERT_TRUE(writeFile(tmp / "a&b.png", "abc"));
    ASSERT_TRUE(writeFile(tmp / "denied.png", "abc"));
    auto allowed = [&](const std::string& p) { return p.find("denied") == std::string::npos; };
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        // A serialized page escapes "&" in attributes.
        {"<img src=\"oq-img://local" + tmp / "a&amp;b.png\">", "<img src=\"data:image/png;base64,YWJj\">"},
        // What cannot be inlined gives way to its alt text, or to nothing.
        {"<p><img alt=\"A &quot;map&quot; &lt;1&gt;\" src=\"oq-img://local" + tmp / "missing.png\"> after</p>",
         "<p>A \"map\" &lt;1&gt; after</p>"},
        {"<p><img src=\"file://" + tmp / "denied.png\" alt=\"secret\">.</p>", "<p>secret.</p>"},
        {"<img src=\"file://" + tmp / "notes.txt\">", ""},
        // Pictures elsewhere stay as they are.
        {"<img src=\"https://example.com/a.png\" alt=\"x\">", "<img src=\"https://example.com/a.png\" alt=\"x\">"},
        {"<img src=\"data:image/png;base64,AA==\">", "<img src=\"data:image/png;base64,AA==\">"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inlineForExport(c.in, allowed), c.out) << c.in;
}

TEST(ImgScheme, WhatEachURLGets) {
    TempDir tmp;
    ASSERT_TRUE(writeFile(tmp / "assets/My Pic.PNG", "png"));
    ASSERT_TRUE(writeFile(tmp / "hosts", "text"));
    ASSERT_TRUE(writeFile(tmp / "dir.png/x", ""));
    sparseFile(tmp / "limit.png", kServeLimit);
    sparseFile(tmp / "over.png", kServeLimit + 1);
    ASSERT_EQ(::mkfifo((tmp / "fifo.png").c_str(), 0644), 0);
    auto inside = [&](const std::string& p) { return p.rfind(tmp.path() + "/", 0) == 0; };
    const std::string base = "oq-img://local" + tmp.path();
    constexpr int kDenied = UrlError::NoPermissionsToReadFile;
    constexpr int kMissing = UrlError::FileDoesNotExist;
    struct Case {
        std::string url;
        int error;
        const char* mime;
    } cases[] = {
        {base + "/assets/My%20Pic.PNG", 0, "image/png"},
        {"oq-img://LOCAL" + tmp.path() + "/assets/My%20Pic.PNG", 0, "image/png"},
        {"OQ-IMG://local" + tmp.path() + "/assets/My%20Pic.PNG", 0, "image/png"},
        {base + "/limit.png", 0, "image/png"},
        {base + "/over.png", kMissing, ""},
        {base + "/missing.gif", kMissing, ""},
        {base + "/dir.png", kMissing, ""},
        {base + "/fifo.png", kMissing, ""},
        {base + "/hosts", kDenied, ""},
        {"oq-img://elsewhere" + tmp.path() + "/assets/My%20Pic.PNG", kDenied, ""},
        {"oq-img:///" + tmp.path() + "/x.png", kDenied, ""},
        {"noravi-app://local" + tmp.path() + "/assets/My%20Pic.PNG", kDenied, ""},
        {"oq-img://local/etc/x.png", kDenied, ""},               // outside the rule
        {base + "/assets/My%00Pic.PNG", kDenied, ""},            // NUL
        {base + "/assets/My%2", kDenied, ""},                     // broken escape
        {"oq-img://local", kDenied, ""},
        {"", kDenied, ""},
    };
    for (const auto& c : cases) {
        auto t = ImgSchemeHandler::resolve(c.url.c_str(), inside);
        EXPECT_EQ(t.error, c.error) << c.url;
        if (c.error == 0) {
            EXPECT_GE(t.fd, 0) << c.url;
            EXPECT_EQ(t.mimeType, c.mime) << c.url;
        }
    }
    auto t = ImgSchemeHandler::resolve((base + "/limit.png").c_str(), inside);
    EXPECT_EQ(t.size, kServeLimit);
    // "readImage" reads whole pictures under the same limit.
    auto whole = readPicture(tmp / "limit.png", kServeLimit);
    ASSERT_TRUE(whole);
    EXPECT_EQ(static_cast<std::int64_t>(whole->size()), kServeLimit);
    EXPECT_EQ(readPicture(tmp / "over.png", kServeLimit), std::nullopt);
    EXPECT_EQ(readPicture(tmp / "fifo.png"), std::nullopt);
    // No window any more: every request is refused.
    EXPECT_EQ(ImgSchemeHandler::resolve((base + "/assets/My%20Pic.PNG").c_str(), {}).error, kDenied);
}

}  // namespace
