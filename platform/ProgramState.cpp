// The platform's program-wide values and their start values.
#include "platform/ProgramState.h"

#include <atomic>

QString g_sWorkingDir;
bool g_bCommandLineMode = false;

namespace {
// Lock-free, so the signal handler may set it.
std::atomic<bool> g_bEndRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
} // namespace

void RequestProgramEnd()
{
    g_bEndRequested.store(true, std::memory_order_relaxed);
}

bool ProgramEndRequested()
{
    return g_bEndRequested.load(std::memory_order_relaxed);
}

void ClearProgramEndRequest()
{
    g_bEndRequested.store(false, std::memory_order_relaxed);
}
