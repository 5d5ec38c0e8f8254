// Test helpers of the monitor clients: an output handler that records lines, a private folder,
// and a trace file read back byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "RtlFiles.h"
#include "uQXMoniCustom.h"

namespace QuonixTest {

using namespace Quonix;

// One line as a client handed it out.
struct TOutputLine {
  String ClassName;
  String ObjName;
  String Message;
};

// Records every line a client hands to its output handler; threads may output at once.
class TLineRecorder : public TInterfacedObject, public IQXMoniClientOutputHandler {
  QX_CLASS(TLineRecorder, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXMoniClientOutputHandler)
 public:
  void HandleOutput(const String& AClassName, const String& AObjName, const String& AMessage) override {
    std::lock_guard g(FLock);
    FLines.push_back({AClassName, AObjName, AMessage});
  }
  std::vector<TOutputLine> Lines() {
    std::lock_guard g(FLock);
    return FLines;
  }
  TOutputLine Last() {
    std::lock_guard g(FLock);
    return FLines.empty() ? TOutputLine() : FLines.back();
  }
  std::vector<String> Messages() {
    std::vector<String> r;
    for (const TOutputLine& l : Lines()) r.push_back(l.Message);
    return r;
  }

 private:
  std::mutex FLock;
  std::vector<TOutputLine> FLines;
};

// A new client of class T, not the process's singleton.
template <class T, class I>
IPtr<I> NewClient() {
  return IPtr<I>(static_cast<I*>(TQXObject::CreateInstance<T>()));
}

// A folder of its own under the temporary folder, removed with everything in it.
class TTempDir {
 public:
  TTempDir() {
    std::string tmpl = Utf8Encode(GetTempDir()) + "/qxmoni.XXXXXX";
    FPath = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TTempDir() { RemoveTree(FPath); }
  String Path(const char* AName = "") const { return Utf8ToString(AName[0] ? FPath + "/" + AName : FPath); }

  static void RemoveTree(const std::string& APath) {
    if (DIR* d = ::opendir(APath.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string p = APath + "/" + n;
        struct stat st;
        if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          ::chmod(p.c_str(), 0700);
          RemoveTree(p);
        } else {
          ::unlink(p.c_str());
        }
      }
      ::closedir(d);
    }
    ::rmdir(APath.c_str());
  }

 private:
  std::string FPath;
};

inline std::string ReadBytes(const String& AFileName) {
  std::ifstream in(Utf8Encode(AFileName), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const String& AFileName, const std::string& ABytes) {
  std::ofstream(Utf8Encode(AFileName), std::ios::binary) << ABytes;
}

// A trace file read back: its byte-order mark and its lines split at CR LF (a lone LF or CR
// fails the test).
struct TTraceFile {
  std::string Bom;
  std::vector<String> Lines;
};

inline TTraceFile ReadTraceFile(const String& AFileName) {
  const std::string bytes = ReadBytes(AFileName);
  TTraceFile r;
  String text;
  if (bytes.rfind("\xFF\xFE", 0) == 0) {
    r.Bom = bytes.substr(0, 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  } else {
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) r.Bom = bytes.substr(0, 3);
    text = Utf8ToString(std::string_view(bytes).substr(r.Bom.size()));
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(u"\r\n", pos);
    EXPECT_NE(end, String::npos) << "the file ends without CR LF";
    if (end == String::npos) end = text.size();
    String line = text.substr(pos, end - pos);
    EXPECT_EQ(line.find_first_of(u"\r\n"), String::npos) << "a line end other than CR LF";
    r.Lines.push_back(line);
    pos = end + 2;
  }
  return r;
}

}  // namespace QuonixTest
