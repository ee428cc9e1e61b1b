// Pages of the tests' own (tests/pages/<name>/), packed at build time the
// same way as the program's page, so a test can have the noravi-app scheme
// serve one of them instead of the editor page.
#pragma once

#include "web/asset_codec.h"

#include <optional>
#include <string_view>

namespace testsupport {

// The files of tests/pages/<name>/ by name; nothing when there is no such page.
std::optional<AssetBundle::Entries> testPage(std::string_view name);

// From now on this process serves tests/pages/<name>/ at noravi-app://app/
// (so "noravi-app://app/index.html" is that page's index.html). False when
// there is no such page.
bool useTestPage(std::string_view name);

}  // namespace testsupport
