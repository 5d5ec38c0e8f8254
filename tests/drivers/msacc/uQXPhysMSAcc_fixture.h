// What the Access driver's tests share: the bridge's driver fixture, Access connections on the
// stand-in's personas, a folder of the test's own for database files, and an engine stand-in for
// the service's compaction.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "odbc/uQXPhysODBCDriver_fixture.h"
#include "uQXPhysMSAcc.h"

namespace QuonixTest {

// The pairs of an engine connection string, read by that format's rules: "key=value" parts
// separated by ";", a value in double quotes holding anything, a doubled quote standing for one.
inline std::map<String, String> EngineStringPairs(const String& AText) {
  std::map<String, String> pairs;
  size_t at = 0;
  while (at < AText.size()) {
    const size_t eq = AText.find(u'=', at);
    if (eq == String::npos) break;
    const String key = AText.substr(at, eq - at);
    String value;
    size_t next = eq + 1;
    if (next < AText.size() && AText[next] == u'"') {
      for (++next; next < AText.size(); ++next) {
        if (AText[next] == u'"') {
          if (next + 1 < AText.size() && AText[next + 1] == u'"') {
            value += u'"';
            ++next;
            continue;
          }
          ++next;
          break;
        }
        value += AText[next];
      }
    } else {
      const size_t end = AText.find(u';', next);
      value = AText.substr(next, end == String::npos ? String::npos : end - next);
      next = end == String::npos ? AText.size() : end;
    }
    pairs[key] = value;
    at = next < AText.size() && AText[next] == u';' ? next + 1 : next;
  }
  return pairs;
}

inline std::string ReadFileText(const String& AName) {
  std::ifstream in(Utf8Encode(AName), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFileText(const String& AName, const std::string& AText) {
  std::ofstream out(Utf8Encode(AName), std::ios::binary | std::ios::trunc);
  out << AText;
}

// The database engine as the service meets it. A compaction records both strings, refuses a
// destination that exists (as the engine does) and writes the source's bytes and a line of its
// own into the destination; or it fails as the test says, or writes nothing at all.
struct TFakeEngine {
  struct TCall {
    std::map<String, String> FSource;
    std::map<String, String> FDestination;
    // The permission bits of the destination's folder while the engine runs.
    mode_t FFolderMode = 0;
  };
  std::vector<TCall> Calls;
  int Created = 0;
  // A failure of the object's creation, or of the compaction: an engine exception or not.
  bool FailCreate = false;
  bool FailCompact = false;
  bool EngineException = true;
  String Message;
  bool WriteNothing = false;

  TQXMSAccessCompactorFactory Factory() {
    return [this]() -> std::unique_ptr<IQXMSAccessCompactor> {
      if (FailCreate) throw EQXMSAccessCompactorFailure(EngineException, Message);
      ++Created;
      return std::make_unique<TCompactor>(this);
    };
  }

 private:
  class TCompactor : public IQXMSAccessCompactor {
   public:
    explicit TCompactor(TFakeEngine* AEngine) : FEngine(AEngine) {}
    void CompactDatabase(const String& ASource, const String& ADestination) override {
      TCall call{EngineStringPairs(ASource), EngineStringPairs(ADestination)};
      struct stat st {};
      if (stat(Utf8Encode(ExtractFileDir(call.FDestination[u"Data Source"])).c_str(), &st) == 0)
        call.FFolderMode = st.st_mode & 07777;
      FEngine->Calls.push_back(call);
      if (FEngine->FailCompact) throw EQXMSAccessCompactorFailure(FEngine->EngineException, FEngine->Message);
      const String to = call.FDestination[u"Data Source"];
      if (FileExists(to)) throw EQXMSAccessCompactorFailure(true, u"Database already exists.");
      if (!FEngine->WriteNothing) WriteFileText(to, ReadFileText(call.FSource[u"Data Source"]) + "compacted\n");
    }

   private:
    TFakeEngine* FEngine;
  };
};

class MSAccTest : public ODBCDriverTest {
 protected:
  void SetUp() override {
    ODBCDriverTest::SetUp();
    std::string pattern = "/tmp/qxmsacc-" + UniqueToken() + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = Utf8ToString(pattern);
  }
  void TearDown() override {
    for (const String& name : Listing()) DeleteFile(Folder + u"/" + name);
    rmdir(Utf8Encode(Folder).c_str());
    ODBCDriverTest::TearDown();
  }

  // The names in the test's folder, sorted (sub-folders end in "/").
  std::vector<String> Listing() const {
    std::vector<String> names;
    TSearchRec rec;
    if (FindFirst(Folder + u"/*", faAnyFile, rec) == 0) {
      do names.push_back(rec.Name + ((rec.Attr & faDirectory) != 0 ? u"/" : u""));
      while (FindNext(rec) == 0);
      FindClose(rec);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  String InFolder(const String& AName) const { return Folder + u"/" + AName; }

  // An Access connection on a persona ("ace", "jet") on a database file of its own; AExtra: more
  // "name=value" parameters.
  IPtr<IQXPhysConnection> ConnectAccess(const std::string& APersona, const String& AExtra = String()) {
    return Connect(u"DriverID=MSAcc;DSN=qx_standin_" + Utf8ToString(APersona) + u";Database=" +
                   InFolder(u"data.mdb") + (AExtra.empty() ? u"" : u";" + AExtra));
  }

  String Folder;
};

}  // namespace QuonixTest
