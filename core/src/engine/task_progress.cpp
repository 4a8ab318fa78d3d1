/*
 * Gives install stages their text names and builds new progress entries.
 */
#include "engine/task_progress.hpp"

#include <array>

namespace korvendil::engine {

namespace {
// Indexed by the numeric value of InstallStage, so the order must follow the enum; the assertion
// below checks only the count, not the order.
constexpr std::array<std::string_view, 6> kStageNames{"check", "download", "verify", "extract", "swap", "record"};
static_assert(static_cast<std::size_t>(InstallStage::record) + 1 == kStageNames.size(), "every stage has its name");
}  // namespace

std::string_view install_stage_name(InstallStage stage) { return kStageNames[static_cast<std::size_t>(stage)]; }

TaskProgress new_task_progress(MonoTime now) {
    TaskProgress progress;
    progress.last_emit = now;
    progress.last_save = now;
    return progress;
}

}  // namespace korvendil::engine
