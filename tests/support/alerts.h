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
// Answers the first alert shown that offers `response` as a person would
// by its button; false when none does.
bool respondToAlert(const std::string& response);

}  // namespace testsupport
