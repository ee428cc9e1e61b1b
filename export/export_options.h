// The options of an export, as the export sheet edits them and as they are
// kept between runs under the settings key "exportOpts".
#pragma once

#include "platform/defaults.h"

#include <nlohmann/json.hpp>

#include <string>

struct ExportOptions {
    std::string paper = "a4";  // "a4" or "letter"; any other text is kept as it is
    bool header = false;       // document title in the page header
    bool footer = true;        // page numbers in the footer
    bool h1break = false;      // each level-one heading on a new page
    bool hrbreak = false;      // page breaks at horizontal rules

    // Each member taken when present with the right type, else its default;
    // anything but an object gives all defaults.
    static ExportOptions fromJson(const nlohmann::json& dict);
    // Exactly the five keys, as stored and as the page receives them.
    nlohmann::json toJson() const;

    // The stored options (all defaults when none are stored), and storing them.
    static ExportOptions stored(const platform::Defaults& ud);
    void store(platform::Defaults& ud) const;

    bool operator==(const ExportOptions&) const = default;
};
