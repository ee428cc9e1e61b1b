/*
 * Builds a first document in Chinese or English and puts it into a writing folder when a search
 * there finds no Markdown. The folder's path is worded twice for the text, once as a short display
 * form and once as a note on where the files are kept, and the joined text then goes to disk in a
 * single write. Nothing is kept between calls: the language and the standard folders are asked for
 * anew.
 */
#include "app/welcome.h"

#include "platform/dirs.h"
#include "platform/lang.h"
#include "store/fileio.h"
#include "store/support.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace {

const char kSep[] = " \u203a ";

bool zh() {
    return platform::uiLanguage() == "zh";
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

std::string slashesToSeparators(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '/')
            out += kSep;
        else
            out += c;
    }
    return out;
}

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    // The size test must come first: with a shorter s the unsigned subtraction would wrap to a
    // huge position and compare would throw.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether a ".md" item lies below dir. Entries are never followed through
// links, hidden entries are skipped with everything inside them, and the walk
// stops at the first hit.
bool holdsMarkdown(const std::string& dir, int depth = 0) {
    // The start folder has depth 0, so folders down to depth 64 are read; anything deeper counts
    // as holding no Markdown.
    if (depth > 64)
        return false;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    std::vector<std::string> subdirs;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        // The name alone decides, before the type is looked up, so a folder or a link called
        // "a.MD" is a hit as well.
        if (endsWith(lowered(name), ".md")) {
            found = true;
            break;
        }
        std::string child = dir + "/" + name;
        struct stat st {};
        // lstat reports on the link itself, so a linked folder fails S_ISDIR and is not entered,
        // which also keeps link loops out.
        if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            subdirs.push_back(std::move(child));
    }
    ::closedir(d);
    if (found)
        return true;
    // Walked only after closedir, so the recursion holds one directory handle at a time instead of
    // one per level.
    for (const auto& s : subdirs)
        if (holdsMarkdown(s, depth + 1))
            return true;
    return false;
}

}  // namespace

std::string friendlyFolderPath(const std::string& p) {
    const std::string cloud = platform::dirs::cloudDrive();
    // The added slash ends the match at a folder boundary: the prefix "/home/u/x/" does not fit
    // "/home/u/xy/z", nor the folder "/home/u/x" itself.
    if (startsWith(p, cloud + "/"))
        return (zh() ? "iCloud 云盘 \u203a " : "iCloud Drive \u203a ") + slashesToSeparators(p.substr(cloud.size() + 1));
    const std::string& support = FS::supportDir();
    // Tested before home, since a data folder inside home would otherwise show its real path.
    // Whatever follows the prefix is dropped for the fixed name.
    if (!support.empty() && startsWith(p, support + "/"))
        return zh() ? "本机数据文件夹 \u203a noravi" : "this computer\u2019s data folder \u203a noravi";
    const std::string home = platform::dirs::home();
    // Without the empty test the prefix would be a bare "/", which begins every absolute path.
    if (!home.empty() && startsWith(p, home + "/"))
        return slashesToSeparators(p.substr(home.size() + 1));
    return p;
}

std::string storageNote(const std::string& p) {
    const bool inCloud = startsWith(p, platform::dirs::cloudDrive() + "/");
    if (inCloud)
        return zh() ? "如需更换位置，可选择「文件 \u203a 选择文件夹…」。" : "To use another folder, choose File \u203a Choose Folder…";
    return zh() ? "它们目前仅保存在这台电脑上。如需跨设备同步，可在「文件 \u203a 选择文件夹…」中选择一个同步文件夹。"
                : "They are saved on this computer only. To sync them, choose a synced folder with File \u203a Choose Folder…";
}

std::string welcomeFileName() {
    return zh() ? "欢迎使用 noravi.md" : "Welcome to noravi.md";
}

std::string welcomeText(const std::string& folder) {
    const std::string f = friendlyFolderPath(folder);
    // Takes the raw path, not f: the note looks for the cloud folder's prefix, which the display
    // form no longer has.
    const std::string n = storageNote(folder);
    std::vector<std::string> lines;
    if (zh()) {
        lines = {
            "# 欢迎使用 noravi",
            "",
            "一间安静的写作室。这里没有 AI，只有你自己的字。",
            "",
            "## 自动保存",
            "",
            "你写下的内容会自动保存为纯 Markdown 文件，存放在 **" + f + "**。" + n +
                "电脑上任意 `.md` 文件均可在此打开。在左侧边栏右键文稿即可**置顶**。",
            "",
            "## 写作",
            "",
            "行首输入 `/` 可插入标题、列表、表格与提示框。选中文字可设置**加粗**、*斜体*、==高亮==与链接。Markdown "
            "语法符号会自动隐去。",
            "",
            "## 右下角",
            "",
            "- **自写**：开启时，外部粘贴的文字会先收入「外来」，不直接混入正文。",
            "- **专注**（Ctrl+Alt+Shift+F）：仅保持当前段落明亮。",
            "- **阅读**（Ctrl+Alt+Shift+R）：通读全文，或逐节审阅。",
            "",
            "## 右上角",
            "",
            "- **想法**（Ctrl+Alt+Shift+M）：附着在正文旁的批注，按 Ctrl+Alt+M 随时记录。",
            "- **外来与删稿**（Ctrl+Alt+Shift+E）：暂存外部粘贴的文字，以及删除的段落。",
            "",
            "> [!NOTE]",
            "> 所见即所写。",
            "",
            "- [ ] 写下第一段文字",
            "- [ ] 读完后可随时删除此文稿",
        };
    } else {
        // Each entry becomes one line of the file. Neighbouring literals with no comma between
        // them form a single entry, so a forgotten comma would silently merge two lines.
        lines = {
            "# Welcome to noravi",
            "",
            "A quiet room for writing. No AI in here \u2014 just you and your own words.",
            "",
            "## It saves by itself",
            "",
            "Everything you write is saved as you go, as plain Markdown files in **" + f + "**. " + n +
                " Any `.md` file opens here too. Right-click a document in the sidebar to **Pin** it.",
            "",
            "## Writing",
            "",
            "Type `/` at the start of a line for headings, lists, tables and callouts. Select a few words for "
            "**bold**, *italic*, ==highlight== and links. The Markdown symbols stay out of sight.",
            "",
            "## Bottom right",
            "",
            "- **Own Words**: text pasted from outside stays in Outside instead of coming straight into your draft.",
            "- **Focus** (Ctrl+Alt+Shift+F): only the paragraph you're in stays bright.",
            "- **Read** (Ctrl+Alt+Shift+R): read straight through, or one section at a time, the way your reader will.",
            "",
            "## Top right",
            "",
            "- **Thoughts** (Ctrl+Alt+Shift+M): notes beside the text, for an idea you can't fit in yet. Add one with "
            "Ctrl+Alt+M.",
            "- **Outside & Cuts** (Ctrl+Alt+Shift+E): text pasted from outside, and paragraphs you deleted.",
            "",
            "> [!NOTE]",
            "> What you see is the writing.",
            "",
            "- [ ] Write your first paragraph",
            "- [ ] Delete this document when you're done",
        };
    }
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

std::optional<std::string> writeWelcomeDocument(const std::string& folder) {
    // The welcome file itself ends in .md, so while it is there another call writes nothing, even
    // if the interface language and with it the file name has changed.
    if (holdsMarkdown(folder))
        return std::nullopt;
    const std::string target = folder + "/" + welcomeFileName();
    // writeAtomic answers 0 on success. A failed write returns the same as a folder with Markdown,
    // so the caller cannot tell them apart.
    if (FS::writeAtomic(target, welcomeText(folder)) != 0)
        return std::nullopt;
    return target;
}
