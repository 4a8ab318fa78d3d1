/*
 * Replaces a game's folder by two renames, old folder to trash and then staging to target, so
 * neither version is copied. The journal is on disk before the first rename and holds all the
 * paths needed to finish or reverse the exchange. Each failure inside the swap cleans up after
 * itself; once it has succeeded, the returned SwapDone is what a later step needs to undo it. The
 * wait for the game's exit is separate and is not repeated by the swap, so the caller has to run
 * it first.
 */
#include "engine/install/pipeline_swap.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/engine.hpp"
#include "engine/layout.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/remove.hpp"
#include "fsutil/temp_name.hpp"
#include "store/state_file.hpp"

namespace korvendil::engine {

namespace {

// The lock lasts for this lookup only, so the polling loop does not hold the engine state while it
// sleeps.
bool game_is_running(Engine& engine, std::string_view game_id) {
    auto state = engine.lock();
    return state->running.contains(std::string(game_id));
}

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to, std::string_view context) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return fail(errors::wrap_io_error(context, errors::IoError::last_os_error()));
    }
    return {};
}

}  // namespace

json::JsonValue journal_json(std::string_view stage, const std::filesystem::path& target,
                             const std::filesystem::path& trash, const std::filesystem::path& staging,
                             std::string_view release_id, const json::JsonValue* previous_record) {
    std::vector<std::pair<std::string, json::JsonValue>> members{
        {"stage", json::make_json_string(stage)},
        {"target", json::make_json_string(fsutil::lossy_path_text(target))},
        {"trash", json::make_json_string(fsutil::lossy_path_text(trash))},
        {"staging", json::make_json_string(fsutil::lossy_path_text(staging))},
        {"release_id", json::make_json_string(release_id)},
    };
    // Left out rather than written as null, so the member's presence alone says that an earlier
    // record was readable.
    if (previous_record) members.emplace_back("previous_record", *previous_record);
    return json::make_json_object(std::move(members));
}

Result<void> write_journal(const std::filesystem::path& path, const json::JsonValue& journal) {
    if (auto made = fsutil::create_private_folders(path.parent_path()); !made) {
        return fail(errors::wrap_io_error("création du dossier de configuration", made.error()));
    }
    std::string text;
    json::serialize_json(journal, text, true, 0);
    text += '\n';
    if (auto wrote = fsutil::write_file_atomic(path, text); !wrote) {
        return fail(errors::wrap_io_error("enregistrement de l'état local", wrote.error()));
    }
    return {};
}

// The request is looked at only while the game runs: with no game running the result is true even
// if a cancel is already set. A cancel made during a sleep is seen at the next poll.
bool wait_for_game_exit(Engine& engine, std::string_view game_id, const std::filesystem::path& staging,
                        const TaskControl& control) {
    while (game_is_running(engine, game_id)) {
        if (control.load() == kTaskCancel) {
            (void)fsutil::remove_tree(staging);
            return false;
        }
        engine.time.waiter->sleep_for(kGameExitPoll);
    }
    return true;
}

Result<SwapDone> swap_into_place(const std::filesystem::path& config_dir, const std::filesystem::path& root,
                                 std::string_view game_id, std::string_view release_id,
                                 const std::filesystem::path& staging) {
    SwapDone swap{
        .target = games_dir(root) / std::string(game_id),
        .trash = trash_dir(root) / fmt::format("{}-{}", game_id, fsutil::unique_temp_name()),
        .staging = staging,
        .journal = journal_path(config_dir, game_id),
        .target_existed = false,
    };
    // Read before anything moves, while the record on disk is still the one of the old version. A
    // record that cannot be read, or is not a JSON object, counts as none.
    const auto previous_record = store::read_state_json(install_record_path(config_dir, game_id));
    const json::JsonValue* previous =
        previous_record && previous_record->as_object() ? &*previous_record : nullptr;
    if (auto wrote =
            write_journal(swap.journal, journal_json(kJournalSwap, swap.target, swap.trash, staging, release_id, previous));
        !wrote) {
        (void)fsutil::remove_tree(staging);
        return fail(std::move(wrote).error());
    }
    // For failures once the journal exists. It does not move folders back, so a caller that has
    // already set the old version aside must rename it back first.
    auto give_up = [&](CoreError error) {
        (void)fsutil::remove_tree(staging);
        fsutil::remove_file_quietly(swap.journal);
        return fail(std::move(error));
    };

    struct stat info {};
    // lstat also sees a symbolic link whose destination is gone, which stat alone would report as
    // no folder at all.
    swap.target_existed = ::lstat(swap.target.c_str(), &info) == 0;
    if (swap.target_existed) {
        struct stat followed {};
        // Following the link accepts one that leads to a directory, and refuses a plain file or a
        // dangling link. The rename below then moves the link itself, not the directory behind it.
        if (::stat(swap.target.c_str(), &followed) != 0 || !S_ISDIR(followed.st_mode)) {
            return give_up({"le dossier du jeu n'est pas un dossier ordinaire", ErrorKind::invalid_path});
        }
        if (auto moved = rename_path(
                swap.target, swap.trash,
                "mise de côté de la version précédente (un fichier du jeu est peut-être ouvert)");
            !moved) {
            return give_up(std::move(moved).error());
        }
    }
    if (auto moved = rename_path(staging, swap.target, "mise en place de la nouvelle version"); !moved) {
        // Put back before give_up deletes the journal, which until then still tells start-up where
        // the old version is.
        if (swap.target_existed) (void)std::rename(swap.trash.c_str(), swap.target.c_str());
        return give_up(std::move(moved).error());
    }
    return swap;
}

void undo_swap(const SwapDone& swap) {
    (void)fsutil::remove_tree(swap.target);
    // The new folder has to be gone by now, because rename cannot replace a directory that is not
    // empty. The journal is deleted last, so a crash between these steps leaves it for start-up.
    if (swap.target_existed) (void)std::rename(swap.trash.c_str(), swap.target.c_str());
    fsutil::remove_file_quietly(swap.journal);
}

}  // namespace korvendil::engine
