/*
 * Builds the main menu as a tree of nodes and derives the other views of it from that tree. Small
 * helpers make the nodes, and page commands are mapped to a shared action with the command as
 * target, or to a check-mark action of their own. The tree is built once, on first use, and
 * flattenMenu walks it to give one row per item in the chosen language. Nodes hold bare pointers,
 * so the strings they point to must live as long as the tree: they are literals, constants or the
 * interned toggle names.
 */
#include "app/menu_table.h"

#include <gio/gio.h>

#include <algorithm>

namespace {

using K = MenuNode::Kind;

// Shortcut modifiers as the desktop writes them. The primary modifier is
// Control; Control+Alt and Control+Alt+Shift give the two further classes.
#define C "<Control>"
// These are macros because adjacent string literals join at compile time: CS "n" becomes
// "<Control><Shift>n". A pointer constant could not be joined that way.
#define CS "<Control><Shift>"
#define CA "<Control><Alt>"
#define CAS "<Control><Alt><Shift>"

// The accelerators are optional and come last, so an item with a shortcut but no target has to
// pass nullptr for the target first.
MenuNode item(const char* en, const char* zh, const char* action, const char* target = nullptr,
              std::vector<const char*> accels = {}) {
    // The values fill MenuNode by position, so reordering its fields breaks this line and the
    // other brace initializers here. The fields after accels keep their defaults.
    return {K::Item, en, zh, action, target, std::move(accels)};
}
// A page command; commands the page reports a state for get their own
// check-mark action ("app.ui-<command>").
MenuNode page(const char* en, const char* zh, const char* command, std::vector<const char*> accels = {});
// Takes a finished node and returns it marked, so it can wrap the result of item or page. The node
// keeps its action, target and accelerators, which is what lets its keys work without a visible
// entry.
MenuNode hidden(MenuNode n) {
    n.hidden = true;
    return n;
}
// The titles stay empty strings, not null, so code that turns them into std::string can do so for
// this kind too.
MenuNode sep() {
    return {K::Separator};
}
// Children are whole nodes held by value, so submenus nest to any depth, as Export does inside
// File.
MenuNode sub(const char* en, const char* zh, std::vector<MenuNode> children) {
    MenuNode n{K::Submenu, en, zh};
    n.children = std::move(children);
    return n;
}
// The id is stored as a pointer, so it must outlive the table; the callers pass the constants from
// the header. The children stay empty here.
MenuNode dyn(const char* en, const char* zh, const char* id) {
    MenuNode n{K::Dynamic, en, zh};
    n.dynamic = id;
    return n;
}
// Sets only the text to display and leaves accels empty, so Cut, Copy and Paste show a shortcut
// without claiming the key.
MenuNode shown(MenuNode n, const char* accel) {
    n.shownAccel = accel;
    return n;
}

// This list drives three things: which page commands get a check-mark action, the interned names,
// and pageToggles, from which menuStates makes its "ui-" entries. Adding a command here moves it
// from "app.m" to an action of its own.
const char* const kToggles[] = {"sidebar", "outline", "elsewhere", "cuts", "thoughts",
                                "focus",   "read",    "source",    "versions", "gsearch"};

// Undo, redo and select all also serve the program's other windows; new
// drafts and quick open reach the document window from any of ours.
const char* actionForCommand(const char* command) {
    // Toggles are tested first, and null tells page to use the check-mark action instead. The
    // string_view makes this a comparison of text; comparing the two pointers would depend on
    // where the literals are stored.
    for (const char* t : kToggles)
        if (std::string_view(t) == command)
            return nullptr;
    const std::string_view c = command;
    // These are the commands that focusWidgetAction knows, and the pair below matches
    // reachesFromAnyWindow. The groups must stay in step, because menuStates enables "edit",
    // "m-any" and "m" under different conditions.
    if (c == "undo" || c == "redo" || c == "selectAll")
        return "app.edit";
    if (c == "new" || c == "quickopen")
        return "app.m-any";
    return "app.m";
}

// The part after "app." must equal the key menuStates builds: "read" gives "app.ui-read" here and
// "ui-read" there.
std::string toggleAction(const char* command) {
    return std::string("app.ui-") + command;
}

// The check-mark actions need names that live as long as the table.
const char* internToggle(const char* command) {
    // The vector is filled once and not changed afterwards, so the pointers handed out below stay
    // valid. Adding names later could reallocate it and leave nodes with dangling action pointers.
    static std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const char* t : kToggles)
            v.push_back(toggleAction(t));
        return v;
    }();
    // Names were pushed in the order of kToggles, so one index serves both: "sidebar" is at 0 in
    // the list and "app.ui-sidebar" at 0 in names.
    for (size_t i = 0; i < std::size(kToggles); ++i)
        if (std::string_view(kToggles[i]) == command)
            return names[i].c_str();
    // page does not get here, since it asks only for commands that actionForCommand found in the
    // same list.
    return nullptr;
}

MenuNode page(const char* en, const char* zh, const char* command, std::vector<const char*> accels) {
    // An ordinary command shares its action and is told apart by its target: "bold" becomes action
    // "app.m" with target "bold".
    if (const char* a = actionForCommand(command))
        return item(en, zh, a, command, std::move(accels));
    // A toggle needs no target, because its command is already part of the action name. Both
    // "read" items therefore get the same action, "app.ui-read".
    return item(en, zh, internToggle(command), nullptr, std::move(accels));
}

// The order of the nodes is the order of the menu. A hidden item adds a second shortcut, as
// "quickopen" has both Control+P and Control+Shift+O, or a command that has keys but no entry,
// such as "app.cycleTheme". An action named here needs a matching key, without "app.", in
// menuStates for its state to be decided there.
std::vector<MenuNode> buildTable() {
    return {
        sub("File", "文件",
            {
                page("New Draft", "新建文稿", "new", {C "n"}),
                item("New Tab", "新建标签页", "app.newTab", nullptr, {C "t"}),
                item("New Window", "新建窗口", "app.newWindow", nullptr, {CS "n"}),
                page("Quick Open…", "快速打开…", "quickopen", {C "p"}),
                hidden(page("Quick Open", "快速打开", "quickopen", {CS "o"})),
                sep(),
                item("Choose Folder…", "选择文件夹…", "app.chooseFolder", nullptr, {C "o"}),
                dyn("Recent Folders", "最近使用的文件夹", kRecentFoldersMenu),
                item("Open Markdown File…", "打开 Markdown 文件…", "app.openFilePanel"),
                dyn("Open Recent", "打开最近使用", kOpenRecentMenu),
                item("Reopen Closed File", "重新打开已关闭的文件", "app.reopenClosed", nullptr, {CS "t"}),
                sep(),
                page("Save", "保存", "save", {C "s"}),
                page("Browse Versions…", "浏览历史版本…", "versions"),
                sub("Export", "导出",
                    {
                        item("PDF…", "PDF…", "app.exportPDF", nullptr, {CS "e"}),
                        item("Word (.docx)…", "Word (.docx)…", "app.exportWord"),
                        item("HTML…", "HTML…", "app.exportHTML"),
                        item("Image…", "长图…", "app.exportImage"),
                    }),
                sub("Share", "共享",
                    {
                        item("Open With…", "打开方式…", "app.shareOpenWith"),
                        item("Show in Files", "在文件管理器中显示", "app.shareReveal"),
                        item("Copy Path", "拷贝路径", "app.shareCopyPath"),
                    }),
                sep(),
                item("Close Window", "关闭窗口", "app.close", nullptr, {C "w"}),
            }),
        sub("Edit", "编辑",
            {
                page("Undo", "撤销", "undo", {C "z"}),
                page("Redo", "重做", "redo", {CS "z"}),
                sep(),
                shown(item("Cut", "剪切", "app.cut"), C "x"),
                shown(item("Copy", "拷贝", "app.copy"), C "c"),
                shown(item("Paste", "粘贴", "app.paste"), C "v"),
                page("Copy as Markdown", "拷贝为 Markdown", "copyMd", {CS "c"}),
                item("Paste as Plain Text", "粘贴为纯文本", "app.pastePlain", nullptr, {CS "v"}),
                page("Select All", "全选", "selectAll", {C "a"}),
                sep(),
                page("Select Line", "选择整行", "selectLine", {C "l"}),
                page("Select Word", "选择词语", "selectWord", {C "d"}),
                page("Select Style Scope", "选择当前格式范围", "selectScope", {C "e"}),
                sep(),
                sub("Find", "查找",
                    {
                        page("Find…", "查找…", "find", {C "f"}),
                        page("Find and Replace…", "查找与替换…", "replace", {CA "f"}),
                        page("Find Next", "查找下一个", "findNext", {C "g"}),
                        page("Find Previous", "查找上一个", "findPrev", {CS "g"}),
                        sep(),
                        page("Find in Files…", "在文件夹中查找…", "gsearch", {CS "f"}),
                    }),
            }),
        sub("Paragraph", "段落",
            {
                page("Heading 1", "1 级标题", "h1", {C "1"}),
                page("Heading 2", "2 级标题", "h2", {C "2"}),
                page("Heading 3", "3 级标题", "h3", {C "3"}),
                page("Heading 4", "4 级标题", "h4", {C "4"}),
                page("Heading 5", "5 级标题", "h5", {C "5"}),
                page("Paragraph", "正文", "p", {C "0"}),
                sep(),
                page("Increase Heading Level", "提升标题级别", "hUp", {C "equal"}),
                page("Decrease Heading Level", "降低标题级别", "hDown", {C "minus"}),
                sep(),
                page("Table", "表格", "table", {CA "t"}),
                page("Code Block", "代码块", "codeblock", {CA "c"}),
                page("Math Block", "公式块", "math", {CA "b"}),
                sep(),
                page("Quote", "引用", "quote", {CA "q"}),
                page("Ordered List", "有序列表", "ol", {CA "o"}),
                page("Unordered List", "无序列表", "ul", {CA "u"}),
                page("Task List", "任务列表", "todo", {CA "x"}),
                page("Indent", "增加缩进", "indent", {C "bracketright"}),
                page("Outdent", "减少缩进", "outdent", {C "bracketleft"}),
                sep(),
                page("Horizontal Line", "分隔线", "hr", {CA "minus"}),
                page("Table of Contents", "目录", "toc"),
                page("Footnote", "脚注", "footnote", {CA "r"}),
            }),
        sub("Format", "格式",
            {
                page("Bold", "加粗", "bold", {C "b"}),
                page("Italic", "斜体", "italic", {C "i"}),
                page("Underline", "下划线", "underline", {C "u"}),
                // Shift turns ` into ~ (and ] into }, [ into {): a chord
                // with Shift is bound to the key it produces.
                page("Code", "行内代码", "code", {CS "asciitilde"}),
                // Control+Shift+` is Code's already; x as in strike through.
                page("Strikethrough", "删除线", "strike", {CS "x"}),
                page("Highlight", "高亮", "highlight", {CS "h"}),
                sep(),
                page("Link", "链接", "link", {C "k"}),
                page("Image", "图片", "image", {CAS "i"}),
                sep(),
                page("Clear Format", "清除格式", "clear", {C "backslash"}),
                sep(),
                page("Tidy Up…", "排版整理…", "tidy", {CA "l"}),
            }),
        sub("View", "视图",
            {
                page("Documents Sidebar", "文稿边栏", "sidebar", {CAS "s"}),
                page("Outline", "大纲", "outline", {CAS "o"}),
                page("Outside", "外来", "elsewhere", {CAS "e"}),
                page("Cuts", "删稿", "cuts"),
                sub("Thoughts", "想法",
                    {
                        page("Show Thoughts", "显示想法", "thoughts", {CAS "m"}),
                        page("Add Thought", "添加想法", "addThought", {CA "m"}),
                        sep(),
                        page("Next Thought", "下一条想法", "nextThought", {CAS "braceright"}),
                        page("Previous Thought", "上一条想法", "prevThought", {CAS "braceleft"}),
                        page("Between Thought and Text", "在想法与正文间切换", "thoughtJump", {CAS "j"}),
                    }),
                sep(),
                item("Own Words", "自写", "app.toggleOnlyMine"),
                page("Focus", "专注", "focus", {CAS "f"}),
                page("Read", "阅读", "read", {CAS "r"}),
                hidden(page("Read", "阅读", "read", {CAS "p"})),
                page("Source Code", "源码视图", "source", {C "slash"}),
                sep(),
                sub("Theme", "主题",
                    {
                        item("Follow System", "跟随系统", "app.setTheme", "system"),
                        item("Light", "浅色", "app.setTheme", "light"),
                        item("Dark", "深色", "app.setTheme", "dark"),
                        hidden(item("Cycle Theme", "切换主题", "app.cycleTheme", nullptr, {CAS "t"})),
                    }),
                sub("Text Width", "正文宽度",
                    {
                        item("Standard", "标准", "app.setWidth", "standard"),
                        item("Wide", "宽", "app.setWidth", "wide"),
                        item("Full", "全宽", "app.setWidth", "full"),
                        hidden(item("Cycle Text Width", "切换正文宽度", "app.cycleWidth", nullptr, {CAS "w"})),
                    }),
            }),
        sub("Window", "窗口",
            {
                item("Minimize", "最小化", "app.minimize", nullptr, {C "m"}),
                item("Zoom", "缩放", "app.zoom"),
                sep(),
                item("Show Previous Tab", "显示上一个标签页", "app.previousTab", nullptr, {CS "Tab"}),
                item("Show Next Tab", "显示下一个标签页", "app.nextTab", nullptr, {C "Tab"}),
                item("Move Tab to New Window", "将标签页移到新窗口", "app.moveTabToNewWindow"),
                item("Merge All Windows", "合并所有窗口", "app.mergeAllWindows"),
                sep(),
                item("Cycle Through Windows", "在窗口间切换", "app.cycleWindows", nullptr, {C "grave"}),
            }),
        sep(),
        item("Settings…", "设置…", "app.showSettings", nullptr, {C "comma"}),
        item("Check for Updates…", "检查更新…", "app.checkForUpdates"),
        item("About noravi", "关于 noravi", "app.about"),
        item("Quit noravi", "退出 noravi", "app.quit", nullptr, {C "q"}),
    };
}

#undef C
#undef CS
#undef CA
#undef CAS

// Goes depth first and appends to one shared list, so rows come out in menu order. The prefix
// carries the titles of the enclosing submenus: "File/" grows to "File/Export/", which gives
// "File/Export/PDF…".
void flatten(const std::vector<MenuNode>& nodes, const std::string& prefix, bool chinese, std::vector<MenuRow>& out) {
    for (const auto& n : nodes) {
        const std::string label = chinese ? n.zh : n.en;
        switch (n.kind) {
        case K::Separator:
        case K::Dynamic:
            break;
        case K::Submenu:
            flatten(n.children, prefix + label + "/", chinese, out);
            break;
        case K::Item: {
            // The action becomes a std::string, so an item must not have a null action; a null
            // target is turned into an empty string. Hidden items are kept and carry their flag,
            // so a caller that wants visible rows has to filter.
            MenuRow row{prefix + label, label, n.action, n.target ? n.target : "", {}, n.hidden};
            // Only bound accelerators are copied. The row for Cut has none, because its shortcut
            // is in shownAccel.
            for (const char* a : n.accels)
                row.accels.emplace_back(a);
            out.push_back(std::move(row));
            break;
        }
        }
    }
}

}  // namespace

const std::vector<MenuNode>& mainMenuTable() {
    // A local static is initialized on the first call, and C++ makes that initialization happen
    // once even if threads race for it. The returned reference stays valid until the program's
    // static objects are destroyed.
    static const std::vector<MenuNode> table = buildTable();
    return table;
}

std::vector<MenuRow> flattenMenu(bool chinese) {
    std::vector<MenuRow> out;
    flatten(mainMenuTable(), "", chinese, out);
    return out;
}

std::string detailedAction(const char* action, const char* target) {
    if (!target)
        return action;
    // A new GVariant starts with a floating reference. Sinking it gives this function a reference
    // of its own, which the unref below releases.
    GVariant* v = g_variant_ref_sink(g_variant_new_string(target));
    gchar* name = g_action_print_detailed_name(action, v);
    // The text is copied before g_free, since the printed name is a separate allocation owned by
    // the caller.
    std::string out = name;
    g_free(name);
    g_variant_unref(v);
    return out;
}

const std::vector<std::string>& pageToggles() {
    // Copies the literals once into strings, in the order of kToggles, so callers can join them,
    // as menuStates does with "ui-" + cmd.
    static const std::vector<std::string> list(std::begin(kToggles), std::end(kToggles));
    return list;
}
