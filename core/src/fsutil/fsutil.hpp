// The core's file-system discipline in one include: descriptors and their
// system calls, path rules, atomic writes, tree removal, volume checks, unique
// names and file digests.
#pragma once

#include "fsutil/atomic_write.hpp"
#include "fsutil/fd.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/remove.hpp"
#include "fsutil/sha256.hpp"
#include "fsutil/temp_name.hpp"
#include "fsutil/volume.hpp"
