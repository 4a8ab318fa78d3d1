// Which news items the user has read (news.json in the config folder).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/load_outcome.hpp"

namespace korvendil::store {

struct NewsReadState {
    std::vector<std::string> read;  // news ids, in file order, duplicates kept
    bool initialized = false;

    friend bool operator==(const NewsReadState&, const NewsReadState&) = default;
};

// True for 26 bytes of Crockford base 32: digits and capital letters but I, L, O and U.
bool is_news_id(std::string_view text);

// What the load rule falls back to: nothing read, not initialized.
NewsReadState default_news_read_state();

// Unreadable unless "read" is an array. Its news ids are kept in order, other
// elements skipped; "initialized" is false only when it is the boolean false.
LoadOutcome<NewsReadState> read_news_state_file(const std::filesystem::path& path);

}  // namespace korvendil::store
