#include "uQXStanDef.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "RtlFiles.h"
#include "uQXStanDef_fixture.h"
#include "uQXStanError.h"
#include "uQXStanErrorCode_fixture.h"
#include "uQXStanTestDoubles_fixture.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// A list over a file in a fresh folder.
class DefFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = Utf8Encode(GetTempDir()) + "/qxdef.XXXXXX";
    Dir = Utf8ToString(::mkdtemp(t.data()));
    FileName = Dir + u"/defs.ini";
  }
  void TearDown() override { std::filesystem::remove_all(Utf8Encode(Dir)); }

  IPtr<IQXStanDefinitions> NewList() {
    IPtr<IQXStanDefinitions> list;
    QXCreateInterface(list);
    list->GetStorage()->SetFileName(FileName);
    return list;
  }
  void WriteFile(const std::string& AText) { std::ofstream(Utf8Encode(FileName)) << AText; }
  std::string ReadFile() {
    std::ifstream f(Utf8Encode(FileName));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  String Dir, FileName;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lookups through parents

TEST(Definition, LookupThroughParents) {
  IPtr<IQXStanDefinition> grand = NewDef({u"Server=db1", u"Port=5432", u"Pooled=True", u"Name=G"});
  IPtr<IQXStanDefinition> parent = NewDef({u"Port=6000", u"Name=P"});
  IPtr<IQXStanDefinition> child = NewDef({u"Server=", u"User_Name= bob ", u"Name=C"});
  parent->SetParentDefinition(grand.Get());
  child->SetParentDefinition(parent.Get());

  struct TCase {
    const char16_t* Name;
    const char16_t* Value;
    bool Has;
    int Depth;
    bool Specified;
  } cases[] = {
      {u"Server", u"", false, INT_MAX, true},  // an own empty line hides the inherited value
      {u"User_Name", u" bob ", true, 0, true},  // values are kept as given
      {u"Port", u"6000", true, 1, true},
      {u"Pooled", u"True", true, 2, true},
      {u"Missing", u"", false, INT_MAX, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Name));
    EXPECT_EQ(child->GetAsString(c.Name), c.Value);
    int depth = 0;
    EXPECT_EQ(child->HasValue(c.Name, depth), c.Has);
    if (c.Has || c.Depth == INT_MAX) {
      EXPECT_EQ(depth, c.Has ? c.Depth : (child->OwnValue(c.Name) ? 0 : INT_MAX));
    }
    EXPECT_EQ(child->IsSpecified(c.Name), c.Specified);
  }
  EXPECT_TRUE(child->GetAsBoolean(u"Pooled"));
  EXPECT_EQ(child->GetAsInteger(u"Port"), 6000);

  // Booleans and integers.
  IPtr<IQXStanDefinition> d = NewDef({u"A=1", u"B=yes", u"C=True", u"D=x"});
  EXPECT_FALSE(d->GetAsBoolean(u"A"));
  EXPECT_TRUE(d->GetAsBoolean(u"B"));
  EXPECT_TRUE(d->GetAsBoolean(u"C"));
  EXPECT_EQ(d->GetAsInteger(u"D"), 0);

  // A platform key wins over the plain one.
  IPtr<IQXStanDefinition> v = NewDef({u"VendorLib=a.so", u"VendorLibLinux64=b.so"});
  EXPECT_EQ(v->GetAsPlatformString(u"VendorLib"), u"b.so");
  EXPECT_EQ(v->GetAsPlatformString(u"VendorHome"), u"");

  // A cycle is refused.
  EXPECT_EQ(ErrorCode([&] { grand->SetParentDefinition(child.Get()); }), 250);
  EXPECT_EQ(ErrorCode([&] { grand->SetParentDefinition(grand.Get()); }), 250);
}

TEST(Definition, SetAsStringAndNormalisation) {
  IPtr<IQXStanDefinition> parent = NewDef({u"Pooled=True", u"Server=db1"});
  IPtr<IQXStanDefinition> def = NewDef({u"Name=X"});
  def->SetParentDefinition(parent.Get());
  def->SetAsString(u"Pooled", u"true");  // equal to the parent's, ignoring case: no own line
  EXPECT_FALSE(def->OwnValue(u"Pooled"));
  def->SetAsString(u"Pooled", u"False");
  EXPECT_EQ(def->GetAsString(u"Pooled"), u"False");
  def->SetAsString(u"Pooled", u"TRUE");
  EXPECT_FALSE(def->OwnValue(u"Pooled"));

  struct TCase {
    std::initializer_list<const char16_t*> In;
    const char16_t* Out;
  } cases[] = {
      {{u"DriverID=MSSQL2005"}, u"DriverID=MSSQL"},
      {{u"DriverID=mssql2000", u"Port=1"}, u"DriverID=MSSQL|Port=1"},
      // duplicates: the later line wins; a line equal to the parent's goes
      {{u"Port=1", u"Port=2", u"Server=DB1"}, u"Port=2"},
      // an ODBC driver manager name goes to ODBCDriver, served by the generic ODBC driver
      {{u"Driver=SQLite3"}, u"ODBCDriver=SQLite3|DriverID=ODBC"},
      {{u"DriverID=MSAcc", u"Driver=Access"}, u"DriverID=MSAcc|ODBCDriver=Access"},
  };
  for (const TCase& c : cases) {
    TStringList in;
    for (const char16_t* l : c.In) in.Add(l);
    def->SetParams(&in);
    EXPECT_EQ(Lines(def.Get()), c.Out);
  }
}

// ---------------------------------------------------------------------------------------------
// Connection strings

TEST(Definition, ParseString) {
  {
    IPtr<IQXStanDefinition> d = NewDef();
    EXPECT_EQ(d->ParseString(u"Server=a;Port=5;x", nullptr), u"");
    EXPECT_EQ(Lines(d.Get()), u"Server=a|Port=5|Database=x");
  }
  {
    IPtr<IQXStanDefinition> d = NewDef();
    TStringList kw;
    kw.Add(u"Server");
    EXPECT_EQ(d->ParseString(u"Server=a;Port=5;x", &kw), u"Port=5;x");
    EXPECT_EQ(Lines(d.Get()), u"Server=a");
  }
  {
    // aliases: the keyword line's value part (a final "*" ignored) names the field
    IPtr<IQXStanDefinition> d = NewDef();
    TStringList kw;
    kw.Add(u"User_Name=UID");
    kw.Add(u"Password=PWD*");
    kw.Add(u"=DRIVER");
    EXPECT_EQ(d->ParseString(u"uid=bob;PWD={a;b};DRIVER={x};Other=1", &kw), u"Other=1");
    EXPECT_EQ(Lines(d.Get()), u"User_Name=bob|Password=a;b");
  }
  {
    IPtr<IQXStanDefinition> d = NewDef();
    d->ParseString(u"A=\"q;r\";B={s}}t};C={{{u}", nullptr);
    EXPECT_EQ(Lines(d.Get()), u"A=q;r|B=s}t|C={u");
  }
  {
    // Blanks around a bare value go; a quoted or braced value keeps its own.
    IPtr<IQXStanDefinition> d = NewDef();
    d->ParseString(u"User_Name= bob ;Password=\" p w \";Server={ s }", nullptr);
    EXPECT_EQ(Lines(d.Get()), u"User_Name=bob|Password= p w |Server= s ");
    d->SetAsString(u"Password", u"\tx ");
    EXPECT_EQ(d->GetAsString(u"Password"), u"\tx ");
  }
}

TEST(Definition, BuildString) {
  IPtr<IQXStanDefinition> parent = NewDef({u"Server=p", u"Port=7"});
  IPtr<IQXStanDefinition> d = NewDef({u"Database=b", u"Server=a", u"Empty="});
  d->SetParentDefinition(parent.Get());
  TStringList kw;
  kw.Add(u"Server");
  kw.Add(u"Database=DBQ");
  EXPECT_EQ(d->BuildString(&kw), u"Server=a;DBQ=b");
  EXPECT_EQ(d->BuildString(nullptr), u"Database=b;Server=a;Port=7");  // own values win

  IPtr<IQXStanDefinition> s = NewDef({u"A=a;b", u"B=x", u"C=1}2"});
  EXPECT_EQ(s->BuildString(nullptr), u"A={a;b};B=x;C={1}}2}");
  TStringList raw;
  raw.Add(u"B=K*");
  EXPECT_EQ(s->BuildString(&raw), u"K=x");  // the keyword asks for the raw value
}

// Keywords ending in "*" take their values unbraced (file names and passwords of drivers that
// read braces as part of the value). Such a value that would end early, swallow its neighbours or
// read back otherwise is refused with 256 naming the keyword, never the value.
TEST(Definition, BuildStringRefusesUnsafeRawValues) {
  TStringList map;
  for (const char16_t* entry : {u"User_Name=UID", u"Password=PWD*", u"Database=DBQ*", u"Server=DatabaseFile*"})
    map.Add(entry);
  struct TCase {
    const char16_t* Param;
    const char16_t* Value;
    const char16_t* Written;  // nullptr: refused
  };
  const TCase cases[] = {
      {u"Password", u"p@ss!(w)=*?[]", u"UID=u;PWD=p@ss!(w)=*?[]"},
      {u"Database", u"/data/my base.mdb", u"UID=u;DBQ=/data/my base.mdb"},
      {u"Server", u"C:\\db\\x.db", u"UID=u;DatabaseFile=C:\\db\\x.db"},
      {u"Password", u"sec;DSN=other", nullptr},
      {u"Password", u"{braced}", nullptr},
      {u"Password", u"a}b", nullptr},
      {u"Password", u"a\"b", nullptr},
      {u"Database", u"x.mdb;ReadOnly=0", nullptr},
      {u"Server", u" lead.db", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Value));
    IPtr<IQXStanDefinition> d = NewDef({u"User_Name=u"});
    d->SetAsString(c.Param, c.Value);
    String message, built;
    const int code = ErrorCode([&] { built = d->BuildString(&map); }, &message);
    if (c.Written) {
      EXPECT_EQ(code, 0) << Utf8Encode(message);
      EXPECT_EQ(built, c.Written);
      IPtr<IQXStanDefinition> back = NewDef();
      EXPECT_EQ(back->ParseString(built, &map), u"");
      EXPECT_EQ(back->GetAsString(c.Param), c.Value);
    } else {
      EXPECT_EQ(code, 256);
      const String keyword = map.GetValues(c.Param);
      EXPECT_NE(message.find(u"[" + keyword.substr(0, keyword.size() - 1) + u"]"), String::npos) << Utf8Encode(message);
      EXPECT_EQ(message.find(c.Value), String::npos) << Utf8Encode(message);
    }
  }
}

TEST(Definition, BuildParseRoundTripOfHostileValues) {
  const char16_t* values[] = {
      u"x};Server={evil", u"{braced}", u"\"quoted\"", u"a\"b;c", u"}}}", u"{{", u"{a;{b}", u"p=q;r", u"plain",
      u"$(APP)", u" lead", u"trail ", u"\t both \t",
  };
  for (const char16_t* v : values) {
    SCOPED_TRACE(Utf8Encode(v));
    IPtr<IQXStanDefinition> src = NewDef({u"Server=s"});
    src->SetAsString(u"Password", v);
    const String text = src->BuildString(nullptr);
    IPtr<IQXStanDefinition> dst = NewDef();
    EXPECT_EQ(dst->ParseString(text, nullptr), u"");
    EXPECT_EQ(dst->GetAsString(u"Password"), v);  // secrets are never expanded
    EXPECT_EQ(dst->GetParams()->GetCount(), 2) << Utf8Encode(text);
    EXPECT_EQ(dst->GetAsString(u"Server"), u"s");
  }
}

// Names are escaped like values: whatever a name holds, it reads back as the same line.
TEST(Definition, BuildParseRoundTripOfHostileNames) {
  const char16_t* names[] = {
      u"a}b", u"a;b", u"a\"b", u"{braced}", u"\"quoted\"", u"x};Server={evil", u"a{b", u"{{", u"p q", u" p q ",
  };
  for (const char16_t* n : names) {
    SCOPED_TRACE(Utf8Encode(n));
    IPtr<IQXStanDefinition> src = NewDef({u"Server=s"});
    src->SetAsString(n, u"v;1");
    src->SetAsString(u"Password", u"s3cret");
    const String text = src->BuildString(nullptr);
    IPtr<IQXStanDefinition> dst = NewDef();
    EXPECT_EQ(dst->ParseString(text, nullptr), u"");
    EXPECT_EQ(Lines(dst.Get()), Lines(src.Get())) << Utf8Encode(text);
    EXPECT_EQ(QXMaskSecrets(text).find(u"s3cret"), String::npos) << Utf8Encode(text);
  }
}

// ---------------------------------------------------------------------------------------------
// Protection and tracing

TEST(Definition, Protection) {
  IPtr<IQXStanDefinition> d = NewDef({u"Name=P", u"A=1"});
  d->Protect(42, true, true);
  EXPECT_FALSE(d->GetUnprotected());
  EXPECT_EQ(ErrorCode([&] { d->SetAsString(u"A", u"2"); }), 251);
  EXPECT_EQ(ErrorCode([&] { d->GetParams()->Add(u"B=1"); }), 251);
  EXPECT_EQ(ErrorCode([&] { d->Delete(); }), 251);
  EXPECT_EQ(ErrorCode([&] { d->Protect(7, false, false); }), 251);
  EXPECT_EQ(d->GetAsString(u"A"), u"1");
  d->Protect(42, true, false);  // same code: modify allowed again
  d->SetAsString(u"A", u"2");
  d->Protect(42, false, false);
  EXPECT_TRUE(d->GetUnprotected());
}

namespace {
class TRecordingMoniClient : public QuonixTest::TCallLogMoniClient {
 public:
  std::vector<std::string> Items;
  void Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, TObject*, const String& AMsg,
              TVarRecList AArgs) override {
    std::string item = Utf8Encode(QXEnumInfoOf(AStep).Names[static_cast<int>(AStep)]) + " " + Utf8Encode(AMsg);
    for (const VarRec& a : AArgs) item += " " + Utf8Encode(Format(u"%s", {a}));
    EXPECT_EQ(AKind, TQXMoniEventKind::ekConnService);
    Items.push_back(item);
  }
};
}  // namespace

TEST(Definition, TraceMasksSecrets) {
  IPtr<IQXStanDefinition> parent = NewDef({u"Name=Base", u"pwd=top"});
  IPtr<IQXStanDefinition> d =
      NewDef({u"Name=Sales", u"Password=s3cret", u"NewPassword=n3w", u"ODBCAdvanced=UID=u;PWD={a;}}b};X=1",
               u"MyPassWordKey=k"});
  d->SetParentDefinition(parent.Get());
  auto* client = new TRecordingMoniClient();
  IPtr<IQXMoniClient> hold(client);
  d->Trace(client);
  const std::vector<std::string> expected = {
      "esStart Definition Name Sales",
      "esProgress Name=Base",
      "esProgress pwd=*****",
      "esProgress Name=Sales",
      "esProgress Password=*****",
      "esProgress NewPassword=*****",
      "esProgress ODBCAdvanced=UID=u;PWD=*****;X=1",
      "esProgress MyPassWordKey=*****",
      "esEnd Definition Name Sales",
  };
  EXPECT_EQ(client->Items, expected);
  client->Items.clear();
  client->Tracing = false;
  d->Trace(client);
  EXPECT_TRUE(client->Items.empty());
}

// Masking reads a connection string field by field as ParseString does: no password that
// ParseString would store is left in the masked text.
TEST(Definition, MaskingReadsConnectionStringsAsParseStringDoes) {
  const struct {
    const char16_t* Text;
    const char16_t* Masked;
  } cases[] = {
      {u"PWD = top;Server=a", u"PWD =*****;Server=a"},
      {u"Server=a; Password\t=s3cret", u"Server=a; Password\t=*****"},
      {u"PWD=\"to;p\";X=1", u"PWD=*****;X=1"},
      {u"PWD= {to;p};X=1", u"PWD=*****;X=1"},
      {u"PWD={a;}}b;c};X=1", u"PWD=*****;X=1"},
      {u"uid=bob;pwd=", u"uid=bob;pwd=*****"},
      {u"ODBCAdvanced={UID=u; PWD = {x;y}};Server=s", u"ODBCAdvanced={UID=u; PWD =*****};Server=s"},
      {u"Server=s;;Database=\"a;b\"", u"Server=s;;Database=\"a;b\""},
      {u"Token=t0k;ApiKey=k3y;ClientSecret=s3c;X=1", u"Token=*****;ApiKey=*****;ClientSecret=*****;X=1"},
      {u"{My;Password}=s3cret;X=1", u"{My;Password}=*****;X=1"},
      {u"{a\"b}=x;Password=s3cret", u"{a\"b}=x;Password=*****"},
      {u"a\"b=x;Password=s3cret", u"*****"},
      {u"{DSN=d;PWD=s3cret};X=1", u"{DSN=d;PWD=*****};X=1"},
      {u"a{b=c;Password=s3cret", u"*****"},
  };
  for (const auto& c : cases) {
    const String masked = QXMaskSecrets(c.Text);
    EXPECT_EQ(masked, c.Masked) << Utf8Encode(c.Text);
    IPtr<IQXStanDefinition> d = NewDef({});
    d->ParseString(c.Text, nullptr);
    for (int i = 0; i < d->GetParams()->GetCount(); ++i) {
      const String value = d->GetParams()->GetValueFromIndex(i);
      if (QXIsSecretKey(d->GetParams()->GetNames(i)) && !value.empty()) {
        EXPECT_EQ(masked.find(value), String::npos) << Utf8Encode(c.Text);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Lists

TEST_F(DefFile, UniqueNamesParentsAndMissingFile) {
  IPtr<IQXStanDefinitions> list = NewList();
  EXPECT_FALSE(list->Load());
  EXPECT_EQ(ErrorCode([&] { list->Load(); }), 253);
  IPtr<IQXStanDefinition> a = list->Add(), b = list->Add(), c = list->Add();
  EXPECT_EQ(a->GetName(), u"Unnamed");
  EXPECT_EQ(b->GetName(), u"Unnamed_1");
  EXPECT_EQ(c->GetName(), u"Unnamed_2");
  EXPECT_EQ(a->GetState(), TQXDefinitionState::asAdded);
  EXPECT_EQ(a->GetStyle(), TQXDefinitionStyle::atPrivate);

  a->SetName(u"Base");
  EXPECT_EQ(ErrorCode([&] { b->SetName(u"base"); }), 255);
  EXPECT_EQ(b->GetName(), u"Unnamed_1");
  // A name is found under what it is now, however its line changed.
  c->GetParams()->SetValues(u"Name", u"Direct");
  EXPECT_EQ(list->FindDefinition(u"DIRECT").Get(), c.Get());
  EXPECT_FALSE(list->FindDefinition(u"Unnamed_2"));
  EXPECT_EQ(ErrorCode([&] { b->GetParams()->SetValues(u"Name", u"direct"); }), 255);
  EXPECT_EQ(list->FindDefinition(u"Unnamed_1").Get(), b.Get());
  c->GetParams()->SetValues(u"Name", u"Unnamed_2");

  a->SetAsString(u"Server", u"db1");
  b->SetAsString(u"Parent", u"Base");
  EXPECT_EQ(b->GetAsString(u"Server"), u"db1");  // parent resolved by name
  c->SetAsString(u"ConnectionDef", u"Nowhere");
  EXPECT_EQ(ErrorCode([&] { c->GetAsString(u"Server"); }), 254);
  EXPECT_EQ(ErrorCode([&] { list->DefinitionByName(u"Nowhere"); }), 254);

  // Cancelling a private definition removes it; its children look their parent up again.
  b->SetAsString(u"Parent", u"");
  c->SetAsString(u"ConnectionDef", u"");
  IPtr<IQXStanDefinition> temp = list->AddTemporary();
  EXPECT_EQ(temp->GetParams()->GetCount(), 0);
  EXPECT_EQ(temp->GetStyle(), TQXDefinitionStyle::atTemporary);
  c->Cancel();
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_FALSE(list->FindDefinition(u"Unnamed_2"));
  EXPECT_EQ(ErrorCode([&] { temp->MarkPersistent(); }), 252);
}

TEST_F(DefFile, ValuesComeBackFromTheFileAsGiven) {
  // The file cuts blanks around a bare value: values with them, and values that are themselves
  // in double quotes, are written in double quotes; a file written before reads as it did.
  WriteFile("[Old]\nA=\"x\"\nB=\"\"\nC=plain\n");
  const char16_t* const values[] = {u" p w ", u"\t", u" ", u"\"x\"", u"\" x \"", u"\"\"", u"\"", u"a\"b", u"plain"};
  {
    IPtr<IQXStanDefinitions> list = NewList();
    IPtr<IQXStanDefinition> def = list->Add();
    def->SetName(u"New");
    for (size_t i = 0; i < std::size(values); ++i) def->SetAsString(u"V" + IntToStr(static_cast<int>(i)), values[i]);
    def->MarkPersistent();
    list->Save(true);
  }
  IPtr<IQXStanDefinitions> again = NewList();
  IPtr<IQXStanDefinition> def = again->FindDefinition(u"New");
  ASSERT_TRUE(def);
  for (size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(def->GetAsString(u"V" + IntToStr(static_cast<int>(i))), values[i]) << i;
  EXPECT_EQ(Lines(again->FindDefinition(u"Old").Get()), u"A=\"x\"|B=\"\"|C=plain|Name=Old");
}

TEST_F(DefFile, IniStateTable) {
  WriteFile("[B]\nDriverID=MSSQL2000\nServer=s\n[A]\nDriverID=SQLite\nDatabase=a.db\n[C]\nX=1\n");
  IPtr<IQXStanDefinitions> list = NewList();
  ASSERT_EQ(list->GetCount(), 3);  // autoload
  EXPECT_EQ(list->GetItems(0)->GetName(), u"A");  // sections sorted
  IPtr<IQXStanDefinition> b = list->FindDefinition(u"B");
  EXPECT_EQ(Lines(b.Get()), u"DriverID=MSSQL|Server=s|Name=B");
  EXPECT_EQ(b->GetState(), TQXDefinitionState::asLoaded);
  EXPECT_EQ(b->GetStyle(), TQXDefinitionStyle::atPersistent);

  // asModified with a rename: the old section goes, the new one is appended without "Name".
  IPtr<IQXStanDefinition> a = list->FindDefinition(u"A");
  a->SetName(u"A2");
  EXPECT_EQ(a->GetState(), TQXDefinitionState::asModified);
  // asDeleted: section and definition go.
  list->FindDefinition(u"C")->Delete();
  // asAdded persistent and private: only the persistent one is written.
  IPtr<IQXStanDefinition> n = list->Add();
  n->SetName(u"New");
  n->SetAsString(u"Server", u"n");
  n->MarkPersistent();
  IPtr<IQXStanDefinition> p = list->Add();
  p->SetName(u"Private");
  list->Save(true);

  // Written in UTF-8 with its byte-order mark; B was not rewritten (only modified ones are).
  EXPECT_EQ(ReadFile(), "\xEF\xBB\xBF[B]\nDriverID=MSSQL2000\nServer=s\n[New]\nServer=n\n[A2]\nDriverID=SQLite\nDatabase=a.db\n");
  EXPECT_EQ(list->GetCount(), 4);
  EXPECT_FALSE(list->FindDefinition(u"C"));
  EXPECT_EQ(a->GetState(), TQXDefinitionState::asLoaded);
  EXPECT_EQ(n->GetState(), TQXDefinitionState::asLoaded);

  // The file holds secrets: owner-only.
  struct stat st {};
  ASSERT_EQ(::stat(Utf8Encode(FileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // asLoaded is rewritten only when not limited to modified ones; a cancelled change reads back.
  b->SetAsString(u"Server", u"changed");
  b->Cancel();
  EXPECT_EQ(b->GetAsString(u"Server"), u"s");
  EXPECT_EQ(b->GetState(), TQXDefinitionState::asLoaded);

  // Apply writes one definition now.
  IPtr<IQXStanDefinition> b2 = list->FindDefinition(u"B");
  b2->SetAsString(u"Port", u"9");
  b2->Apply();
  IPtr<IQXStanDefinitions> again = NewList();
  EXPECT_EQ(again->FindDefinition(u"B")->GetAsString(u"Port"), u"9");
  EXPECT_EQ(again->GetCount(), 3);

  // Clear drops everything and the next use loads again.
  list->Clear();
  EXPECT_FALSE(list->GetLoaded());
  EXPECT_EQ(list->GetCount(), 3);
}

TEST_F(DefFile, StorageFileNames) {
  IPtr<IQXStanDefinitionStorage> st;
  QXCreateInterface(st);
  // Expanded names stay cached in the process: a new name each time the test runs.
  static int run = 0;
  const std::string var = "QXDEF_TEST_DIR" + std::to_string(++run);
  ::setenv(var.c_str(), Utf8Encode(Dir).c_str(), 1);
  st->SetFileName(u"$(" + Utf8ToString(var) + u")/x.ini");
  EXPECT_EQ(st->ActualFileName(), Dir + u"/x.ini");
  ::unsetenv(var.c_str());
  st->SetFileName(u"plain.ini");
  EXPECT_EQ(st->ActualFileName(), QXGetAppPath() + u"/plain.ini");
  st->SetFileName(u"");
  st->SetDefaultFileName(u"QXNoSuchDefaults.ini");
  st->SetGlobalFileName(FileName);
  EXPECT_EQ(st->ActualFileName(), FileName);
}

// Sixteen readers look definitions up (resolving their parents on the way) while one writer adds
// and edits under the write lock. Run under the thread sanitizer in CI.
using DefinitionLocking = DefFile;
TEST_F(DefinitionLocking, ConcurrentReadersAndOneWriter) {
  std::string text = "[Base]\nPort=1\n";
  for (int i = 0; i < 50; ++i) text += "[D" + std::to_string(i) + "]\nParent=Base\nServer=s" + std::to_string(i) + "\n";
  WriteFile(text);
  IPtr<IQXStanDefinitions> list = NewList();
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 16; ++t)
    readers.emplace_back([&, t] {
      for (int k = 0; k < 300; ++k) {
        list->BeginRead();
        const int i = (t * 7 + k) % 50;
        IPtr<IQXStanDefinition> d = list->FindDefinition(u"D" + IntToStr(i));  // the first one loads
        if (!d || d->GetAsString(u"Server") != u"s" + IntToStr(i) || d->GetAsInteger(u"Port") != 1) ++bad;
        if (list->GetCount() < 51) ++bad;
        list->EndRead();
      }
    });
  for (int k = 0; k < 50; ++k) {
    list->BeginWrite();
    IPtr<IQXStanDefinition> d = list->Add();
    d->SetAsString(u"Server", u"w");
    list->EndWrite();
  }
  for (std::thread& th : readers) th.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(list->GetCount(), 101);
  // Resolving a parent is no change: loaded definitions stay loaded, protected ones readable.
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(list->FindDefinition(u"D" + IntToStr(i))->GetState(), TQXDefinitionState::asLoaded);
}

namespace {

std::atomic<int> GFreedDefinitions{0};

class TCountedDefinition : public TQXDefinition {
  QX_COLLECTION_ITEM_CLASS(TCountedDefinition, TQXDefinition)
 public:
  using TQXDefinition::TQXDefinition;
  ~TCountedDefinition() override { ++GFreedDefinitions; }
};

class TCountedDefinitions : public TQXDefinitions {
  QX_OBJECT_CLASS(TCountedDefinitions, TQXDefinitions)
 public:
  TCollectionItemClass GetDefinitionClass() const override { return TCountedDefinition::StaticClass(); }
};

}  // namespace

// A definition that its list drops while another thread lets go of its last reference is freed
// exactly once, by whichever of the two comes second. The list clears from its last definition
// and the other thread lets go in the same order, so the two meet on many definitions a round.
TEST(DefinitionRelease, ReleasedWhileItsListClearsIsFreedOnce) {
  constexpr int CRounds = 100;
  constexpr int CDefinitions = 64;
  GFreedDefinitions = 0;
  for (int round = 0; round < CRounds; ++round) {
    IPtr<IQXStanDefinitions> list(TQXObject::CreateInstance<TCountedDefinitions>());
    std::vector<IPtr<IQXStanDefinition>> defs;
    for (int i = 0; i < CDefinitions; ++i) defs.push_back(list->Add());
    std::atomic<bool> go{false};
    std::thread releaser([&] {
      while (!go) {
      }
      while (!defs.empty()) defs.pop_back();
    });
    go = true;
    list->Clear();
    releaser.join();
  }
  EXPECT_EQ(GFreedDefinitions, CRounds * CDefinitions);
}

// Two writers of one file, each with its own list (as two processes have): every definition
// either of them applied is in the file afterwards.
TEST_F(DefinitionLocking, WritersOfOneFileKeepEachOthersChanges) {
  constexpr int N = 100;
  auto writer = [&](const char16_t* prefix) {
    IPtr<IQXStanDefinitions> list = NewList();
    for (int i = 0; i < N; ++i) {
      IPtr<IQXStanDefinition> d = list->Add();
      d->SetName(prefix + IntToStr(i));
      d->SetAsString(u"DriverID", u"SQLite");
      d->MarkPersistent();
      d->Apply();
    }
    // A whole-list save writes only this list's changes over the file as it is now.
    list->FindDefinition(String(prefix) + u"0")->SetAsString(u"Server", prefix);
    list->Save(true);
  };
  std::thread a(writer, u"A"), b(writer, u"B");
  a.join();
  b.join();
  IPtr<IQXStanDefinitions> check = NewList();
  EXPECT_EQ(check->GetCount(), 2 * N);
  EXPECT_EQ(check->DefinitionByName(u"A0")->GetAsString(u"Server"), u"A");
  EXPECT_EQ(check->DefinitionByName(u"B0")->GetAsString(u"Server"), u"B");
}

TEST_F(DefFile, ProtectedDefinitionResolvesItsParent) {
  WriteFile("[Base]\nPort=1\n[D]\nParent=Base\n");
  IPtr<IQXStanDefinitions> list = NewList();
  IPtr<IQXStanDefinition> d = list->FindDefinition(u"D");
  d->Protect(9, true, true);
  EXPECT_EQ(d->GetAsString(u"Port"), u"1");
  EXPECT_EQ(d->GetState(), TQXDefinitionState::asLoaded);
}
