/*
 * Finds the first misspelled word in a text, using ICU to split it into words and Enchant to check
 * them, and adds words to the user's word list. All three functions share one dictionary, opened
 * on first use and kept until the program exits. Without one, available() and learn() return false
 * and no misspelling is reported.
 */
#include "platform/spell.h"

#include <enchant.h>
#include <glib.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace platform::spell {
namespace {

struct Checker {
    EnchantBroker* broker = nullptr;
    EnchantDict* dict = nullptr;

    Checker() {
        broker = enchant_broker_init();
        if (!broker)
            return;
        // The user's languages first ("de_DE.UTF-8", "de_DE", "de", "C"),
        // then English, so a checker exists on a plain system too.
        std::vector<std::string> tags;
        for (const char* const* n = g_get_language_names(); *n; ++n) {
            std::string tag(*n);
            // Names with an encoding or modifier are skipped because GLib lists the plain forms as
            // well: "de_DE.UTF-8" leaves de_DE and de, followed by en_US and en.
            if (tag == "C" || tag == "POSIX" || tag.find_first_of(".@") != std::string::npos)
                continue;
            tags.push_back(tag);
        }
        tags.push_back("en_US");
        tags.push_back("en");
        for (const auto& tag : tags) {
            if (enchant_broker_dict_exists(broker, tag.c_str())) {
                dict = enchant_broker_request_dict(broker, tag.c_str());
                // The first dictionary that opens wins; one that exists but fails to open lets the
                // next tag have its turn.
                if (dict)
                    break;
            }
        }
    }
    ~Checker() {
        // The dictionary belongs to the broker, so it must be released first.
        if (dict)
            enchant_broker_free_dict(broker, dict);
        if (broker)
            enchant_broker_free(broker);
    }
};

Checker& checker() {
    // Built once, so a later change of language has no effect.
    static Checker c;
    return c;
}

}  // namespace

bool available() {
    return checker().dict != nullptr;
}

std::optional<Miss> firstMisspelling(const std::string& text, size_t maxGuesses) {
    EnchantDict* dict = checker().dict;
    if (!dict || text.empty())
        return std::nullopt;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return std::nullopt;
    words->setText(u);
    // start and end are UTF-16 offsets into u, not bytes of text. "Helo, you" splits into "Helo",
    // ",", " " and "you".
    int32_t start = words->first();
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; start = end, end = words->next()) {
        // Spaces, punctuation and numbers are no words to check, and neither
        // are kana and ideographs, which a letter dictionary would all reject.
        int32_t rule = words->getRuleStatus();
        // The status describes the piece that ends at end.
        if (rule < UBRK_WORD_LETTER || rule >= UBRK_WORD_LETTER_LIMIT)
            continue;
        std::string word;
        u.tempSubStringBetween(start, end).toUTF8String(word);
        if (enchant_dict_check(dict, word.c_str(), static_cast<ssize_t>(word.size())) == 0)
            continue;
        Miss miss{word, {}};
        size_t n = 0;
        char** list = enchant_dict_suggest(dict, word.c_str(), static_cast<ssize_t>(word.size()), &n);
        for (size_t i = 0; i < n && miss.guesses.size() < maxGuesses; ++i)
            miss.guesses.emplace_back(list[i]);
        // The whole list is freed, however few guesses were taken.
        if (list)
            enchant_dict_free_string_list(dict, list);
        return miss;
    }
    return std::nullopt;
}

bool learn(const std::string& word) {
    EnchantDict* dict = checker().dict;
    if (!dict || word.empty())
        return false;
    enchant_dict_add(dict, word.c_str(), static_cast<ssize_t>(word.size()));
    return true;
}

}  // namespace platform::spell
