#include "app/opts.h"

Opts Opts::parse(const std::vector<std::string>& args) {
    return split(args).opts;
}

Opts::Split Opts::split(const std::vector<std::string>& args) {
    Split out;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--folder" || a == "--open") {
            auto& field = a == "--folder" ? out.opts.folder : out.opts.open;
            if (i + 1 >= args.size()) {
                field.reset();
                break;
            }
            field = args[++i];
            continue;
        }
        out.files.push_back(a);
    }
    return out;
}

void Opts::makeFolderAbsolute(const std::string& cwd) {
    if (folder && !folder->empty())
        folder = absoluteAgainst(*folder, cwd);
}

std::string absoluteAgainst(const std::string& path, const std::string& cwd) {
    if (path.empty() || path[0] == '/' || cwd.empty())
        return path;
    if (cwd.back() == '/')
        return cwd + path;
    return cwd + "/" + path;
}
