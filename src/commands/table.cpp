/*
 * Declares every command the page can call as one row: its name, its arguments, the states it
 * takes, how it is run and the function that does the work. A call is matched to its row by
 * `find_command`, and the argument specs must agree with what the function then reads from
 * `call.args`. The three rows with a `json` argument also carry a message of their own. To add a
 * command, write its row, raise `kCommandCount` and keep the name-length bounds wide enough.
 */
#include "commands/table.hpp"

#include <array>

#include "commands/chat_commands.hpp"
#include "commands/feedback_commands.hpp"
#include "commands/game_commands.hpp"
#include "commands/link_commands.hpp"
#include "commands/news_commands.hpp"
#include "commands/review_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/startup_commands.hpp"
#include "commands/updater_commands.hpp"

namespace korvendil::commands {

namespace {

using enum ArgType;
using enum RunMode;

// These arrays are shared between rows, so a change to one reaches each command that names it.
constexpr StateKind kA[] = {StateKind::app};
constexpr StateKind kAU[] = {StateKind::app, StateKind::updater};
// The same two kinds as `kAH` in the opposite order: `launch_game` takes the handle first,
// `choose_library_dir` the application state first.
constexpr StateKind kHA[] = {StateKind::handle, StateKind::app};
constexpr StateKind kAH[] = {StateKind::app, StateKind::handle};
constexpr StateKind kHU[] = {StateKind::handle, StateKind::updater};
constexpr StateKind kHAU[] = {StateKind::handle, StateKind::app, StateKind::updater};

// The third field marks an argument that may be absent. The command must then read it with an
// `optional_` accessor, as `get_diagnostics_command` does, and choose its own default.
constexpr ArgSpec kRefresh[] = {{"refresh", boolean, true}};
// Shared by nine rows, from `install_game` to `open_game_folder`; an argument that only one of
// them needs calls for a separate array.
constexpr ArgSpec kGameId[] = {{"game_id", text}};
constexpr ArgSpec kOptionalGameId[] = {{"game_id", text, true}};
constexpr ArgSpec kMessageId[] = {{"message_id", text}};
constexpr ArgSpec kBlockId[] = {{"block_id", text}};
constexpr ArgSpec kPatch[] = {{"patch", json}};
// Both are required: whether the games move with the folder has no default, and the command reads
// the flag without a fallback.
constexpr ArgSpec kLibraryDir[] = {{"path", text}, {"move_games", boolean}};
// `game_id` is optional because only the "trailer" target uses it; `open_trailer` itself refuses a
// call without it.
constexpr ArgSpec kLink[] = {{"target", text}, {"game_id", text, true}};
// `ids` is required even when `all` is given. An absent `all` reaches the engine as absent, not as
// false.
constexpr ArgSpec kMarkRead[] = {{"ids", text_array}, {"all", boolean, true}};
constexpr ArgSpec kTrackNews[] = {{"news_id", text}, {"action", text}};
constexpr ArgSpec kNewsId[] = {{"news_id", text}};
// `u8` limits the score to 0 to 255, which `rate_game_command` relies on when it narrows the
// number without a check. Widening the type here means changing it there too.
constexpr ArgSpec kRate[] = {{"game_id", text}, {"score", u8, true}};
// `u32` matches the narrowing in `get_reviews_command`, so the largest page, 4294967295, still
// arrives intact.
constexpr ArgSpec kReviews[] = {{"game_id", text}, {"page", u32, true}};
constexpr ArgSpec kSubmitReview[] = {{"game_id", text}, {"review", json}};
constexpr ArgSpec kWithdraw[] = {{"game_id", text}, {"remove_rating", boolean, true}};
// The id keeps its full 64 bits, since `report_review_command` passes it on without narrowing.
constexpr ArgSpec kReport[] = {{"review_id", u64}, {"reason", text}, {"details", text, true}};
constexpr ArgSpec kFeedback[] = {{"feedback", json}};
constexpr ArgSpec kSlug[] = {{"slug", text}};
constexpr ArgSpec kCreatorLink[] = {{"slug", text}, {"index", u32}};
constexpr ArgSpec kPseudonym[] = {{"pseudonym", text}};
constexpr ArgSpec kChatPost[] = {{"template", text}, {"game_id", text, true}};
constexpr ArgSpec kChatReport[] = {{"message_id", text}, {"reason", text}};

// Rows without work belong to commands this build does not carry yet: the
// self-update family. Their names and arguments are complete all the same.
const std::array<CommandRow, kCommandCount> kTable = {{
    {"bootstrap", {}, kAU, inline_work, bootstrap_command},
    {"get_diagnostics", kRefresh, kA, pool, get_diagnostics_command},
    {"install_game", kGameId, kA, pool, install_game_command},
    {"pause_task", kGameId, kA, pool, pause_task_command},
    {"resume_task", kGameId, kA, pool, resume_task_command},
    {"cancel_task", kGameId, kA, pool, cancel_task_command},
    {"launch_game", kGameId, kHA, pool, launch_game_command},
    {"track_view", kGameId, kA, own_pool, track_view_command},
    {"uninstall_game", kGameId, kA, pool, uninstall_game_command},
    {"verify_game", kGameId, kA, pool, verify_game_command},
    {"open_game_folder", kGameId, kA, inline_work, open_game_folder_command},
    {"chat_block", kMessageId, kA, pool, chat_block_command},
    {"chat_blocks", {}, kA, pool, chat_blocks_command},
    {"chat_unblock", kBlockId, kA, pool, chat_unblock_command},
    {"get_settings", {}, kA, inline_work, get_settings_command},
    {"update_settings", kPatch, kA, pool, update_settings_command, "réglages invalides"},
    {"choose_library_dir", {}, kAH, own_pool, choose_library_dir_command},
    {"set_library_dir", kLibraryDir, kA, pool, set_library_dir_command},
    {"get_storage_info", {}, kA, pool, get_storage_info_command},
    {"clear_cache", {}, kA, pool, clear_cache_command},
    {"updater_check", {}, kHU, inline_work, updater_check_command},
    {"updater_install", {}, kHAU, inline_work, updater_install_command},
    {"refresh_catalog", {}, kA, inline_work, refresh_catalog_command},
    {"open_library_folder", {}, kA, inline_work, open_library_folder_command},
    {"open_logs_folder", {}, kA, inline_work, open_logs_folder_command},
    {"open_link", kLink, kA, inline_work, open_link_command},
    {"get_news", {}, kA, inline_work, get_news_command},
    {"refresh_news", {}, kA, pool, refresh_news_command},
    {"mark_news_read", kMarkRead, kA, pool, mark_news_read_command},
    {"track_news", kTrackNews, kA, own_pool, track_news_command},
    {"open_news_link", kNewsId, kA, inline_work, open_news_link_command},
    {"get_community", {}, kA, inline_work, get_community_command},
    {"refresh_community", {}, kA, pool, refresh_community_command},
    {"rate_game", kRate, kA, pool, rate_game_command},
    {"get_reviews", kReviews, kA, pool, get_reviews_command},
    {"submit_review", kSubmitReview, kA, pool, submit_review_command, "avis invalide"},
    {"withdraw_review", kWithdraw, kA, pool, withdraw_review_command},
    {"report_review", kReport, kA, pool, report_review_command},
    {"get_feedback_tech", kOptionalGameId, kA, pool, get_feedback_tech_command},
    {"send_feedback", kFeedback, kA, pool, send_feedback_command, "retour invalide"},
    {"get_creator", kSlug, kA, pool, get_creator_command},
    {"open_creator_link", kCreatorLink, kA, inline_work, open_creator_link_command},
    {"get_presence", {}, kA, inline_work, get_presence_command},
    {"chat_me", {}, kA, pool, chat_me_command},
    {"chat_set_pseudonym", kPseudonym, kA, pool, chat_set_pseudonym_command},
    {"chat_delete_profile", {}, kA, pool, chat_delete_profile_command},
    {"chat_feed", {}, kA, pool, chat_feed_command},
    {"chat_post", kChatPost, kA, pool, chat_post_command},
    {"chat_report", kChatReport, kA, pool, chat_report_command},
}};

}  // namespace

// The span refers to the table itself, which lasts as long as the process, so callers may keep it.
std::span<const CommandRow> command_table() { return kTable; }

// Finds a row by exact, case-sensitive name, or null when there is none. The pointer leads into
// the static table, so it stays valid and must not be freed.
const CommandRow* find_command(std::string_view name) {
    // Names of impossible length are turned away before any comparison. The bounds must follow the
    // table: "chat_me" has 7 characters and "open_library_folder" 19, and a bound that excluded
    // either would make that command unfindable although its row exists.
    if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
    // Goes through the rows in order, so with two rows of the same name the second would never be
    // reached.
    for (const auto& row : kTable)
        if (row.name == name) return &row;
    return nullptr;
}

// Gives the parameter name that belongs to a kind of state. The names cross over: "app" stands for
// the handle, while the `app` kind is called "state".
std::string_view state_parameter(StateKind kind) {
    switch (kind) {
        case StateKind::app: return "state";
        case StateKind::updater: return "updater";
        case StateKind::handle: return "app";
    }
    // Reached only by a value outside the three kinds; it keeps the function from ending without a
    // result.
    return "state";
}

}  // namespace korvendil::commands
