/*
 * Checks connection definitions, whose settings live as "key=value" lines, from three sides: typed
 * setters and getters over those lines, a list of definitions kept in a file, and option sets
 * turned into lines and back. The option tests move the sets of an Options object into a
 * definition with WriteTo, or out of one with ReadFrom, then compare values or the exact lines.
 * Definitions made by NewDef stand alone unless a parent is set. The list test works in a
 * temporary folder, with XDG_CONFIG_HOME pointed into it for the length of the test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "RtlFiles.h"
#include "RtlOS.h"
#include "RtlTypInfo.h"
#include "uQXStanDef.h"
#include "uQXStanDef_fixture.h"
#include "uQXStanError.h"
#include "uQXStanErrorCode_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// The four option sets of a connection-level container (no parent).
struct Options {
  // Owns the four sets. The accessors below hand out plain pointers into it, so none may be used
  // after the Options object is gone.
  IPtr<IQXStanOptions> C{new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                 TQXUpdateOptions::StaticClass(),
                                                 TQXTopResourceOptions::StaticClass(), nullptr)};
  TQXFormatOptions* Format() { return C->GetFormatOptions(); }
  TQXUpdateOptions* Update() { return C->GetUpdateOptions(); }
  TQXFetchOptions* Fetch() { return C->GetFetchOptions(); }
  TQXResourceOptions* Resource() { return C->GetResourceOptions(); }
  void WriteTo(IQXStanConnectionDef* ADef) { ADef->WriteOptions(Format(), Update(), Fetch(), Resource()); }
  void ReadFrom(IQXStanConnectionDef* ADef) { ADef->ReadOptions(Format(), Update(), Fetch(), Resource()); }
  std::vector<TQXCustomOptions*> Sets() { return {Format(), Update(), Fetch(), Resource()}; }
};

// Gives every option value of the set a value other than its default.
void AssignNonDefaults(TQXCustomOptions* ASet) {
  for (const TPropInfo* p : ASet->GetPropTable()->Rows()) {
    if (p->Tag < 0) continue;
    switch (p->Kind) {
      case TTypeKind::tkBoolean:
        p->SetOrd(ASet, !p->OrdDefault);
        break;
      case TTypeKind::tkEnumeration:
        // Takes the next member and wraps from the last to the first, so the ordinal stays in
        // range.
        p->SetOrd(ASet, (p->OrdDefault + 1) % p->EnumType->Count());
        break;
      case TTypeKind::tkSet: {
        TPropSetBits bits = p->SetDefault;
        // Flipping one bit makes the set differ from its default whether or not the first member
        // was in it.
        bits.at(0) ^= 1;
        p->SetSet(ASet, bits);
        break;
      }
      case TTypeKind::tkInteger:
      case TTypeKind::tkInt64:
        // Steps down only when the default is already the maximum. RecsMax, with default -1,
        // becomes 2, which the round trip test looks for in the written lines.
        p->SetOrd(ASet, p->OrdDefault == p->MaxValue ? p->OrdDefault - 3 : p->OrdDefault + 3);
        break;
      case TTypeKind::tkString:
        // Doubled blanks, quotes, "=", "<", ">", a tab and a non-ASCII letter must all survive.
        p->SetStr(ASet, u"a  b 'q' = <x> \t\u00e9" + p->Name);
        break;
      default:
        // FAIL returns from this function only: later properties keep their defaults and the
        // calling test runs on, already marked as failed.
        FAIL() << "unexpected kind of " << Utf8Encode(p->Name);
    }
  }
}

// Compares by property kind, so a property that is neither ordinal, set nor string passes
// unchecked. Rows with a negative Tag are compared too, although AssignNonDefaults skips them.
void ExpectSameValues(TQXCustomOptions* AExpected, TQXCustomOptions* AActual) {
  for (const TPropInfo* p : AExpected->GetPropTable()->Rows()) {
    SCOPED_TRACE(Utf8Encode(p->Name));
    if (p->IsOrdinal()) { EXPECT_EQ(p->GetOrd(AActual), p->GetOrd(AExpected)); }
    if (p->Kind == TTypeKind::tkSet) { EXPECT_EQ(p->GetSet(AActual), p->GetSet(AExpected)); }
    if (p->Kind == TTypeKind::tkString) { EXPECT_EQ(p->GetStr(AActual), p->GetStr(AExpected)); }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Typed keys

TEST(ConnectionDef, TypedKeys) {
  IPtr<IQXStanConnectionDef> def = NewDef<IQXStanConnectionDef>();
  def->SetDriverID(u"SQLite");
  def->SetServer(u"db1");
  def->SetPort(5432);
  def->SetPooled(true);
  def->SetOSAuthent(true);
  def->SetMonitorBy(u"FlatFile");
  def->SetMetaDefSchema(u"dbo");
  def->SetMetaDefCatalog(u"main");
  // The lines stand in the order of the setter calls. The two Boolean setters write different
  // words, True for Pooled and Yes for OSAuthent, and this text pins both.
  EXPECT_EQ(Lines(def.Get()),
            u"DriverID=SQLite|Server=db1|Port=5432|Pooled=True|OSAuthent=Yes|MonitorBy=FlatFile|MetaDefSchema=dbo|"
            u"MetaDefCatalog=main");
  EXPECT_EQ(def->GetPort(), 5432);
  EXPECT_TRUE(def->GetPooled());
  for (const char16_t* v : {u"yes", u"True", u"Y"}) {
    def->GetParams()->SetValues(u"OSAuthent", v);
    EXPECT_TRUE(def->GetOSAuthent()) << Utf8Encode(v);
  }
  def->GetParams()->SetValues(u"OSAuthent", u"No");
  EXPECT_FALSE(def->GetOSAuthent());
}

TEST(ConnectionDef, SetDatabaseTakesConnectionStrings) {
  IPtr<IQXStanConnectionDef> def = NewDef<IQXStanConnectionDef>();
  // Text made of fields is split into one line per field, while the bare path further down stays
  // whole as the Database value.
  def->SetDatabase(u"Server=a;Database=b");
  EXPECT_EQ(Lines(def.Get()), u"Server=a|Database=b");
  IPtr<IQXStanConnectionDef> file = NewDef<IQXStanConnectionDef>();
  file->SetDatabase(u"c:\\data\\x.db");
  EXPECT_EQ(Lines(file.Get()), u"Database=c:\\data\\x.db");
  file->SetDatabase(u"$(QXTESTDIR)/x.db");
  // Set only after the value was stored, yet the expansion finds it: the placeholder is resolved
  // by GetExpandedDatabase, and GetDatabase still returns the text as given.
  SetEnvironmentVariable(u"QXTESTDIR", u"/srv/data");
  EXPECT_EQ(file->GetExpandedDatabase(), u"/srv/data/x.db");
  EXPECT_EQ(file->GetDatabase(), u"$(QXTESTDIR)/x.db");
}

TEST(ConnectionDef, UserNameFromTheNearerKey) {
  struct Case {
    // The arrays behind these lists live as long as the table because Case is an aggregate filled
    // with braces. A constructor taking the lists would leave them dangling.
    std::initializer_list<const char16_t*> Parent, Child;
    const char16_t* Expected;
  };
  // Depth decides before spelling. In the first row the child's own "User name=b" beats the
  // parent's "User_Name=a"; in the second the spellings are swapped and the child's line wins
  // again.
  const Case cases[] = {
      {{u"User_Name=a"}, {u"User name=b"}, u"b"},
      {{u"User name=b"}, {u"User_Name=a"}, u"a"},
      {{}, {u"User_Name=a", u"User name=b"}, u"b"},  // same depth: the older key
      {{u"User_Name=a"}, {u"User name="}, u"a"},     // an empty value is no value
      {{u"User name=b"}, {}, u"b"},
      {{}, {}, u""},
  };
  for (const Case& c : cases) {
    IPtr<IQXStanConnectionDef> parent = NewDef<IQXStanConnectionDef>(c.Parent);
    IPtr<IQXStanConnectionDef> child = NewDef<IQXStanConnectionDef>(c.Child);
    child->SetParentDefinition(parent.Get());
    EXPECT_EQ(child->GetUserName(), c.Expected) << Utf8Encode(Lines(child.Get()));
  }
  // Setting the user name replaces an own line of the older key, so the new name is read back.
  IPtr<IQXStanConnectionDef> def = NewDef<IQXStanConnectionDef>({u"User name=b", u"Server=x"});
  def->SetUserName(u"c");
  EXPECT_EQ(def->GetUserName(), u"c");
  EXPECT_EQ(Lines(def.Get()), u"Server=x|User_Name=c");
}

// ---------------------------------------------------------------------------------------------
// The list

class ConnectionDefsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs this writable buffer and not a
    // literal.
    std::string t = Utf8Encode(GetTempDir()) + "/qxconn.XXXXXX";
    Dir = Utf8ToString(::mkdtemp(t.data()));
    // The old value has to be read before the next line replaces it, as TearDown puts it back.
    OldConfig = GetEnvironmentVariable(u"XDG_CONFIG_HOME");
    SetEnvironmentVariable(u"XDG_CONFIG_HOME", Dir + u"/config");
  }
  // Runs even when an ASSERT ends the test early, so the variable and the folder do not leak into
  // later tests.
  void TearDown() override {
    SetEnvironmentVariable(u"XDG_CONFIG_HOME", OldConfig);
    std::filesystem::remove_all(Utf8Encode(Dir));
  }
  String Dir, OldConfig;
};

TEST_F(ConnectionDefsFile, FileNamesLookupsAndPersistence) {
  // Saved before the list is created; the storage of the new list then reports this name as its
  // global file.
  QXSaveConnDefGlobalFileName(Dir + u"/global.ini");
  IPtr<IQXStanConnectionDefs> list;
  QXCreateInterface(list);
  EXPECT_EQ(list->GetStorage()->GetDefaultFileName(), u"QXConnectionDefs.ini");
  EXPECT_EQ(list->GetStorage()->GetGlobalFileName(), Dir + u"/global.ini");
  // Named before the first definition is added, so that loading and saving use the file in the
  // temporary folder.
  list->GetStorage()->SetFileName(Dir + u"/defs.ini");

  IPtr<IQXStanConnectionDef> def = list->AddConnectionDef();
  ASSERT_TRUE(def);
  def->SetName(u"Main");
  // A name alone is not enough here: a connection definition needs its DriverID before it can be
  // made persistent.
  EXPECT_EQ(ErrorCode([&] { def->MarkPersistent(); }), 252);  // no driver yet
  def->SetDriverID(u"PG");
  def->MarkPersistent();
  list->Save(false);

  IPtr<IQXStanConnectionDefs> again;
  QXCreateInterface(again);
  again->GetStorage()->SetFileName(Dir + u"/defs.ini");
  // Nothing calls Load: the first lookup reads the file. This list shares no objects with the
  // first, so what it finds was really saved. Names match without regard to case.
  ASSERT_TRUE(again->FindConnectionDef(u"main"));
  EXPECT_EQ(again->ConnectionDefByName(u"Main")->GetDriverID(), u"PG");
  EXPECT_EQ(again->GetConnectionDefs(0)->GetName(), u"Main");
  // The two lookups differ on an unknown name: Find returns an empty reference, ByName raises
  // error 254.
  EXPECT_FALSE(again->FindConnectionDef(u"Other"));
  EXPECT_EQ(ErrorCode([&] { again->ConnectionDefByName(u"Other"); }), 254);
}

// ---------------------------------------------------------------------------------------------
// Option keys

TEST(ConnectionDefOptions, WriteReadRoundTripOfEverySet) {
  Options src;
  for (TQXCustomOptions* set : src.Sets()) AssignNonDefaults(set);
  // With a default of 50, AssignNonDefaults left 53 here. The first call goes back to 50 and the
  // second sets a value that is already there.
  src.Fetch()->SetRowsetSize(50);  // assigned although equal to the default
  src.Fetch()->SetRowsetSize(50);
  src.Format()->SetOwnMapRules(true);
  src.Format()->GetMapRules()->Add(TQXDataType::dtBCD, TQXDataType::dtDouble);
  src.Format()->GetMapRules()->Add()->SetNameMask(u"ID  %");
  src.Format()->GetMapRules()->GetItems(1)->SetTargetDataType(TQXDataType::dtInt64);

  IPtr<IQXStanConnectionDef> def = NewDef<IQXStanConnectionDef>({u"DriverID=SQLite"});
  src.WriteTo(def.Get());
  EXPECT_EQ(def->GetParams()->GetStrings(0), u"DriverID=SQLite");
  EXPECT_EQ(def->GetParams()->GetValues(u"FetchOptions.RecsMax"), u" 2");
  // The second item shows no SourceDataType because that rule was never given one; only what was
  // set is written.
  EXPECT_EQ(def->GetParams()->GetValues(u"FormatOptions.MapRules"),
            u" < item SourceDataType = dtBCD TargetDataType = dtDouble end item NameMask = 'ID  %' "
            u"TargetDataType = dtInt64 end>");

  Options dst;
  dst.ReadFrom(def.Get());
  // Sets() builds a new vector at each call, but in a fixed order and with pointers to the same
  // sets, so equal indexes pair equal kinds.
  for (size_t i = 0; i < src.Sets().size(); ++i) ExpectSameValues(src.Sets()[i], dst.Sets()[i]);
  EXPECT_TRUE(dst.Fetch()->IsRSS());
  TQXMapRules* rules = dst.Format()->GetMapRules();
  ASSERT_EQ(rules->GetCount(), 2);
  EXPECT_EQ(rules->GetItems(0)->GetTargetDataType(), TQXDataType::dtDouble);
  EXPECT_EQ(rules->GetItems(1)->GetNameMask(), u"ID  %");
}

TEST(ConnectionDefOptions, OwnKeysWinOverInheritedOnes) {
  IPtr<IQXStanConnectionDef> parent =
      NewDef<IQXStanConnectionDef>({u"FetchOptions.RowsetSize=50", u"FetchOptions.Mode=fmAll", u"Server=x"});
  // Neither the lower-case prefix nor the blank before 100 stops this line from overriding the
  // parent's 50. Mode has no line here and so comes from the parent.
  IPtr<IQXStanConnectionDef> child = NewDef<IQXStanConnectionDef>({u"fetchoptions.RowsetSize= 100"});
  child->SetParentDefinition(parent.Get());
  Options o;
  o.ReadFrom(child.Get());
  EXPECT_EQ(o.Fetch()->GetRowsetSize(), 100);
  EXPECT_EQ(o.Fetch()->GetMode(), TQXFetchMode::fmAll);
}

TEST(ConnectionDefOptions, WriteReplacesOptionKeysOnce) {
  IPtr<IQXStanConnectionDef> def = NewDef<IQXStanConnectionDef>(
      {u"Server=x", u"FetchOptions.RowsetSize=100", u"FetchOptions=stale", u"UpdateOptions.LockWait=True", u"Port=1"});
  Options o;
  o.ReadFrom(def.Get());
  EXPECT_TRUE(o.Update()->GetLockWait());
  o.WriteTo(def.Get());
  // The second write must leave the same lines as the first, with no duplicates.
  o.WriteTo(def.Get());
  // Old option lines go, even the bare "FetchOptions=stale", and new ones follow the remaining
  // lines. Only assigned values are written, so the format and resource sets add none. Fetch lines
  // precede update lines, although WriteOptions takes the update set first.
  EXPECT_EQ(Lines(def.Get()),
            u"Server=x|Port=1|FetchOptions.AssignedValues= [evRowsetSize]|FetchOptions.RowsetSize= 100|"
            u"UpdateOptions.AssignedValues= [uvLockWait]|UpdateOptions.LockWait= True");
  // Nothing assigned: the option keys go and nothing comes in their place.
  Options empty;
  empty.WriteTo(def.Get());
  EXPECT_EQ(Lines(def.Get()), u"Server=x|Port=1");
}

TEST(ConnectionDefOptions, BadKeysAndSets) {
  // The misspelt key stands between two good ones. Keys are applied in turn until one fails and
  // nothing is rolled back, so a caller that catches EReadError may hold partly changed sets.
  IPtr<IQXStanConnectionDef> def =
      NewDef<IQXStanConnectionDef>({u"FetchOptions.RowsetSize=70", u"FetchOptions.RowsetSzie=1", u"FetchOptions.RecsMax=5"});
  Options o;
  try {
    o.ReadFrom(def.Get());
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_NE(e.GetMessage().find(u"FetchOptions.RowsetSzie"), String::npos) << Utf8Encode(e.GetMessage());
  }
  EXPECT_EQ(o.Fetch()->GetRowsetSize(), 70);  // read before the error: stays
  EXPECT_EQ(o.Fetch()->GetRecsMax(), -1);

  // The number is past the 32-bit limit of 2147483647; it is refused, not cut down, and the
  // earlier 70 stays.
  IPtr<IQXStanConnectionDef> bad = NewDef<IQXStanConnectionDef>({u"FetchOptions.RowsetSize=99999999999"});
  EXPECT_THROW(o.ReadFrom(bad.Get()), EReadError);
  EXPECT_EQ(o.Fetch()->GetRowsetSize(), 70);

  // Map rules from keys meet the same conversion check as rules made in code; the set keeps its
  // rules when one is refused.
  o.Format()->SetOwnMapRules(true);
  // This rule is the witness: after the refused read it must still be the only one.
  o.Format()->GetMapRules()->Add(TQXDataType::dtBCD, TQXDataType::dtDouble);
  IPtr<IQXStanConnectionDef> rules = NewDef<IQXStanConnectionDef>(
      {u"FormatOptions.MapRules=<item SourceDataType=dtInt32 TargetDataType=dtDateTime end>"});
  try {
    o.ReadFrom(rules.Get());
    FAIL() << "no error";
  } catch (const EReadError& e) {
    // The message starts with the key and carries the conversion error's own text, so the faulty
    // line can be found.
    EXPECT_NE(e.GetMessage().find(u"FormatOptions.MapRules: [Quonix][Stan]-19."), String::npos)
        << Utf8Encode(e.GetMessage());
  }
  ASSERT_EQ(o.Format()->GetMapRules()->GetCount(), 1);
  EXPECT_EQ(o.Format()->GetMapRules()->GetItems(0)->GetSourceDataType(), TQXDataType::dtBCD);

  // Each set must be of its own option class; nil sets are skipped.
  EXPECT_THROW(def->ReadOptions(o.Fetch(), o.Update(), o.Fetch(), o.Resource()), EInvalidCast);
  // The call above fails with EInvalidCast, not with the EReadError its misspelt key would give,
  // so the classes are checked before that key is reached.
  IPtr<IQXStanConnectionDef> fetchOnly = NewDef<IQXStanConnectionDef>({u"FetchOptions.RecsMax=5"});
  fetchOnly->ReadOptions(nullptr, nullptr, o.Fetch(), nullptr);
  EXPECT_EQ(o.Fetch()->GetRecsMax(), 5);
}
