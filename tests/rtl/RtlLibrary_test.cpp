/*
 * Covers loading shared libraries by name, finding their entries and telling the machine type of a
 * file from its ELF header. The first test needs libsqlite3.so.0 installed and uses one handle for
 * all lookups before freeing it; the second reads the running program and then headers built byte
 * by byte.
 */
#include "RtlLibrary.h"

#include <gtest/gtest.h>

#include <fstream>

#include "RtlString.h"

using namespace Quonix;

TEST(Library, LoadsByNameBindsAndReportsFailures) {
  HMODULE h = LoadLibrary(u"libsqlite3.so.0");
  ASSERT_NE(h, nullptr) << Utf8Encode(GetLoadErrorText());
  using TLibVersion = const char* (*)();
  auto version = reinterpret_cast<TLibVersion>(GetProcAddress(h, AnsiString("sqlite3_libversion")));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version()[0], '3');
  String path = GetModuleFileName(h);
  EXPECT_NE(path.find(u"libsqlite3.so"), String::npos);
  EXPECT_EQ(path[0], u'/');
  // An address inside the library must lead to the same module as its handle.
  EXPECT_EQ(GetModuleFileNameOf(reinterpret_cast<const void*>(version)).find(u"libsqlite3"), path.find(u"libsqlite3"));

  EXPECT_EQ(GetProcAddress(h, u"no_such_entry"), nullptr);
  EXPECT_NE(GetLoadErrorText().find(u"no_such_entry"), String::npos);
  EXPECT_TRUE(FreeLibrary(h));

  // A name with a folder is taken as that path, not searched for.
  EXPECT_EQ(LoadLibrary(u"/nonexistent/libsqlite3.so.0"), nullptr);
  EXPECT_NE(GetLoadErrorText().find(u"/nonexistent/libsqlite3.so.0"), String::npos);
}

TEST(Library, MachineTypeFromElfHeader) {
  TLibMachine m;
  ASSERT_TRUE(GetLibMachineType(u"/proc/self/exe", m));
  // ELF class 2 is 64-bit and 1 is 32-bit, so the pointer size gives the expected value.
  EXPECT_EQ(m.ElfClass, sizeof(void*) == 8 ? 2 : 1);
#if defined(__x86_64__)
  EXPECT_EQ(m.Machine, 62);
#endif
  // Byte-built headers: a 32-bit i386 file, a big-endian 64-bit one, and a non-ELF file.
  struct Case {
    // After 16 identifying bytes come two for the file type and two for the machine. The sixth
    // byte sets their order: with 2, high byte first, 00 15 is 21.
    std::string bytes;
    bool ok;
    int cls, machine;
  } cases[] = {
      {std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(9, '\0') + std::string("\x02\x00\x03\x00", 4), true, 1, 3},
      {std::string("\x7f" "ELF\x02\x02\x01", 7) + std::string(9, '\0') + std::string("\x00\x02\x00\x15", 4), true, 2, 21},
      {std::string("MZ\x90\x00", 4) + std::string(40, '\0'), false, 0, 0},
      {std::string("\x7f" "ELF", 4), false, 0, 0},
  };
  std::string file = testing::TempDir() + "elf_probe.bin";
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(GetLibMachineType(Utf8ToString(file), m), c.ok);
    // The same m serves every row, so the zeros expected after a failure show that old results are
    // cleared.
    EXPECT_EQ(m.ElfClass, c.cls);
    EXPECT_EQ(m.Machine, c.machine);
  }
  EXPECT_FALSE(GetLibMachineType(u"/nonexistent/file", m));
}
