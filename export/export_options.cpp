/*
 * Turns export options into JSON and back. Reading starts from the defaults and lays over them
 * what the JSON holds, so missing or partial settings still give a complete set.
 */
#include "export/export_options.h"

namespace {

constexpr const char* kKey = "exportOpts";

// A value of another type leaves the field alone: with {"footer": 1} the footer stays true.
void takeBool(const nlohmann::json& dict, const char* key, bool& field) {
    if (auto it = dict.find(key); it != dict.end() && it->is_boolean())
        field = it->get<bool>();
}

}  // namespace

ExportOptions ExportOptions::fromJson(const nlohmann::json& dict) {
    ExportOptions o;
    if (!dict.is_object())
        return o;
    if (auto it = dict.find("paper"); it != dict.end() && it->is_string())
        o.paper = it->get<std::string>();
    takeBool(dict, "header", o.header);
    takeBool(dict, "footer", o.footer);
    takeBool(dict, "h1break", o.h1break);
    takeBool(dict, "hrbreak", o.hrbreak);
    return o;
}

nlohmann::json ExportOptions::toJson() const {
    return {{"paper", paper}, {"header", header}, {"footer", footer}, {"h1break", h1break}, {"hrbreak", hrbreak}};
}

// Nothing stored reads as an empty object, which yields the defaults.
ExportOptions ExportOptions::stored(const platform::Defaults& ud) {
    return fromJson(ud.get(kKey).value_or(nlohmann::json::object()));
}

void ExportOptions::store(platform::Defaults& ud) const {
    ud.set(kKey, toJson());
}
