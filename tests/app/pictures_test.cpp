// Pictures brought into the real program from other programs, on a desktop
// of its own: a picture another program put on the clipboard and picture
// files copied in a file manager, pasted with Ctrl+V and with the context
// menu's Paste; picture files dragged in from another program (a drag
// source of the test's own, moved with the real pointer) land where they
// were dropped, a dragged Markdown document opens, and any other file is
// left to the web view. Each picture is
// stored in "assets" beside the document and named in its text.
#include "tests/support/editor_program.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <dirent.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::kProgramSettle;
using testsupport::ProgramRun;
using testsupport::slurp;
using testsupport::waitUntil;

// A small PNG picture of one colour.
bool writePicture(const std::string& path, double red) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 12, 8);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, red, 0.3, 0.2);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

class Pictures : public testsupport::EditorProgram {
protected:
    // The names in the writing folder's "assets", or none.
    std::set<std::string> assets() {
        std::set<std::string> names;
        if (DIR* d = ::opendir((base / "w/assets").c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.')
                    names.insert(e->d_name);
            ::closedir(d);
        }
        return names;
    }

    // Another program owns the clipboard with the file's bytes as `type`,
    // until someone else takes it; answers once the clipboard offers it.
    std::unique_ptr<ProgramRun> offer(const std::string& type, const std::string& file) {
        auto clip = std::make_unique<ProgramRun>(
            std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", file}, env());
        const std::string offered = "xclip -o -selection clipboard -t TARGETS | grep -qxF '" + type + "'";
        EXPECT_TRUE(waitUntil([&] { return testsupport::runIn({"sh", "-c", offered}, env()) == 0; }, kProgramSettle))
            << "the clipboard never offered " << type;
        return clip;
    }

    // The geometry of the program's window: x, y, width, height.
    std::vector<int> windowBox(ProgramRun& run) {
        const std::string out = base / "geometry.txt";
        const std::string script = "xdotool search --onlyvisible --pid " + std::to_string(run.pid()) +
                                   " . | head -n1 | xargs -I{} xdotool getwindowgeometry --shell {} > '" + out + "'";
        if (testsupport::runIn({"sh", "-c", script}, env(), 30) != 0)
            return {};
        std::map<std::string, int> v;
        std::istringstream lines(slurp(out));
        for (std::string line; std::getline(lines, line);)
            if (auto eq = line.find('='); eq != std::string::npos)
                v[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        if (!v.count("WIDTH") || v["WIDTH"] <= 0)
            return {};
        return {v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]};
    }

    // Drags `files` from another program's window, with the real pointer,
    // and drops them at (x, y) of the screen. False when the drag never
    // ended in a drop.
    bool drag(const std::vector<std::string>& files, int x, int y) {
        std::vector<std::string> argv = {testsupport::builtProgram("tests/noravi-drag-files")};
        argv.insert(argv.end(), files.begin(), files.end());
        ProgramRun source(argv, env());
        if (!source.waitFor("ready", kProgramSettle))
            return false;
        // Its face at the top left of the screen, in front.
        keys({"xdotool", "search", "--sync", "--onlyvisible", "--name", "noravi drag source", "windowmove", "--sync",
              "0", "0", "windowraise"});
        keys({"xdotool", "mousemove", "--sync", "100", "100", "mousedown", "1"});
        // Past the distance that starts a drag, then over to the drop point
        // until the window there has taken the drag.
        for (int step = 1; step <= 8; ++step)
            keys({"xdotool", "mousemove", "--sync", std::to_string(100 + (x - 100) * step / 8),
                  std::to_string(100 + (y - 100) * step / 8)});
        const bool accepted = waitUntil([&] {
            keys({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y + 1)});
            keys({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
            return !source.matching("accepted").empty();
        }, kProgramSettle);
        keys({"xdotool", "mouseup", "1"});
        waitUntil([&] { return !source.matching("dropped").empty() || !source.matching("cancelled").empty(); },
                  kProgramSettle);
        if (accepted && !source.matching("dropped").empty())
            return true;
        for (const auto& line : source.lines())
            std::cerr << "drag source: " << line.text << "\n";
        return false;
    }
};

TEST_F(Pictures, APictureFromAnotherProgramIsPastedIntoAssets) {
    const std::string doc = base / "w/pasted.md", pic = base / "shot.png";
    ASSERT_TRUE(testsupport::writeFile(doc, "# Pasted\n\n"));
    ASSERT_TRUE(writePicture(pic, 0.9));
    auto run = start({doc});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");

    // A screenshot tool's picture: image/png and nothing else.
    auto clip = offer("image/png", pic);
    key("ctrl+v");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Pasted\n\n![](assets/image.png)"; }, kProgramSettle))
        << slurp(doc);
    EXPECT_EQ(slurp(base / "w/assets/image.png"), slurp(pic));

    // The context menu's Paste, chosen with the key the menu underlines.
    key("Return");
    const std::vector<int> box = windowBox(*run);
    ASSERT_EQ(box.size(), 4u);
    keys({"xdotool", "mousemove", "--sync", std::to_string(box[0] + box[2] / 2), std::to_string(box[1] + box[3] / 2),
          "click", "3"});
    ASSERT_TRUE(waitUntil([&] {
        ProgramRun shown({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(run->pid()), "."}, env());
        shown.wait(kProgramSettle);
        return shown.lines().size() > 1;
    }, kProgramSettle)) << "no context menu";
    key("p");
    EXPECT_TRUE(waitUntil([&] { return assets().size() == 2; }, kProgramSettle));
    EXPECT_TRUE(waitUntil([&] {
        const std::string text = slurp(doc);
        return text.rfind("![](assets/image-") != std::string::npos && text.find("![](assets/image.png)") != std::string::npos;
    }, kProgramSettle)) << slurp(doc);
    quit(*run);
}

TEST_F(Pictures, PictureFilesCopiedInAFileManagerArePastedIntoAssets) {
    const std::string doc = base / "w/copied.md", lamp = base / "pics/lamp.png", notes = base / "pics/notes.txt";
    ASSERT_TRUE(testsupport::writeFile(doc, "# Copied\n\n"));
    ASSERT_TRUE(testsupport::writeFile(notes, "not a picture"));
    ASSERT_TRUE(writePicture(lamp, 0.2));
    ASSERT_TRUE(testsupport::writeFile(base / "uris.txt", "file://" + lamp + "\r\nfile://" + notes + "\r\n"));
    auto run = start({doc});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+End");

    auto clip = offer("text/uri-list", base / "uris.txt");
    key("ctrl+v");
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Copied\n\n![lamp](assets/lamp.png)"; }, kProgramSettle))
        << slurp(doc);
    EXPECT_EQ(slurp(base / "w/assets/lamp.png"), slurp(lamp));
    EXPECT_EQ(assets(), std::set<std::string>{"lamp.png"});
    quit(*run);
}

TEST_F(Pictures, DroppedPicturesLandWhereTheyWereDroppedAndADroppedDocumentOpens) {
    const std::string doc = base / "w/drop.md", lamp = base / "lamp.png", other = base / "elsewhere/other.md";
    ASSERT_TRUE(testsupport::writeFile(doc, "# Drop\n\nFirst.\n\nLast.\n"));
    ASSERT_TRUE(testsupport::writeFile(other, "# Brought Over\n\nFrom another folder.\n"));
    ASSERT_TRUE(writePicture(lamp, 0.5));
    auto run = start({doc});
    ASSERT_TRUE(run) << "the page never became editable";
    key("ctrl+Home");
    const std::vector<int> box = windowBox(*run);
    ASSERT_EQ(box.size(), 4u);

    // Below the last line of the text, with the caret at its start: the
    // picture goes where it was dropped.
    ASSERT_TRUE(drag({lamp}, box[0] + box[2] / 2, box[1] + box[3] - 120));
    EXPECT_TRUE(waitUntil([&] { return slurp(doc) == "# Drop\n\nFirst.\n\nLast.\n![lamp](assets/lamp.png)"; },
                          kProgramSettle))
        << slurp(doc);
    EXPECT_EQ(slurp(base / "w/assets/lamp.png"), slurp(lamp));

    // A file that is neither is the web view's, as ever: its path as text.
    const std::string notes = base / "notes.txt";
    ASSERT_TRUE(testsupport::writeFile(notes, "plain notes"));
    ASSERT_TRUE(drag({notes}, box[0] + box[2] / 2, box[1] + box[3] - 120));
    EXPECT_TRUE(waitUntil([&] { return slurp(doc).find(notes) != std::string::npos; }, kProgramSettle))
        << slurp(doc);

    ASSERT_TRUE(drag({other}, box[0] + box[2] / 2, box[1] + box[3] / 2));
    EXPECT_TRUE(waitUntil([&] {
        return testsupport::runIn({"xdotool", "search", "--onlyvisible", "--name", "Brought Over"}, env()) == 0;
    }, kProgramSettle)) << "the dropped document did not open";
    EXPECT_EQ(slurp(other), "# Brought Over\n\nFrom another folder.\n");
    quit(*run);
}

}  // namespace
