/*
 * Turns a game's move journal into JSON and back, and refuses on reading what a move could not
 * have written. The two name tables serve both directions, so writer and reader cannot drift
 * apart. move_game.cpp writes the journal as a move advances; move_recovery.cpp reads it at
 * start-up and deletes a file that yields no journal. The paths are not checked here against the
 * library's roots; recovery does that before it touches a folder.
 */
#include "engine/library/move_journal.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "engine/install/pipeline_swap.hpp"
#include "engine/layout.hpp"
#include "fsutil/paths.hpp"
#include "store/state_file.hpp"

namespace korvendil::engine {

namespace {

namespace fs = std::filesystem;

// These names are stored on disk: after a change, a journal left by an interrupted move would no
// longer be read.
constexpr std::array<std::pair<MoveMethod, std::string_view>, 2> kMethods{{
    {MoveMethod::rename, "rename"},
    {MoveMethod::copy, "copy"},
}};
constexpr std::array<std::pair<MoveStep, std::string_view>, 3> kSteps{{
    {MoveStep::rename, "rename"},
    {MoveStep::copy, "copy"},
    {MoveStep::remove_old, "delete"},
}};

template <typename Enum, std::size_t N>
std::string_view name_of(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value) {
    for (const auto& [known, name] : names)
        if (known == value) return name;
    // A value without a row would be written as an empty name, which value_of then finds in
    // neither table.
    return {};
}

template <typename Enum, std::size_t N>
std::optional<Enum> value_of(const std::array<std::pair<Enum, std::string_view>, N>& names, std::string_view name) {
    for (const auto& [known, known_name] : names)
        if (known_name == name) return known;
    return std::nullopt;
}

json::JsonValue path_json(const fs::path& path) { return json::make_json_string(fsutil::lossy_path_text(path)); }

std::optional<fs::path> path_member(const json::JsonValue& document, std::string_view key) {
    auto text = json::get_json_str(document, key);
    if (!text) return std::nullopt;
    return fsutil::path_from_json_text(*text);
}

// Recovery dereferences the copy folder in the copy step without testing it, and relies on this
// check. The folder stays required in the remove_old step because the move keeps it set when it
// advances.
bool method_fits_step(const MoveJournal& journal) {
    if (journal.method == MoveMethod::rename) return journal.step == MoveStep::rename && !journal.copy;
    return (journal.step == MoveStep::copy || journal.step == MoveStep::remove_old) && journal.copy.has_value();
}

}  // namespace

json::JsonValue move_journal_json(const MoveJournal& journal) {
    return json::make_json_object({
        {"game_id", json::make_json_string(journal.game_id)},
        {"from", path_json(journal.from)},
        {"to", path_json(journal.to)},
        {"method", json::make_json_string(name_of(kMethods, journal.method))},
        {"step", json::make_json_string(name_of(kSteps, journal.step))},
        {"copy", journal.copy ? path_json(*journal.copy) : json::json_null()},
    });
}

std::optional<MoveJournal> read_move_journal(const fs::path& file) {
    auto document = store::read_state_json(file);
    if (!document || !document->as_object()) return std::nullopt;
    auto game_id = json::copy_json_str(*document, "game_id");
    auto from = path_member(*document, "from");
    auto to = path_member(*document, "to");
    auto method_name = json::get_json_str(*document, "method");
    auto step_name = json::get_json_str(*document, "step");
    if (!game_id || !from || !to || !method_name || !step_name) return std::nullopt;
    auto method = value_of(kMethods, *method_name);
    auto step = value_of(kSteps, *step_name);
    if (!method || !step) return std::nullopt;
    MoveJournal journal{
        .game_id = std::move(*game_id),
        .from = std::move(*from),
        .to = std::move(*to),
        .method = *method,
        .step = *step,
        .copy = std::nullopt,
    };
    // A missing member and a null one are treated alike, as no copy folder; whether that is
    // allowed depends on the method, so method_fits_step decides once the journal is filled.
    const auto* copy = json::get_json_field(*document, "copy");
    if (copy && !copy->is_null()) {
        auto copy_path = path_member(*document, "copy");
        if (!copy_path) return std::nullopt;
        journal.copy = std::move(*copy_path);
    }
    if (!method_fits_step(journal)) return std::nullopt;
    return journal;
}

// The file name comes from the game id alone, so a game has one journal and each write replaces
// the step before it: a move across volumes writes rename, then copy, then remove_old.
Result<void> write_move_journal(const fs::path& config_dir, const MoveJournal& journal) {
    return write_journal(move_journal_path(config_dir, journal.game_id), move_journal_json(journal));
}

}  // namespace korvendil::engine
