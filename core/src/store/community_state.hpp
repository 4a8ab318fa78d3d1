// The user's own community records (community.json in the config folder):
// the community key, ratings and reviews given, reviews reported, games
// played and the nickname. Only the reader lives here; the online services
// change and save the state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/installation_key.hpp"
#include "store/load_outcome.hpp"

namespace korvendil::store {

// Most reported review ids kept (the latest ones).
inline constexpr std::size_t kMaxReportedReviews = 1000;
// Most played game ids kept (the first ones).
inline constexpr std::size_t kMaxPlayedGames = 2000;
// Longest nickname, in characters.
inline constexpr std::size_t kMaxNicknameChars = 32;

struct ReviewRecord {
    std::uint64_t id = 0;  // never 0 once read
    std::string at;        // timestamp text

    friend bool operator==(const ReviewRecord&, const ReviewRecord&) = default;
};

struct CommunityState {
    std::optional<InstallationKey> key;
    std::map<std::string, std::uint8_t> ratings;  // game id to a score 0-5
    std::map<std::string, ReviewRecord> reviews;  // game id to the user's review
    std::vector<std::uint64_t> reported;          // review ids, file order
    std::vector<std::string> played;              // distinct game ids, file order
    std::optional<std::string> nickname;

    friend bool operator==(const CommunityState&, const CommunityState&) = default;
};

// What the load rule falls back to: no key, nothing recorded, no nickname.
CommunityState default_community_state();

// Unreadable only when the document is not an object. Every member that is
// missing, of another type or invalid contributes nothing; invalid entries of
// the lists and maps are skipped one by one.
LoadOutcome<CommunityState> read_community_state_file(const std::filesystem::path& path);

}  // namespace korvendil::store
