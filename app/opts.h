// The launch options of one run: "--folder DIR" and "--open FILE".
#pragma once

#include <optional>
#include <string>
#include <vector>

struct Opts {
    // The writing folder of this run.
    std::optional<std::string> folder;
    // A file shown in the first window; relative to the writing folder when it
    // does not begin with "/".
    std::optional<std::string> open;

    // Walks the arguments after the program path. "--folder" and "--open"
    // take the next argument whatever it is; a later flag replaces an earlier
    // one; a flag as the last argument clears its field and ends the walk.
    // Every other argument is skipped.
    static Opts parse(const std::vector<std::string>& args);

    // parse() plus what the application hands on: every argument that is
    // neither an option nor a flag's value, in order (the files to open).
    struct Split;
    static Split split(const std::vector<std::string>& args);

    // A relative "--folder" is taken against the working directory, so that
    // the folder is granted and compared as the folder the user meant.
    void makeFolderAbsolute(const std::string& cwd);
};

struct Opts::Split {
    Opts opts;
    std::vector<std::string> files;
    // "--help" was given: the program prints its usage and does not start.
    bool help = false;
    // The first argument that looks like an option and is none of ours. A
    // file whose name begins with "-" is named after "--" (or as "./-name").
    std::optional<std::string> unknown;
    // "--folder" or "--open" given as the last argument, with no value: a
    // mistake the program reports rather than starting without it.
    std::optional<std::string> missingValue;
};

// The command line's usage text, ending with a newline.
std::string usageText();

// `path` against `cwd` when it is relative; "." and ".." parts stay as given.
std::string absoluteAgainst(const std::string& path, const std::string& cwd);
