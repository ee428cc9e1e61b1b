/*
 * Names the GLib error domain with a literal, which GLib keeps uncopied.
 */
#include "web/url_error.h"

namespace UrlError {

GQuark domain() {
    return g_quark_from_static_string("noravi-url-error-quark");
}

}  // namespace UrlError
