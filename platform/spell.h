// Spelling through the desktop's spell checker (Enchant), one dictionary for
// the whole program, chosen from the user's languages (English when none of
// them has a dictionary).
//
// Main thread only: Enchant's dictionaries are not safe to share.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::spell {

struct Miss {
    std::string word;                  // the first misspelled word of the text
    std::vector<std::string> guesses;  // the checker's suggestions, best first
};

// Whether a dictionary could be opened.
bool available();

// The first misspelled word of text (words as ICU splits them), with at most
// maxGuesses suggestions; nothing when every word is spelled right, the text
// holds no word, or there is no dictionary.
std::optional<Miss> firstMisspelling(const std::string& text, size_t maxGuesses = 5);

// Adds the word to the user's own word list, so it counts as spelled right
// from now on (kept across runs). False for an empty word or without a
// dictionary.
bool learn(const std::string& word);

}  // namespace platform::spell
