// Opens web and mail addresses outside the program (the user's browser or
// mail program). Tests install a double that records what would be opened.
#pragma once

#include <functional>
#include <string>

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const std::string& url) = 0;
};

// The opener in use: the desktop's default handler unless a test set another.
UrlOpener& urlOpener();
// Installs opener (nullptr: back to the desktop's). Not owned; it must outlive
// its use. Main thread.
void setUrlOpener(UrlOpener* opener);

// http, https or mailto, compared without case.
bool isWebURL(const std::string& url);
