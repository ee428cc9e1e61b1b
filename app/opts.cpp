/*
 * Reads the command line in one pass from left to right and resolves relative paths against a
 * working directory. Problems are recorded in the result rather than printed, so the caller
 * decides what to do about them.
 */
#include "app/opts.h"

Opts Opts::parse(const std::vector<std::string>& args) {
    return split(args).opts;
}

Opts::Split Opts::split(const std::vector<std::string>& args) {
    Split out;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // This test comes before the one for "--", so a flag takes even that as its value:
        // "--folder -- x" sets the folder to "--" and leaves x as a file.
        if (!optionsEnded && (a == "--folder" || a == "--open")) {
            auto& field = a == "--folder" ? out.opts.folder : out.opts.open;
            if (i + 1 >= args.size()) {
                // Drops an earlier value too: "--folder a --folder" ends with no folder and
                // missingValue "--folder".
                field.reset();
                out.missingValue = a;
                break;
            }
            field = args[++i];
            continue;
        }
        // Only the first "--" is consumed; a second one falls through to the files.
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && a == "--help") {
            out.help = true;
            continue;
        }
        // "-" alone is no option, by the usual convention.
        if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            if (!out.unknown)
                out.unknown = a;
            continue;
        }
        out.files.push_back(a);
    }
    return out;
}

std::string usageText() {
    return "Usage: noravi [--folder DIR] [--open FILE] [FILE|FOLDER ...]\n"
           "\n"
           "Write in a folder of Markdown documents. Files and folders named are\n"
           "opened; when noravi is already running, it opens them.\n"
           "\n"
           "  --folder DIR   make DIR the writing folder of this run (created when missing)\n"
           "  --open FILE    show FILE in the first window; a relative FILE lies below\n"
           "                 the writing folder\n"
           "  --help         print this help and exit\n"
           "  --             end of options: every later argument is a file or folder\n";
}

void Opts::makeFolderAbsolute(const std::string& cwd) {
    // Only the folder is resolved here; a relative open path belongs to the writing folder, not to
    // cwd.
    if (folder && !folder->empty())
        folder = absoluteAgainst(*folder, cwd);
}

std::string absoluteAgainst(const std::string& path, const std::string& cwd) {
    if (path.empty() || path[0] == '/' || cwd.empty())
        return path;
    // Avoids a doubled slash: "a" against "/" gives "/a", and against "/home" gives "/home/a".
    if (cwd.back() == '/')
        return cwd + path;
    return cwd + "/" + path;
}
