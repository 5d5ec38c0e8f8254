// LOB locators on the stand-in: rows' BLOB, CLOB and NCLOB values read whole and in parts, in one
// round and several, through client sets of one byte, of varying width and UTF-16; writes and the
// other changes seen by a second session once committed; temporary LOBs; BFILE names and
// existence; the branches of a client older than 8.1.
#include <cstring>
#include <functional>

#include "uQXPhysOracle_fixture.h"
#include "uQXPhysTestDriver.h"

namespace QuonixTest {
namespace {

using DT = TOCIVarDataType;
using VT = TOCIVarType;

// Grüße aus Köln, ÄÖÜ: every character in Latin-1 too, six of them two bytes in UTF-8.
const std::string CText = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xC3\x84\xC3\x96\xC3\x9C";
constexpr ub4 CTextChars = 19;

std::string Converted(const char* AFrom, const char* ATo, const std::string& AText) {
  return QXTestConverted(AFrom, ATo, AText);
}

// The characters AFrom (1-based) .. AFrom + ACount - 1 of a UTF-8 text.
std::string Chars(const std::string& AText, size_t AFrom, size_t ACount) {
  std::string out;
  size_t index = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    if ((static_cast<unsigned char>(AText[i]) & 0xC0) != 0x80) ++index;
    if (index >= AFrom && index < AFrom + ACount) out += AText[i];
  }
  return out;
}

std::string Bytes() {
  std::string bytes(600, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 5);
  return bytes;
}

// One row's LOB column fetched on a service: the locator wraps the define's descriptor.
struct TFetched {
  // AKey: the row's key, bound to the query's one marker; none: row 1.
  TFetched(TOCIEnv& AEnv, TOCIService* AService, const char16_t* AColumn, DT AKind, const char* AKey = nullptr)
      : Query(&AEnv, AService, nullptr, nullptr) {
    Query.Prepare(String(u"SELECT ") + AColumn + u" FROM t WHERE k = " + (AKey ? u":1" : u"1"));
    if (AKey) {
      Key = std::make_unique<TOCIVariable>(&Query);
      Key->SetPosition(1);
      Key->SetVarType(VT::odIn);
      Key->SetDataType(DT::otString);
      Key->SetDataSize(8);
      Key->Bind();
      Key->SetData(0, AKey, static_cast<int64_t>(std::strlen(AKey)));
    }
    Var = std::make_unique<TOCIVariable>(&Query);
    Var->SetPosition(1);
    Var->SetVarType(VT::odDefine);
    Var->SetDataType(AKind);
    Var->Bind();
    Query.Execute(1, 0, false, false);
    void* descriptor = nullptr;
    ub4 size = 0;
    NotNull = Var->GetData(0, &descriptor, size);
    Locator = AKind == DT::otBFile ? TOCIExtLocator::CreateUseHandle(AService, descriptor)
                                   : TOCIIntLocator::CreateUseHandle(AService, descriptor);
  }
  TOCIIntLocator& Int() { return static_cast<TOCIIntLocator&>(*Locator); }
  TOCIStatement Query;
  std::unique_ptr<TOCIVariable> Key;
  std::unique_ptr<TOCIVariable> Var;
  std::unique_ptr<TOCILobLocator> Locator;
  bool NotNull = false;
};

// Reads AAmount from AOffset into a buffer of the room the locator asks for; the bytes read.
std::string ReadBytes(TOCILobLocator& ALob, ub4 AAmount, ub4 AOffset, ub4& ACount) {
  std::string buffer(ALob.GetReadRoom(AAmount), '\xEE');
  ub4 bytes = 0;
  ACount = ALob.Read(buffer.data(), static_cast<ub4>(buffer.size()), AAmount, AOffset, &bytes);
  EXPECT_LE(bytes, buffer.size());
  buffer.resize(bytes);
  return buffer;
}

// A server with the table t (k, b BLOB, c CLOB, n NCLOB, f BFILE) and its row 1.
struct TLobScene : TServerScene {
  explicit TLobScene(const String& ACharset = String(), std::initializer_list<int> AVersion = {11, 2, 0, 4, 0})
      : TServerScene(AVersion, nullptr, ACharset) {
    Connect();
    const std::string sql = "CREATE TABLE t (k INTEGER, b BLOB, c CLOB, n NCLOB, f BFILE); INSERT INTO t VALUES (1, X'" +
                            Hex(Bytes()) + "', '" + CText + "', '" + CText + "', BFILENAME('DOCS', 'a.txt'))";
    EXPECT_EQ(Client.Control.Exec(Service->GetHandle(), sql.c_str()), 0);
  }
  static std::string Hex(const std::string& ABytes) { return QXTestHex(ABytes); }
  // A second session on the same server, through a service of its own.
  struct TOther : TOCIOtherSession {
    explicit TOther(TLobScene& AScene) : TOCIOtherSession(&AScene.Env) {}
  };
  void Commit() { EXPECT_EQ(Client.Control.Exec(Service->GetHandle(), "COMMIT"), 0); }
};

TEST(OCILobLocator, ReadsWholeAndInPartsThroughEveryKindOfClientSet) {
  struct TSet {
    const char16_t* Name;    // the client set data crosses in ("" the default, AL32UTF8)
    const char* Encoding;    // what a CLOB's bytes come in
  };
  const TSet sets[] = {{u"", "UTF-8"}, {u"UTF8", "UTF-8"}, {u"WE8ISO8859P1", "ISO-8859-1"}, {u"UTF16", "UTF-16LE"}};
  for (const TSet& set : sets) {
    for (const int round : {0, 3, 1}) {
      SCOPED_TRACE(Utf8Encode(String(set.Name)) + " round " + std::to_string(round));
      TLobScene scene(set.Name);
      scene.Client.Control.LobRound(round);
      // CLOB: characters counted, the text whole and a part from inside.
      TFetched clob(scene.Env, scene.Service.get(), u"c", DT::otCLOB);
      ASSERT_TRUE(clob.NotNull);
      EXPECT_EQ(clob.Locator->GetLength(), CTextChars);
      ub4 count = 0;
      EXPECT_EQ(ReadBytes(*clob.Locator, CTextChars, 1, count), Converted("UTF-8", set.Encoding, CText));
      EXPECT_EQ(count, CTextChars);
      EXPECT_EQ(ReadBytes(*clob.Locator, 6, 3, count), Converted("UTF-8", set.Encoding, Chars(CText, 3, 6)));
      EXPECT_EQ(count, 6u);
      // Asking past the end gives what there is.
      EXPECT_EQ(ReadBytes(*clob.Locator, 50, 18, count), Converted("UTF-8", set.Encoding, Chars(CText, 18, 2)));
      EXPECT_EQ(count, 2u);
      EXPECT_EQ(clob.Locator->GetCharsetForm(), SQLCS_IMPLICIT);
      EXPECT_FALSE(clob.Locator->GetNational());
      // NCLOB: UTF-16 whatever the client set, two bytes a character.
      TFetched nclob(scene.Env, scene.Service.get(), u"n", DT::otNCLOB);
      EXPECT_EQ(nclob.Locator->GetReadRoom(10), 20u);
      EXPECT_EQ(ReadBytes(*nclob.Locator, 10, 1, count), Converted("UTF-8", "UTF-16LE", Chars(CText, 1, 10)));
      EXPECT_EQ(count, 10u);
      EXPECT_TRUE(nclob.Locator->GetNational());
      EXPECT_EQ(nclob.Locator->GetCharsetForm(), SQLCS_NCHAR);
      // BLOB: bytes.
      TFetched blob(scene.Env, scene.Service.get(), u"b", DT::otBLOB);
      EXPECT_EQ(blob.Locator->GetLength(), Bytes().size());
      EXPECT_EQ(ReadBytes(*blob.Locator, 600, 1, count), Bytes());
      EXPECT_EQ(count, 600u);
      EXPECT_EQ(ReadBytes(*blob.Locator, 7, 100, count), Bytes().substr(99, 7));
    }
  }
}

TEST(OCILobLocator, AReadNeverGoesPastTheBufferNorCutsACharacter) {
  TLobScene scene;
  scene.Client.Control.LobRound(5);
  TFetched clob(scene.Env, scene.Service.get(), u"c", DT::otCLOB);
  // Room for six characters of up to four bytes each; asked for twenty, six arrive whole.
  EXPECT_EQ(clob.Locator->GetReadRoom(6), 24u);
  std::string buffer(26, '\xEE');
  ub4 bytes = 0;
  EXPECT_EQ(clob.Locator->Read(buffer.data(), 24, CTextChars, 1, &bytes), 6u);
  EXPECT_EQ(buffer.substr(0, bytes), Chars(CText, 1, 6));
  EXPECT_EQ(buffer.substr(24), "\xEE\xEE");
  // Rounds of one byte still give whole characters, contiguous.
  scene.Client.Control.LobRound(1);
  std::string all(clob.Locator->GetReadRoom(CTextChars), '\0');
  EXPECT_EQ(clob.Locator->Read(all.data(), static_cast<ub4>(all.size()), CTextChars, 1, &bytes), CTextChars);
  EXPECT_EQ(all.substr(0, bytes), CText);
  EXPECT_GT(scene.Client.Control.CallsOf("OCILobRead"), static_cast<int>(CTextChars));
}

TEST(OCILobLocator, ChangesAreSeenByASecondSessionOnceCommitted) {
  TLobScene scene;
  TLobScene::TOther other(scene);
  const std::string dir = scene.Client.Scene.Native("docs");
  scene.Client.Scene.WriteFile("docs/a.txt", "from a file");
  scene.Client.Control.AddDirectory("docs", dir);
  const auto seen = [&](TOCIService* AService, const char16_t* AColumn, DT AKind) {
    TFetched f(scene.Env, AService, AColumn, AKind);
    ub4 count = 0;
    std::string bytes = ReadBytes(*f.Locator, 1000, 1, count);
    return AKind == DT::otNCLOB ? Converted("UTF-16LE", "UTF-8", bytes) : bytes;
  };
  struct TStep {
    const char* Name;
    std::function<void(TOCIIntLocator&)> Change;
    std::string Clob;  // what the CLOB holds after
  };
  const std::string umlauts = "\xC3\x84\xC3\x96\xC3\x9C";
  const TStep steps[] = {
      {"write at 1", [&](TOCIIntLocator& L) { EXPECT_EQ(L.Write(umlauts.data(), 6, 1), 3u); },
       umlauts + Chars(CText, 4, 16)},
      {"write past the end", [&](TOCIIntLocator& L) { EXPECT_EQ(L.Write("!", 1, 23), 1u); },
       umlauts + Chars(CText, 4, 16) + "   !"},
      {"trim", [&](TOCIIntLocator& L) { L.Trim(5); }, umlauts + "\xC3\x9F" "e"},
      {"erase", [&](TOCIIntLocator& L) {
         ub4 amount = 10;
         L.Erase(amount, 2);
         EXPECT_EQ(amount, 4u);
       }, "\xC3\x84    "},
      {"append a temporary", [&](TOCIIntLocator& L) {
         TOCITempLocator temp(scene.Service.get(), OCI_TEMP_CLOB, false);
         temp.Write("xy", 2, 1);
         L.Append(&temp);
       }, "\xC3\x84    xy"},
      {"copy from a temporary", [&](TOCIIntLocator& L) {
         TOCITempLocator temp(scene.Service.get(), OCI_TEMP_CLOB, false);
         temp.Write(umlauts.data(), 6, 1);
         L.Copy(&temp, 2, 2, 2);
       }, "\xC3\x84\xC3\x96\xC3\x9C  xy"},
      {"load from a file", [&](TOCIIntLocator& L) {
         TOCIExtLocator file(scene.Service.get());
         file.SetFileDir(u"DOCS", u"a.txt");
         file.Open(true);
         L.LoadFromFile(&file, 4, 3, 6);
         file.Close();
       }, "\xC3\x84\xC3\x96" "a fiy"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    const std::string before = seen(other.Service.get(), u"c", DT::otCLOB);
    {
      TFetched clob(scene.Env, scene.Service.get(), u"c", DT::otCLOB);
      step.Change(clob.Int());
    }
    EXPECT_EQ(seen(scene.Service.get(), u"c", DT::otCLOB), step.Clob);  // the session's own
    EXPECT_EQ(seen(other.Service.get(), u"c", DT::otCLOB), before);     // not yet the other's
    scene.Commit();
    EXPECT_EQ(seen(other.Service.get(), u"c", DT::otCLOB), step.Clob);
  }
  // A row found by a bound key.
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(), "INSERT INTO t (k, c) VALUES (2, EMPTY_CLOB())"), 0);
  {
    TFetched second(scene.Env, scene.Service.get(), u"c", DT::otCLOB, "2");
    EXPECT_EQ(second.Locator->GetLength(), 0u);
    EXPECT_EQ(second.Int().Write("two", 3, 1), 3u);
  }
  scene.Commit();
  {
    TFetched second(scene.Env, other.Service.get(), u"c", DT::otCLOB, "2");
    ub4 count = 0;
    EXPECT_EQ(ReadBytes(*second.Locator, 10, 1, count), "two");
    EXPECT_EQ(seen(other.Service.get(), u"c", DT::otCLOB), steps[6].Clob);  // row 1 as it was
  }
  // Binary and national LOBs the same way.
  {
    TFetched blob(scene.Env, scene.Service.get(), u"b", DT::otBLOB);
    blob.Int().Trim(3);
    EXPECT_EQ(blob.Int().Write("\x00\xFF", 2, 3), 2u);
    TFetched nclob(scene.Env, scene.Service.get(), u"n", DT::otNCLOB);
    const std::string text = Converted("UTF-8", "UTF-16LE", umlauts);
    EXPECT_EQ(nclob.Int().Write(text.data(), static_cast<ub4>(text.size()), 1), 3u);
  }
  scene.Commit();
  EXPECT_EQ(seen(other.Service.get(), u"b", DT::otBLOB), Bytes().substr(0, 2) + std::string("\x00\xFF", 2));
  EXPECT_EQ(seen(other.Service.get(), u"n", DT::otNCLOB), umlauts + Chars(CText, 4, 16));
  EXPECT_EQ(scene.Client.Control.TemporaryLobs(), 0);
}

TEST(OCILobLocator, WritesPassTheSameTextAsBytesAndCharactersInEverySet) {
  const std::pair<const char16_t*, const char*> sets[] = {
      {u"", "UTF-8"}, {u"UTF8", "UTF-8"}, {u"WE8ISO8859P1", "ISO-8859-1"}, {u"UTF16", "UTF-16LE"}};
  for (const auto& set : sets) {
    SCOPED_TRACE(Utf8Encode(String(set.first)));
    TLobScene scene(set.first);
    const std::string text = Converted("UTF-8", set.second, CText);
    TFetched clob(scene.Env, scene.Service.get(), u"c", DT::otCLOB);
    clob.Int().Trim(0);
    EXPECT_EQ(clob.Int().Write(text.data(), static_cast<ub4>(text.size()), 1), CTextChars);
    EXPECT_EQ(clob.Locator->GetLength(), CTextChars);
    scene.Commit();
    TLobScene::TOther other(scene);
    TFetched again(scene.Env, other.Service.get(), u"c", DT::otCLOB);
    ub4 count = 0;
    EXPECT_EQ(ReadBytes(*again.Locator, CTextChars, 1, count), text);
  }
}

TEST(OCILobLocator, TemporaryLobsLiveAsLongAsTheirObjects) {
  TLobScene scene;
  auto& control = scene.Client.Control;
  {
    TOCITempLocator blob(scene.Service.get(), OCI_TEMP_BLOB, false);
    TOCITempLocator clob(scene.Service.get(), OCI_TEMP_CLOB, true);
    TOCITempLocator nclob(scene.Service.get(), 3, false);
    EXPECT_EQ(control.TemporaryLobs(), 3);
    EXPECT_EQ(control.LastDetail("OCILobCreateTemporary"), "csid=1000 csfrm=2 lobtype=2 cache=0 duration=10");
    EXPECT_TRUE(nclob.GetNational());
    EXPECT_TRUE(clob.GetIsTemporary());
    EXPECT_TRUE(clob.GetBuffering());
    EXPECT_TRUE(clob.GetIsInit());
    EXPECT_EQ(clob.Write(CText.data(), static_cast<ub4>(CText.size()), 1), CTextChars);
    ub4 count = 0;
    EXPECT_EQ(ReadBytes(clob, CTextChars, 1, count), CText);
    EXPECT_EQ(blob.Write("abc", 3, 1), 3u);
    EXPECT_EQ(blob.GetLength(), 3u);
    // Buffering calls the client only on a change.
    const int calls = control.CallsOf("OCILobEnableBuffering") + control.CallsOf("OCILobDisableBuffering");
    clob.SetBuffering(true);
    blob.SetBuffering(false);
    EXPECT_EQ(control.CallsOf("OCILobEnableBuffering") + control.CallsOf("OCILobDisableBuffering"), calls);
    blob.SetBuffering(true);
    blob.FlushBuffer();
    EXPECT_EQ(control.LastDetail("OCILobFlushBuffer"), "flag=2");
    blob.SetBuffering(false);
    EXPECT_EQ(control.CallsOf("OCILobEnableBuffering") + control.CallsOf("OCILobDisableBuffering"), calls + 2);
    // A fetched row's LOB is none; opened and closed from 8.1.
    TFetched row(scene.Env, scene.Service.get(), u"c", DT::otCLOB);
    EXPECT_FALSE(row.Int().GetIsTemporary());
    EXPECT_FALSE(row.Locator->GetIsOpen());
    row.Locator->Open(false);
    EXPECT_EQ(control.LastDetail("OCILobOpen"), "mode=2");
    EXPECT_TRUE(row.Locator->GetIsOpen());
    row.Locator->Close();
    EXPECT_FALSE(row.Locator->GetIsOpen());
    // Assigned, a temporary LOB is copied into a temporary of its own.
    TOCIIntLocator copy(scene.Service.get());
    EXPECT_FALSE(copy.GetIsInit());
    copy.Assign(&clob);
    EXPECT_TRUE(copy.GetIsTemporary());
    EXPECT_EQ(control.TemporaryLobs(), 4);
    EXPECT_EQ(ReadBytes(copy, CTextChars, 1, count), CText);
  }
  EXPECT_EQ(control.TemporaryLobs(), 0);
  // The session gone: the destructor does not raise, and the descriptor goes with its LOB.
  const int descriptors = control.LiveDescriptors();
  {
    auto temp = std::make_unique<TOCITempLocator>(scene.Service.get(), OCI_TEMP_BLOB, false);
    control.ServerGone("orcl", true);
    EXPECT_NO_THROW(temp.reset());
    control.ServerGone("orcl", false);
  }
  EXPECT_EQ(control.LiveDescriptors(), descriptors);
  EXPECT_EQ(control.TemporaryLobs(), 0);
}

TEST(OCILobLocator, TracesNameTheCallsAndAFreeThatFails) {
  IPtr<TTestMoniClient> monitor(new TTestMoniClient);
  {
    TServerScene scene({11, 2, 0, 4, 0}, monitor.Get());
    scene.Connect();
    TOCITempLocator clob(scene.Service.get(), OCI_TEMP_CLOB, false);
    clob.Write("abc", 3, 1);
    ub4 count = 0;
    ReadBytes(clob, 3, 1, count);
    clob.GetLength();
    scene.Client.Control.ServerGone("orcl", true);
  }
  const std::vector<String> lines = monitor->Lines();
  const auto has = [&](const String& AStart) {
    return std::any_of(lines.begin(), lines.end(), [&](const String& ALine) { return ALine.rfind(AStart, 0) == 0; });
  };
  for (const char16_t* call : {u"OCILobCreateTemporary", u"OCILobCharSetForm", u"OCILobWrite", u"OCILobRead",
                               u"OCILobGetLength", u"OCILobFreeTemporary"})
    EXPECT_TRUE(has(String(u"ekVendor esProgress ") + call)) << Utf8Encode(String(call));
  EXPECT_TRUE(has(u"ekError esProgress OCILobFreeTemporary failed"));
}

TEST(OCILobLocator, FilesNameTheirDirectoryAndNameAndTellWhetherTheyExist) {
  TLobScene scene;
  scene.Client.Scene.WriteFile("docs/a.txt", "abc");
  scene.Client.Control.AddDirectory("DOCS", scene.Client.Scene.Native("docs"));
  TFetched fetched(scene.Env, scene.Service.get(), u"f", DT::otBFile);
  auto& file = static_cast<TOCIExtLocator&>(*fetched.Locator);
  EXPECT_EQ(file.GetDirectory(), u"DOCS");
  EXPECT_EQ(file.GetFileName(), u"a.txt");
  EXPECT_TRUE(file.GetFileExists());
  EXPECT_EQ(file.GetLength(), 3u);
  file.SetFileName(u"b.txt");  // keeps the directory
  EXPECT_EQ(file.GetDirectory(), u"DOCS");
  EXPECT_EQ(file.GetFileName(), u"b.txt");
  EXPECT_FALSE(file.GetFileExists());
  file.SetDirectory(u"OTHER");  // keeps the name
  EXPECT_EQ(file.GetFileName(), u"b.txt");
  EXPECT_THROW(file.GetFileExists(), EOCINativeException);  // no such directory
  // Names longer than the areas come back cut to them (the client answers their whole lengths).
  TOCIExtLocator owned(scene.Service.get());
  const String dir(40, u'D'), name = String(300, u'n') + u"\u00e9";
  owned.SetFileDir(dir, name);
  String gotDir, gotName;
  owned.GetFileDir(gotDir, gotName);
  EXPECT_EQ(gotDir, dir.substr(0, 30));
  EXPECT_EQ(gotName, name.substr(0, 255));
  // Opening reads the file; reading needs it open.
  owned.SetFileDir(u"docs", u"a.txt");
  ub4 count = 0;
  std::string buffer(3, '\0');
  EXPECT_THROW(owned.Read(buffer.data(), 3, 3, 1), EOCINativeException);
  owned.Open(true);
  EXPECT_TRUE(owned.GetIsOpen());
  EXPECT_EQ(ReadBytes(owned, 3, 1, count), "abc");
  owned.Close();
  EXPECT_FALSE(owned.GetIsOpen());
}

// Below 8.1 the open slots hold the file calls and there are no temporary LOBs: an environment of
// the client's own making, wrapped.
TEST(OCILobLocator, AClientBefore81OpensOnlyFilesAndHasNoTemporaryLobs) {
  TOCILoaded client({8, 0, 5, 0, 0});
  {
    TClientMadeEnv made(client);
    TOCIEnv& env = *made.Env;
    TOCIService service(&env, nullptr);
    TOCIIntLocator lob(&service);
    const int calls = client.Control.CallCount();
    lob.Open(false);
    EXPECT_TRUE(lob.GetIsOpen());
    lob.Close();
    EXPECT_FALSE(lob.GetIsTemporary());
    EXPECT_EQ(client.Control.CallCount(), calls);  // nothing reached the client
    client.Scene.WriteFile("docs/a.txt", "abc");
    client.Control.AddDirectory("DOCS", client.Scene.Native("docs"));
    TOCIExtLocator file(&service);
    file.SetFileDir(u"DOCS", u"a.txt");
    file.Open(true);
    EXPECT_EQ(client.Control.CallsOf("OCILobFileOpen"), 1);
    EXPECT_EQ(client.Control.LastDetail("OCILobFileOpen"), "mode=1");
    EXPECT_TRUE(file.GetIsOpen());
    EXPECT_EQ(client.Control.CallsOf("OCILobFileIsOpen"), 1);
    file.Close();
    EXPECT_EQ(client.Control.CallsOf("OCILobFileClose"), 1);
    EXPECT_EQ(client.Control.CallsOf("OCILobOpen") + client.Control.CallsOf("OCILobIsOpen"), 0);
    EXPECT_EQ(QXCode([&] { TOCITempLocator temp(&service, OCI_TEMP_BLOB, false); }), 303);
  }
}

}  // namespace
}  // namespace QuonixTest
