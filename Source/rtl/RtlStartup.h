// Start-up and shut-down of the platform layer.
#pragma once

namespace Quonix {

// Records the main thread and the command line (from /proc/self/cmdline when argv is empty) and
// sets up the process-wide tables in a fixed order. Runs once; the library's loader calls it.
void RtlInitialize(int argc = 0, char** argv = nullptr);
// Undoes RtlInitialize in reverse order.
void RtlFinalize();

}  // namespace Quonix
