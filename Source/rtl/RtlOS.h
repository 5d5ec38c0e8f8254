// Operating-system services: the process's command line and environment, system error texts,
// opening documents through the desktop, the floating-point control words and the random source.
#pragma once

#include <vector>

#include "RtlTypes.h"

namespace Quonix {

// The command line: ParamStr(0) is the program, 1..ParamCount() its arguments. It is recorded at
// start-up (from /proc/self/cmdline when the program passed none); SetCommandLine replaces it,
// for hosts that parse their own arguments and for tests.
void SetCommandLine(std::vector<String> args);
int ParamCount();
String ParamStr(int index);  // empty outside 0..ParamCount()
// Whether the program is a console program: true unless the program, at start, says it shows
// windows of its own (SetIsConsole(false), as a GUI host does).
bool IsConsole();
void SetIsConsole(bool AValue);
// The process's id (getpid).
uint32_t GetCurrentProcessId();

// Environment access behind one process-wide lock (getenv and setenv race otherwise).
String GetEnvironmentVariable(const String& name);
void SetEnvironmentVariable(const String& name, const String& value);

// The system's text for an errno value.
String SysErrorMessage(int errorCode);

// Opens a document, folder or address with the desktop's handler: "xdg-open" with the target as
// its only argument, found on PATH, no shell involved. The handler runs on its own; raises
// EOSError when it cannot be started.
void ShellOpen(const String& target);

// Starts the executable file at path on its own: posix_spawn of that file, with no shell, no
// search of PATH and no argument but its name. Raises EOSError when it cannot be started.
void StartProgram(const String& path);
// Whether path names a regular file this process may execute.
bool IsExecutableFile(const String& path);

// Runs a command line through "/bin/sh -c" and waits for it: its standard output and error,
// joined in the order written, go to output (UTF-8 decoded); exitCode gets the exit status
// (128 + the signal for a command ended by one). False when the shell could not be started.
bool RunHostCommand(const String& command, int* exitCode, String& output);

// The x87 control word and the SSE control/status register. 0x133F masks every x87 exception,
// with 64-bit precision and rounding to nearest.
uint16_t Get8087CW();
void Set8087CW(uint16_t cw);
uint32_t GetMXCSR();
void SetMXCSR(uint32_t csr);

// Fills `buf` with `n` bytes from the kernel's random source (getrandom). Blocks only until the
// source is seeded at boot; raises EOSError when the source cannot be read.
void RandomBytes(void* buf, size_t n);

}  // namespace Quonix
