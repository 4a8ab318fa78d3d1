// tasks.json on any bytes: reading must not crash, leak or hang, and a queue
// that was read must be written and read back unchanged.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/tasks.hpp"

namespace {

// The input lives in a memory file read through its /proc path; the queue is
// written back into a private folder of its own, in memory when it can be,
// as every save flushes to disk.
struct Workspace {
    int input = memfd_create("tasks.json", 0);
    std::filesystem::path input_path = "/proc/self/fd/" + std::to_string(input);
    std::filesystem::path folder = [] {
        std::filesystem::path base =
            access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "kv-tasks-fuzz-XXXXXX").string();
        return std::filesystem::path(mkdtemp(pattern.data()) ? pattern : std::string("/nonexistent"));
    }();
};

const Workspace& workspace() {
    static const Workspace space;
    return space;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvendil;
    const Workspace& space = workspace();
    if (space.input < 0 || ftruncate(space.input, 0) != 0) std::abort();
    if (size > 0 && pwrite(space.input, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    auto read = engine::read_tasks_file(space.input_path);
    if (!read.is_loaded()) return 0;
    engine::save_tasks(space.folder, *read.value());
    auto again = engine::read_tasks_file(space.folder / engine::kTasksFileName);
    if (!again.is_loaded() || *again.value() != *read.value()) __builtin_trap();
    return 0;
}
