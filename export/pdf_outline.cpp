#include "export/pdf_outline.h"

#include "web/js_encode.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace PdfOutline {

namespace {

std::string trimSpacesAndTabs(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A match above this line on the cursor's page lies above the heading before.
constexpr double kSamePageTolerance = 2;
// A match in a font this much larger than the smallest is the heading itself,
// not a mention of it in the body text.
constexpr double kHeadingFontFactor = 1.04;
// The destination lies this far above the matched text.
constexpr double kLift = 14;

struct Cursor {
    int page = 0;
    double y = std::numeric_limits<double>::max();
};

struct Found {
    int page;
    Match match;
};

// The heading's occurrence below the cursor: among the occurrences that
// count, the first in a larger font than the smallest, else the first.
std::optional<Found> locate(const std::string& text, const TextIndex& index, const Cursor& cursor) {
    std::vector<Found> counted;
    for (int page = std::max(cursor.page, 0); page < index.pageCount(); ++page)
        for (const Match& m : index.find(page, text))
            if (page > cursor.page || m.top <= cursor.y + kSamePageTolerance)
                counted.push_back({page, m});
    if (counted.empty())
        return std::nullopt;
    double smallest = counted.front().match.size;
    for (const Found& f : counted)
        smallest = std::min(smallest, f.match.size);
    for (const Found& f : counted)
        if (f.match.size > smallest * kHeadingFontFactor)
            return f;
    return counted.front();
}

}  // namespace

std::optional<PrintAnswer> readPrintAnswer(const nlohmann::json& answer) {
    if (!answer.is_object())
        return std::nullopt;
    PrintAnswer out;
    if (auto t = answer.find("title"); t != answer.end() && t->is_string())
        out.title = t->get<std::string>();
    auto list = answer.find("headings");
    if (list == answer.end() || !list->is_array())
        return out;
    for (const auto& h : *list)
        if (!h.is_object())
            return PrintAnswer{out.title, {}};
    for (const auto& h : *list) {
        Heading heading;
        if (auto t = h.find("text"); t != h.end() && t->is_string())
            heading.text = trimSpacesAndTabs(t->get<std::string>());
        if (auto l = h.find("level"); l != h.end() && l->is_number_integer())
            heading.level = static_cast<int>(std::clamp<long long>(l->get<long long>(), -1000, 1000));
        if (auto l = h.find("title"); l != h.end() && l->is_string())
            heading.title = l->get<std::string>();
        else
            heading.title = heading.text;
        out.headings.push_back(std::move(heading));
    }
    return out;
}

std::vector<Entry> plan(const std::vector<Heading>& headings, const TextIndex& index) {
    Planner planner;
    planner.add(headings, index, 0);
    return planner.entries();
}

void Planner::add(const std::vector<Heading>& headings, const TextIndex& index, int firstPage) {
    if (headings.empty() || index.pageCount() <= 0)
        return;
    Cursor cursor;
    for (const Heading& h : headings) {
        std::optional<Found> found;
        for (const std::string& search : {h.text, firstGraphemes(h.text, kShortSearch)}) {
            if (found || search.empty())
                continue;
            found = locate(search, index, cursor);
        }
        Entry e;
        e.label = h.title;
        if (found) {
            e.page = found->page;
            e.y = std::min(found->match.top + kLift, index.pageHeight(found->page));
            cursor = {found->page, found->match.bottom};
        } else {
            // Not found: where the heading before it was, or the part's first
            // page's top.
            e.page = cursor.page;
            e.y = std::min(cursor.y + kLift, index.pageHeight(cursor.page));
        }
        e.page += firstPage;
        while (stack_.size() > 1 && stack_.back().first >= h.level)
            stack_.pop_back();
        e.parent = stack_.back().second;
        entries_.push_back(std::move(e));
        stack_.emplace_back(h.level, static_cast<int>(entries_.size()) - 1);
    }
}

}  // namespace PdfOutline
