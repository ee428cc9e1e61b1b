#include "platform/look_up.h"

namespace platform {

bool showDefinition(GtkWidget*, const std::string&, double, double) {
    // The Linux desktops have no system dictionary to show a definition from.
    return false;
}

}  // namespace platform
