// The user defaults: a small typed key-value store that outlives the program.
//
// Values are JSON values, so an integer stays an integer and a float a float.
// A date is stored as {"$date": <seconds since 1970>}; use dateValue/asDate.
// The real store is one JSON file, written atomically (in the background,
// soon after each batch of changes, and at once by flush()); a file that does
// not parse, and anything in its place that is neither a file nor a folder (a
// pipe, say), is moved aside to "<file>.bad-<seconds since 1970>" and the
// store starts empty; a file that cannot be read, or a folder, is left alone
// and never replaced.
// Every store is safe to use from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Value = nlohmann::json;

Value dateValue(double secondsSince1970);
std::optional<double> asDate(const Value& v);

class Defaults {
public:
    virtual ~Defaults() = default;
    // The stored value, else the registered default, else nothing.
    virtual std::optional<Value> get(std::string_view key) const = 0;
    // True when a value is stored (registered defaults do not count).
    virtual bool has(std::string_view key) const = 0;
    // Setting null removes the key.
    virtual void set(std::string_view key, Value value) = 0;
    virtual void remove(std::string_view key) = 0;
    // Values answered for keys that hold nothing; never written to disk.
    virtual void registerDefaults(const Value& object) = 0;
    // Writes pending changes now.
    virtual void flush() = 0;
};

// The JSON file store at path (normally $XDG_CONFIG_HOME/noravi/defaults.json).
std::unique_ptr<Defaults> openFileDefaults(const std::string& path);
// Keeps everything in memory; for tests.
std::unique_ptr<Defaults> makeMemoryDefaults();

// Where the program's store lives: $XDG_CONFIG_HOME/noravi/defaults.json.
std::string defaultsPath();
// Another settings domain by name ($XDG_CONFIG_HOME/<name>/defaults.json),
// read only: changes stay in memory and the file is never touched. Nothing
// when no such file exists or the name is not a plain folder name.
std::unique_ptr<Defaults> openDefaultsSuite(std::string_view name);

// The program's store: the file store at its usual place unless a test
// installed another one with setDefaults.
Defaults& defaults();
void setDefaults(std::unique_ptr<Defaults> store);

}  // namespace platform
