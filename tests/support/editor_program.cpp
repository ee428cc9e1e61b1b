/*
 * Drives the real editor as a user would: it starts it on a private desktop, sends keys and clicks
 * through xdotool, and calls its actions over the session bus. What happened is then read from the
 * program's output lines, its stored settings, the window list or screenshots. Commands sent
 * through keys() fail the test when they do not succeed. The fixture's environment, made by env(),
 * is passed to the program and to the tools alike, so that they meet on the same display and bus.
 */
#include "tests/support/editor_program.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace testsupport {

std::string slurp(const std::string& path) {
    std::string out;
    readFile(path, out);
    return out;
}

std::string probingProgram() { return builtProgram("tests/noravi-test-probe"); }

namespace {

// The parent of a process, or 0.
pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may itself hold spaces and parentheses, so the fields are counted
    // from the last one: "12 (a) b) S 7" gives parent 7.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    char state = 0;
    long ppid = 0;
    std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid);
    return static_cast<pid_t>(ppid);
}

}  // namespace

std::vector<pid_t> webProcessesOf(pid_t root) {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        // Linux cuts the name in comm to 15 characters, which is why the last letters are absent
        // here.
        if (slurp("/proc/" + name + "/comm").rfind("WebKitWebProces", 0) != 0)
            continue;
        // Climbs through all ancestors, since other processes may stand between the program and
        // its page. A process that has gone gives parent 0 and ends the climb.
        for (pid_t p = parentOf(pid); p > 1; p = parentOf(p))
            if (p == root) {
                out.push_back(pid);
                break;
            }
    }
    return out;
}

void EditorProgram::SetUp() {
    ASSERT_TRUE(desktop.ok()) << "no private display or bus";
    ASSERT_TRUE(writeFile(home + "/.config/noravi/defaults.json", R"({"prefs": {"benchmark": true}})"));
}

std::vector<std::string> EditorProgram::env(const std::vector<std::string>& extra) {
    std::vector<std::string> vars = {"OQ_LANG=en", "OQ_SUPPORT_DIR=" + home + "/support"};
    // The caller's variables come last and so win over the two defaults.
    vars.insert(vars.end(), extra.begin(), extra.end());
    return desktop.environment(home, vars);
}

std::unique_ptr<ProgramRun> EditorProgram::start(const std::vector<std::string>& args,
                                                 const std::vector<std::string>& extraEnv, const std::string& bin) {
    std::vector<std::string> argv = {bin.empty() ? builtProgram("app/noravi") : bin, "--folder", base / "w"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = std::make_unique<ProgramRun>(argv, env(extraEnv), base.path());
    if (!run->waitFor("JS: bench load-to-editable", kProgramStart)) {
        // Printed here because printOnFailure() is only set further down, once the start has
        // succeeded.
        for (const auto& line : run->lines())
            std::cerr << "noravi: " << line.text << "\n";
        return nullptr;
    }
    run->printOnFailure("noravi");
    // The pattern "." accepts any window title; --sync makes xdotool wait for the window to
    // appear, and then for it to become active, before keys are sent.
    keys({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(run->pid()), ".",
          "windowactivate", "--sync"});
    return run;
}

std::unique_ptr<ProgramRun> EditorProgram::startOn(const std::vector<Document>& docs,
                                                   const std::vector<std::string>& extraEnv, const std::string& bin) {
    std::vector<std::string> paths;
    for (const auto& [path, text] : docs) {
        if (!writeFile(path, text)) {
            ADD_FAILURE() << "could not write " << path;
            return nullptr;
        }
        paths.push_back(path);
    }
    return start(paths, extraEnv, bin);
}

void EditorProgram::keys(const std::vector<std::string>& argv) {
    // A time-out comes back as -1 and fails as well. argv[1] names the subcommand in the message,
    // so a command needs at least two words.
    EXPECT_EQ(runIn(argv, env(), 30), 0) << argv[1];
}

void EditorProgram::key(const std::string& k) {
    // Modifiers still held down would otherwise turn the key into another shortcut.
    keys({"xdotool", "key", "--clearmodifiers", k});
}

void EditorProgram::type(const std::string& text) {
    // "--": text such as "- item" is not an option.
    keys({"xdotool", "type", "--delay", "40", "--", text});
}

void EditorProgram::menuCommand(const std::string& command) {
    // The parameter is an array with one variant in it, here the command as a string. The command
    // is not escaped, so it must not contain a single quote.
    keys({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path", "/page/noravi/Noravi",
          "--method", "org.gtk.Actions.Activate", "m", "[<'" + command + "'>]", "{}"});
}

std::optional<nlohmann::json> EditorProgram::probe(ProgramRun& run, const std::string& body) {
    // A string in GVariant's text form.
    std::string quoted = "'";
    // Quotes and backslashes get a backslash and newlines become \n, so the script it's is sent as
    // 'it\'s'.
    for (char c : body) {
        if (c == '\\' || c == '\'')
            quoted += '\\';
        if (c == '\n')
            quoted += "\\n";
        else
            quoted += c;
    }
    quoted += "'";
    // Counted before the call, so the answer to an earlier probe cannot be taken for this one.
    const size_t from = run.lines().size();
    keys({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path", "/page/noravi/Noravi",
          "--method", "org.gtk.Actions.Activate", "probe", "[<" + quoted + ">]", "{}"});
    auto line = run.waitFor("probe", kProgramSettle, from);
    // The wait takes any line that mentions the probe, so an error message ends it early; only a
    // line starting with "probe: " is an answer.
    if (!line || line->text.rfind("probe: ", 0) != 0) {
        ADD_FAILURE() << "the page did not answer the probe: " << (line ? line->text : "no answer") << "\n" << body;
        return std::nullopt;
    }
    // Skips the 7 characters of "probe: ". Parsing does not throw here; text that is not JSON
    // gives nothing, while a JSON null is a value.
    auto value = nlohmann::json::parse(line->text.substr(7), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

void EditorProgram::action(const std::string& name) {
    keys({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path", "/page/noravi/Noravi",
          "--method", "org.gtk.Actions.Activate", name, "[]", "{}"});
}

void EditorProgram::roundTrip() {
    // The list itself is not used: gdbus returns only once the reply is in, which shows that the
    // program has been serving its bus calls.
    keys({"gdbus", "call", "--session", "--dest", "page.noravi.Noravi", "--object-path", "/page/noravi/Noravi",
          "--method", "org.gtk.Actions.List"});
}

pid_t EditorProgram::stopPage(ProgramRun& run) {
    const auto pages = webProcessesOf(run.pid());
    EXPECT_EQ(pages.size(), 1u);
    // Needs exactly one page process, or it would be unclear which to stop. The process stays
    // frozen until the caller sends SIGCONT to the id returned.
    if (pages.size() != 1 || ::kill(pages[0], SIGSTOP) != 0)
        return -1;
    return pages[0];
}

bool EditorProgram::windowShown(const std::string& pattern) {
    return runIn({"xdotool", "search", "--onlyvisible", "--name", pattern}, env()) == 0;
}

bool EditorProgram::menuShown(ProgramRun& run) {
    ProgramRun search({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(run.pid()), "."}, env());
    search.wait(kProgramSettle);
    // The editor's own window is one line, so an open menu shows as a second.
    return search.lines().size() > 1;
}

std::string EditorProgram::activeTitle() {
    const std::string out = base / "title.txt";
    const std::string script = "xdotool getactivewindow getwindowname > '" + out + "'";
    if (runIn({"sh", "-c", script}, env(), 30) != 0)
        return {};
    std::string title = slurp(out);
    while (!title.empty() && title.back() == '\n')
        title.pop_back();
    return title;
}

long long EditorProgram::storedCaret(const std::string& doc) {
    // A missing or half-written file does not parse and ends in -1, the same answer as for a
    // document without a stored caret.
    const auto ud = nlohmann::json::parse(slurp(home + "/.config/noravi/defaults.json"), nullptr, false);
    if (!ud.is_object() || !ud.contains("session") || !ud["session"].is_array())
        return -1;
    for (const auto& group : ud["session"]) {
        if (!group.is_object() || !group.contains("tabs") || !group["tabs"].is_array())
            continue;
        for (const auto& tab : group["tabs"]) {
            if (!tab.is_object() || tab.value("path", "") != doc)
                continue;
            // A tab without a whole-number sel does not end the search; another tab with the same
            // path may have one.
            if (auto sel = tab.find("sel"); sel != tab.end() && sel->is_number_integer())
                return sel->get<long long>();
        }
    }
    return -1;
}

bool EditorProgram::screenshot(const std::string& png) {
    return runIn({"import", "-window", "root", png}, env(), 60) == 0;
}

long EditorProgram::pixelsChanged(const std::string& a, const std::string& b) {
    const std::string out = base / "ae.txt";
    const std::string script = "compare -metric AE '" + a + "' '" + b + "' null: 2> '" + out + "'";
    // The status is ignored because compare also exits with 1 when the pictures merely differ. The
    // count goes to standard error, hence the redirection.
    runIn({"sh", "-c", script}, env(), 60);
    try {
        // stol throws when the output does not start with a number, such as an error message, and
        // that becomes -1.
        return std::stol(slurp(out));
    } catch (...) {
        return -1;
    }
}

long EditorProgram::screenChanges(const std::string& before, const std::string& after, long pixels) {
    long changed = -1;
    waitUntil([&] {
        // Each try overwrites the picture at `after`, so at the end it matches the count returned.
        // A failed screenshot counts as -1 and is tried again.
        changed = screenshot(after) ? pixelsChanged(before, after) : -1;
        // The count must exceed the limit: with 50 allowed, 50 changed pixels keep it waiting. On
        // time-out the last count is returned, so the caller has to compare it.
        return changed > pixels;
    }, kProgramSettle);
    return changed;
}

bool EditorProgram::endAskingAgainIfHeld(ProgramRun& run, const std::function<void()>& ask) {
    // Taken before asking, so a message from an earlier attempt does not count.
    const size_t from = run.lines().size();
    ask();
    bool again = false;
    EXPECT_TRUE(waitUntil([&] {
        if (run.wait(0))
            return true;
        // With 0 seconds this only looks through the lines already there. The flag limits the
        // asking to one repeat, however long the program takes.
        if (!again && run.waitFor("did not save in time", 0, from)) {
            again = true;
            ask();
        }
        return false;
    }, kProgramStart)) << "the program did not end";
    return again;
}

void EditorProgram::quit(ProgramRun& run) {
    run.signal(SIGTERM);
    // Tests only that the program ended, not how: any status passes, including 0 or the 143 of a
    // death by SIGTERM.
    ASSERT_TRUE(run.wait(kProgramStart));
}

}  // namespace testsupport
