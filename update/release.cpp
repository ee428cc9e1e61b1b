#include "update/release.h"

namespace update {

const char* feedURL() {
    return NORAVI_UPDATE_FEED;
}

const char* builtInReleaseKey() {
    return NORAVI_UPDATE_KEY;
}

}  // namespace update
