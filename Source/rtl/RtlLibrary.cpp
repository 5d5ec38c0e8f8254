/*
 * Wraps the dynamic loader's C calls for UTF-16 strings and reads the machine fields of an ELF
 * file without loading it. Names go out as UTF-8, and paths and messages come back decoded. A
 * failed load or symbol lookup stores the loader's message in a per-thread string, which a later
 * success leaves as it was.
 */
#include "RtlLibrary.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include "RtlString.h"

namespace Quonix {

namespace {
thread_local String GLastLoadError;

// dlerror hands out a message once and then clears it, so it is copied here right after the
// failure.
void RememberDlError() {
  const char* e = dlerror();
  GLastLoadError = e ? Utf8ToString(e) : String();
}
}  // namespace

HMODULE LoadLibrary(const String& fileName) {
  HMODULE h = dlopen(Utf8Encode(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) RememberDlError();
  return h;
}

void* GetProcAddress(HMODULE module, const AnsiString& name) {
  if (!module) return nullptr;
  // Drops a message left by an earlier call, so that a symbol whose address really is null stores
  // an empty text and not an older error.
  dlerror();
  void* p = dlsym(module, name.c_str());
  if (!p) RememberDlError();
  return p;
}

void* GetProcAddress(HMODULE module, const String& name) { return GetProcAddress(module, Utf8Encode(name)); }

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

String GetLoadErrorText() { return GLastLoadError; }

String GetModuleFileName(HMODULE module) {
  link_map* map = nullptr;
  if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return String();
  return Utf8ToString(map->l_name);
}

String GetModuleFileNameOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return String();
  return Utf8ToString(info.dli_fname);
}

bool GetLibMachineType(const String& fileName, TLibMachine& result) {
  result = TLibMachine();
  int fd = open(Utf8Encode(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // e_ident (16 bytes), e_type (2), e_machine (2): the same place in both classes.
  unsigned char head[EI_NIDENT + 4];
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n != static_cast<ssize_t>(sizeof head) || std::memcmp(head, ELFMAG, SELFMAG) != 0) return false;
  if (head[EI_CLASS] != ELFCLASS32 && head[EI_CLASS] != ELFCLASS64) return false;
  result.ElfClass = head[EI_CLASS];
  // These bytes follow the file's own byte order: 3E 00 in a little-endian file gives 0x003E = 62.
  const unsigned char* m = head + EI_NIDENT + 2;
  result.Machine = head[EI_DATA] == ELFDATA2MSB ? static_cast<uint16_t>(m[0] << 8 | m[1])
                                                 : static_cast<uint16_t>(m[1] << 8 | m[0]);
  return true;
}

}  // namespace Quonix
