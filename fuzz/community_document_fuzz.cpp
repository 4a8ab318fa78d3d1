// The community document reader on any bytes: it must not crash, leak or
// hang, and what it accepts must keep its bounds: valid game ids, six counts
// or none, rankings only with ratings on and at most 500 ids per list.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine_community/community_document.hpp"
#include "engine_community/community_view.hpp"
#include "ids/validators.hpp"
#include "json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvendil;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto document = engine_community::parse_community_document(body);
    if (!document) return 0;
    if (document->games.size() > engine_community::kMaxDocumentGames) __builtin_trap();
    for (const auto& [game_id, ratings] : document->games) {
        if (!ids::is_valid_id(game_id) || (!ratings.distribution && !ratings.reviews)) __builtin_trap();
        if (ratings.distribution && ratings.distribution->size() != 6) __builtin_trap();
        auto average = engine_community::rating_average(ratings);
        if (average && (*average < 0.0 || *average > 5.0)) __builtin_trap();
    }
    if (document->rankings) {
        if (!document->enabled.ratings) __builtin_trap();
        for (const auto& member : *document->rankings->as_object()) {
            const auto* list = member.value.as_array();
            if (list && list->size() > engine_community::kMaxRankingEntries) __builtin_trap();
        }
    }
    if (!document->generated_at.empty() && !ids::is_valid_utc_timestamp(document->generated_at)) __builtin_trap();
    return 0;
}
