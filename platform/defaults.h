// The user defaults: a small typed key-value store that outlives the program.
//
// Values are JSON values, so an integer stays an integer and a float a float.
// A date is stored as {"$date": <seconds since 1970>}; use dateValue/asDate.
// The real store is one JSON file, written atomically after each batch of
// changes; a file that does not parse is moved aside, never overwritten.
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

// The program's store: the file store at its usual place unless a test
// installed another one with setDefaults.
Defaults& defaults();
void setDefaults(std::unique_ptr<Defaults> store);

}  // namespace platform
