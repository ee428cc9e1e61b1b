// The message dialogs (alerts) the program has on screen.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The body texts of the alerts now shown.
std::vector<std::string> alertBodies();
// Their headings, in the same order.
std::vector<std::string> alertHeadings();
// Destroys every alert.
void closeAlerts();

}  // namespace testsupport
