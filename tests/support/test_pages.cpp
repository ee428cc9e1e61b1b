#include "tests/support/test_pages.h"

#include "web/asset_bundle.h"
#include "web/packed_bundle.h"

namespace AssetBundle {
extern const PackedBundle testPages[];
extern const std::size_t testPagesCount;
}  // namespace AssetBundle

namespace testsupport {

std::optional<AssetBundle::Entries> testPage(std::string_view name) {
    for (std::size_t i = 0; i < AssetBundle::testPagesCount; ++i) {
        const auto& page = AssetBundle::testPages[i];
        if (name == page.name)
            return AssetBundle::unpack(std::string_view(page.text, page.size));
    }
    return std::nullopt;
}

bool useTestPage(std::string_view name) {
    auto entries = testPage(name);
    if (!entries)
        return false;
    AssetBundle::serveForTesting(std::move(*entries));
    return true;
}

}  // namespace testsupport
