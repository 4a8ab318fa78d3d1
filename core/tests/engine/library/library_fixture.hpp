// Helpers for the library tests: an engine whose folders lie in a temporary
// folder, installed games made on disk with their install records, and a
// small tmpfs for the volume cases.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/engine.hpp"
#include "store/library.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine::testing {

// The files of a small game: relative path to content. The program
// "bin/lanterne.x86_64" is a real x86-64 program, as the stored manifest
// (release tooling's "lanterne" manifest) names it.
std::map<std::string, std::string> small_game_files();

// Writes the game's files into `install_dir`, its install record into the
// config folder, and returns its library entry.
store::InstalledGame install_game_on_disk(const std::filesystem::path& config_dir, const std::string& game_id,
                                          const std::filesystem::path& install_dir,
                                          const std::map<std::string, std::string>& files);

// An engine over `config` folders lying under one temporary folder.
struct LibraryEngine {
    explicit LibraryEngine(::korvendil::testing::TempDir::Place place = ::korvendil::testing::TempDir::Place::temp);

    // The engine over `state`, after `edit` changed the configuration.
    std::shared_ptr<Engine> make(EngineState state, const std::function<void(EngineConfig&)>& edit = {});
    // A state whose library holds each game installed under the data folder's
    // Games, the data folder being the library's one root.
    EngineState state_with_games(std::initializer_list<std::string> game_ids);
    EngineConfig config() const { return test_config(dir.path()); }

    ::korvendil::testing::TempDir dir;
    ManualTime time;
    EventRecorder events;
};

// A tmpfs mounted on `point` while the object lives; `mounted()` is false
// where this process may not mount, and the test then skips.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::filesystem::path& point, bool noexec);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path point_;
    bool mounted_ = false;
};

}  // namespace korvendil::engine::testing
