// Reads in pieces and saves of changes: see doc_text.h.
#include "bridge/doc_text.h"

#include "platform/lang.h"
#include "store/docio.h"

#include <algorithm>
#include <memory>
#include <string>

// Moves a document's text between page and window without handing a large one over whole. A read
// answer goes through keepReadText, which stores the text under a revision and, when it is large,
// leaves just its size; readPart then serves that revision piece by piece. A later save names the
// revision it changes, and changesOfRequest cuts its flat number list into triples, giving nothing
// when a single number is unfit.
std::optional<SaveJob::Changes> changesOfRequest(const nlohmann::json& body) {
    const auto member = [&](const char* key) -> const nlohmann::json* {
        auto it = body.find(key);
        return it == body.end() ? nullptr : &*it;
    };
    const auto count = [](const nlohmann::json* v) -> std::optional<std::uint64_t> {
        if (!v || !v->is_number_unsigned())
            return std::nullopt;
        return v->get<std::uint64_t>();
    };
    const nlohmann::json* list = body.is_object() ? member("changes") : nullptr;
    // An empty list passes and gives changes with nothing in them; four numbers do not, since each
    // change takes three.
    if (!list || !list->is_array() || list->size() % 3 != 0)
        return std::nullopt;
    SaveJob::Changes out;
    auto rev = count(member("rev"));
    auto from = count(member("from"));
    auto length = count(member("length"));
    if (!rev || !from || !length)
        return std::nullopt;
    out.rev = *rev;
    out.oldLength = *from;
    out.newLength = *length;
    out.list.reserve(list->size() / 3);
    for (std::size_t i = 0; i < list->size(); i += 3) {
        auto a = count(&(*list)[i]);
        auto b = count(&(*list)[i + 1]);
        auto n = count(&(*list)[i + 2]);
        if (!a || !b || !n)
            return std::nullopt;
        out.list.push_back({*a, *b, *n});
    }
    return out;
}

void keepReadText(DocIO::SavedText& saved, const std::string& path, nlohmann::json& read) {
    if (!read.is_object() || read.contains("readonly"))
        return;
    auto it = read.find("text");
    if (it == read.end() || !it->is_string())
        return;
    std::string& text = it->get_ref<std::string&>();
    if (text.size() <= kTextPieceBytes) {
        read["rev"] = saved.keep(path, text);
        return;
    }
    // Taken before the move, which may leave the string empty.
    const std::size_t size = text.size();
    read["rev"] = saved.keep(path, std::move(text));
    read.erase("text");
    read["pieces"] = size;
}

void noteNewerRescueCopy(const std::string& path, nlohmann::json& read) {
    if (!read.is_object() || !(read.contains("text") || read.contains("pieces")))
        return;
    if (std::optional<std::string> copy = DocIO::newerUnsavedCopy(path))
        read["rescue"] = {{"copy", *copy}};
}

nlohmann::json readPart(const DocIO::SavedText& saved, std::uint64_t rev, std::uint64_t at) {
    const auto text = saved.find(rev);
    const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>((*text)[i]) & 0xC0) == 0x80; };
    // The null test must come first, since the later ones dereference the text.
    if (!text || at > text->size() || (at < text->size() && continuation(at)))
        return {{"error", platform::tr("The document could not be read", "无法读取文档")}};
    std::size_t end = std::min<std::size_t>(text->size(), at + kTextPieceBytes);
    // Backs up to a character's first byte: with a three-byte character at 3,999,999, a read from
    // 0 starts with end 4,000,000, steps back one and gives 3,999,999 as "next". The `at + 1`
    // bound keeps "next" past `at`.
    while (end < text->size() && end > at + 1 && continuation(end))
        --end;
    return {{"text", text->substr(at, end - at)},
            {"next", end < text->size() ? nlohmann::json(end) : nlohmann::json(nullptr)}};
}
