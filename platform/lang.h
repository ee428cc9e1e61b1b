// The interface language and bilingual texts.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// "zh" or "en": OQ_LANG decides when its lowercased value begins with "zh" or
// "en"; otherwise "zh" when the first preferred system language begins with
// "zh", else "en". Evaluated on every call.
std::string uiLanguage();

// The English or the Chinese form, by uiLanguage() at the time of the call.
std::string tr(std::string_view en, std::string_view zh);

}  // namespace platform
