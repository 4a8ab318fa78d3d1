/*
 * Unpacks the arguments of the rating and review commands and passes them to the community
 * operations, whose result is returned unchanged. Optional arguments stay distinguishable from
 * zero or empty text on the way, except `remove_rating`, which falls back to false.
 */
#include "commands/review_commands.hpp"

#include <cstdint>
#include <optional>

#include "engine/engine.hpp"
#include "engine_community/ratings.hpp"
#include "engine_community/review_reports.hpp"
#include "engine_community/reviews.hpp"
#include "engine_community/reviews_page_fetch.hpp"

namespace korvendil::commands {

namespace {

// The decoding already kept the value within the argument's type.
template <typename Narrow>
std::optional<Narrow> narrowed(std::optional<std::uint64_t> value) {
    // An absent value stays absent and does not become 0: for a score, absence takes the rating
    // back.
    if (!value) return std::nullopt;
    // The cast does not check the range. The type here must match the one in the command table: a
    // score of 256 let through as a wider number would become 0.
    return static_cast<Narrow>(*value);
}

}  // namespace

Result<json::JsonValue> rate_game_command(CommandCall& call) {
    return engine_community::set_game_rating(call.engine(), call.args.text("game_id"),
                                             narrowed<std::uint8_t>(call.args.optional_number("score")));
}

Result<json::JsonValue> get_reviews_command(CommandCall& call) {
    return engine_community::get_reviews(call.engine(), call.args.text("game_id"),
                                         narrowed<std::uint32_t>(call.args.optional_number("page")));
}

Result<json::JsonValue> submit_review_command(CommandCall& call) {
    return engine_community::submit_review(call.engine(), call.args.text("game_id"), call.args.json("review"));
}

Result<json::JsonValue> withdraw_review_command(CommandCall& call) {
    // Absent counts as false, so the score is removed only on an explicit true.
    return engine_community::withdraw_review(call.engine(), call.args.text("game_id"),
                                             call.args.optional_flag("remove_rating").value_or(false));
}

Result<json::JsonValue> report_review_command(CommandCall& call) {
    return engine_community::report_review(call.engine(), call.args.number("review_id"), call.args.text("reason"),
                                           call.args.optional_text("details"));
}

}  // namespace korvendil::commands
