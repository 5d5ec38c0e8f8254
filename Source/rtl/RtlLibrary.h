// Loading shared libraries at run time, and the ELF header's machine fields.
#pragma once

#include <cstdint>

#include "RtlTypes.h"

namespace Quonix {

using HMODULE = void*;

// dlopen(RTLD_NOW | RTLD_LOCAL). A name with a folder is loaded by that full path; a bare name is
// looked up the system's way. The process's search folders and current folder are never changed.
// Answers null on failure; GetLoadErrorText then tells why.
HMODULE LoadLibrary(const String& fileName);
void* GetProcAddress(HMODULE module, const AnsiString& name);
void* GetProcAddress(HMODULE module, const String& name);
bool FreeLibrary(HMODULE module);
// The loader's text for the calling thread's last failed LoadLibrary or GetProcAddress.
String GetLoadErrorText();
// The full path the library was loaded from.
String GetModuleFileName(HMODULE module);
// The full path of the library (or program) that contains `address`; empty when none does.
String GetModuleFileNameOf(const void* address);

// The machine fields of an ELF file header: class (1 = 32-bit, 2 = 64-bit) and e_machine
// (3 = i386, 62 = x86-64, 183 = AArch64, ...).
struct TLibMachine {
  uint8_t ElfClass = 0;
  uint16_t Machine = 0;
};
// False when the file cannot be read or is not an ELF file.
bool GetLibMachineType(const String& fileName, TLibMachine& result);

}  // namespace Quonix
