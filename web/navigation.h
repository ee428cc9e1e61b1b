// Which navigations a document window's web view may make. Only the page's
// own address stays in the view; a followed web or mail link opens outside.
#pragma once

#include <string>

enum class NavKind { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct NavDecision {
    bool allow = false;        // let the web view go there
    bool openOutside = false;  // hand the address to the desktop
};

// uri: the request's address (empty when there is none). userGesture: the
// navigation comes from the user's own click or key.
NavDecision decideNavigation(const std::string& uri, NavKind kind, bool userGesture);
