// Extensions installed into every database a library opens: collations, user and expression
// functions, R-tree geometries.
#include <algorithm>

#include "RtlVarCustom.h"
#include "uQXPhysSQLiteWrapper_Ext_fixture.h"
#include "uQXStanExpr.h"

namespace QuonixTest {
namespace {

// Expression functions registered before the library loads, removed after the suite.
void ArgCount(const Variant*, int AHigh, IQXStanExpressionEvaluator*, Variant& AResult) {
  // AHigh is the index of the last argument, not their number: two arguments arrive as 1 and are
  // answered with 2.
  AResult = Variant(static_cast<int32_t>(AHigh + 1));
}
void Echo(const Variant* AArgs, int, IQXStanExpressionEvaluator*, Variant& AResult) { AResult = AArgs[0]; }
void Bad(const Variant*, int, IQXStanExpressionEvaluator*, Variant& AResult) {
  // An interface has no SQLite form; the message expected for QXT_BAD names its Variant type
  // number, 13.
  AResult = Variant(static_cast<IInterface*>(nullptr));
}

struct TEchoKind {
  const char16_t* Name;
  const char16_t* Letter;
};
// The letter is handed to AddFunction for the one argument and decides how it is converted: with i
// the text '17' arrives as an integer, with * numbers and texts keep their own type.
constexpr TEchoKind CEchoKinds[] = {{u"QXT_ANY", u"*"}, {u"QXT_A", u"a"}, {u"QXT_D", u"d"}, {u"QXT_F", u"f"},
                                    {u"QXT_I", u"i"},   {u"QXT_N", u"n"}, {u"QXT_S", u"s"}};

class TSQLiteExtTest : public TSQLiteSQLTest {
 protected:
  static void SetUpTestSuite() {
    TQXExpressionManager* m = QXExpressionManager();
    // The 1 and 3 bound the number of arguments; calls with none or with four are refused by the
    // engine.
    m->AddFunction(u"QXT_ARGS", TQXExpressionScopeKind::ckConst, -1, TQXDataType::dtInt32, -1, 1, 3, u"***", ArgCount);
    m->AddFunction(u"QXT_BAD", TQXExpressionScopeKind::ckConst, -1, TQXDataType::dtInt32, -1, 0, 0, u"", Bad);
    for (const TEchoKind& k : CEchoKinds)
      m->AddFunction(k.Name, TQXExpressionScopeKind::ckConst, -1, TQXDataType::dtUnknown, 0, 1, 1, k.Letter, Echo);
  }
  static void TearDownTestSuite() {
    TQXExpressionManager* m = QXExpressionManager();
    for (const char16_t* n : {u"QXT_ARGS", u"QXT_BAD"}) m->RemoveFunction(n);
    for (const TEchoKind& k : CEchoKinds) m->RemoveFunction(k.Name);
  }
};

// --- collations -------------------------------------------------------------------------------

TEST_F(TSQLiteExtTest, LocaleCollationOrdersAsTheLocaleComparison) {
  const std::vector<std::string> words = {"b", "a", "B", "A", "-c", "c", "co-op", "coop", "\xC3\x84", "ab", "a b"};
  Exec("CREATE TABLE w(s TEXT)");
  for (const std::string& w : words) Exec(("INSERT INTO w VALUES('" + w + "')").c_str());
  for (uint32_t flags : {0u, NORM_IGNORECASE, NORM_IGNORESYMBOLS, NORM_IGNORECASE | NORM_IGNORESYMBOLS}) {
    SCOPED_TRACE(flags);
    TSQLiteCollationCompareStringW coll(&Lib);
    coll.SetName(u"QXLOC");
    coll.SetFlags(flags);
    coll.Install(DB.get());
    // Every row is not less than the one before under the same comparison, and nothing is lost;
    // rows equal under the flags may come in either order.
    std::vector<String> rows;
    for (const std::string& r : Split(Query("SELECT s FROM w ORDER BY s COLLATE QXLOC"))) rows.push_back(Utf8Decode(r));
    // Query returns a failure as one line, so the count of 11 also catches an error and not only
    // lost rows.
    ASSERT_EQ(rows.size(), words.size());
    for (size_t i = 1; i < rows.size(); ++i)
      EXPECT_LE(CompareStringLocale(LOCALE_USER_DEFAULT, flags, rows[i - 1].data(), int(rows[i - 1].size()),
                                    rows[i].data(), int(rows[i].size())),
                0)
          << Utf8Encode(rows[i - 1]) << " before " << Utf8Encode(rows[i]);
    // 'a' sorts before 'B' with or without the case flag, although byte order would put B (66)
    // before a (97); only the equality of 'a' and 'A' depends on the flag.
    const char* caseless = (flags & NORM_IGNORECASE) ? "1|1" : "1|0";
    EXPECT_EQ(Query("SELECT 'a' < 'B' COLLATE QXLOC, 'a' = 'A' COLLATE QXLOC"), caseless);
    EXPECT_EQ(Query("SELECT 'co-op' = 'coop' COLLATE QXLOC"), (flags & NORM_IGNORESYMBOLS) ? "1" : "0");
    // Each round installs the same name with other flags, so the collation is taken out before its
    // object goes away.
    coll.Deinstall();
  }
}

TEST_F(TSQLiteExtTest, CustomCollationsInBothEncodingsAndDeinstall) {
  for (int enc : {SQLITE_UTF8, SQLITE_UTF16}) {
    SCOPED_TRACE(enc);
    TSQLiteCollation coll(&Lib);
    coll.SetName(u"QXREV");
    coll.SetEncoding(enc);
    int seenLen = -1;
    coll.SetOnCompare([&](TObject*, int l1, const void* s1, int l2, const void* s2, int& r) {
      seenLen = std::max(seenLen, l1);
      // Reverse byte order of the texts as given in the collation's encoding.
      r = -std::memcmp(s1, s2, size_t(std::min(l1, l2)));
      // On an equal start the longer text comes first: 'ab' against 'a' gives 1 - 2 = -1, hence
      // the order b, ab, a.
      if (r == 0) r = l2 - l1;
    });
    coll.Install(DB.get());
    Exec("DROP TABLE IF EXISTS t; CREATE TABLE t(s TEXT); INSERT INTO t VALUES('ab'),('b'),('a')");
    EXPECT_EQ(Query("SELECT s FROM t ORDER BY s COLLATE QXREV"), "b;ab;a");
    // 'ab' is the longest text: 2 bytes in UTF-8 and 4 in UTF-16, which shows that the callback
    // got the encoding asked for.
    EXPECT_EQ(seenLen, enc == SQLITE_UTF8 ? 2 : 4);  // lengths in bytes of the encoding
    coll.Deinstall();
    EXPECT_EQ(Query("SELECT s FROM t ORDER BY s COLLATE QXREV"), "error: no such collation sequence: QXREV");
  }
}

// A collation class registered with the manager: every library that loads afterwards makes one
// object of it, which every database of that library gets.
class TLengthCollation : public TSQLiteCollation {
  QX_CLASS_META(TLengthCollation, TSQLiteCollation, TSQLiteExtensionClassOf)
 public:
  // The library makes the object from the class alone, so the constructor has to set the name and
  // the comparison itself.
  explicit TLengthCollation(TSQLiteLib* ALib) : TSQLiteCollation(ALib) {
    SetName(u"QXLEN");
    SetOnCompare([](TObject*, int l1, const void*, int l2, const void*, int& r) { r = l1 - l2; });
  }
};

TEST_F(TSQLiteExtTest, RegisteredClassesReachLibrariesLoadedAfterwards) {
  // The fixture's library was loaded before the class is registered, so its database does not know
  // the name.
  EXPECT_EQ(Query("SELECT 1 ORDER BY 'a' COLLATE QXLEN"), "error: no such collation sequence: QXLEN");
  QXExtensionManager()->AddExtension({TLengthCollation::StaticClass()});
  {
    // A second library, loaded after the registration. The block ends its life before the class is
    // removed from the manager.
    TSQLiteLib lib(nullptr);
    lib.Load(String(), String());
    TSQLiteDatabase db(&lib, nullptr, nullptr);
    db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.GetDBHandle(), "SELECT 'ccc' < 'bb' COLLATE QXLEN", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 0);
    sqlite3_finalize(stmt);
    db.Close();
    lib.Unload();
  }
  QXExtensionManager()->RemoveExtension(TLengthCollation::StaticClass());
}

// --- user functions ---------------------------------------------------------------------------

class TSum : public TObject {
 public:
  double Value = 0;
};

TEST_F(TSQLiteExtTest, ScalarFailuresFailTheStatementWithTheirMessage) {
  TSQLiteFunction f(&Lib);
  f.SetName(u"qx_raise");
  f.SetArgs(1);
  f.SetOnCalculate([](TSQLiteFunctionData*, TSQLiteInputs* AIn, TSQLiteOutput* AOut, TObject*&) {
    // The argument picks the way to fail. Whatever is thrown must end as an error of the
    // statement, as the engine is C code that no exception may pass through; a thrown int carries
    // no message and gets the general one.
    switch (AIn->GetItems(0)->GetAsInteger()) {
      case 0: AOut->SetAsInteger(7); return;
      case 1: throw EQXException(1, u"custom failure");
      case 2: throw std::runtime_error("std failure");
      default: throw 42;
    }
  });
  f.Install(DB.get());
  EXPECT_EQ(Query("SELECT qx_raise(0)"), "7");
  EXPECT_EQ(Query("SELECT qx_raise(1)"), "error: custom failure");
  EXPECT_EQ(Query("SELECT qx_raise(2)"), "error: std failure");
  EXPECT_EQ(Query("SELECT qx_raise(3)"), "error: Unknown exception in an SQLite callback");
}

TEST_F(TSQLiteExtTest, AggregateKeepsOneStatePerUse) {
  TSQLiteFunction f(&Lib);
  f.SetName(u"qx_sum");
  f.SetArgs(1);
  f.SetAggregate(true);
  f.SetOnCalculate([](TSQLiteFunctionData*, TSQLiteInputs* AIn, TSQLiteOutput*, TObject*& AUser) {
    // The state starts as null for each use in each group and is kept from row to row, so the
    // first row creates it.
    if (!AUser) AUser = new TSum;
    static_cast<TSum*>(AUser)->Value += AIn->GetItems(0)->GetAsFloat();
  });
  f.SetOnFinalize([](TSQLiteFunctionData* AData, TObject*& AUser) {
    // Without rows the calculation never runs, AUser is still null and the answer is -1.
    AData->GetOutput()->SetAsFloat(AUser ? static_cast<TSum*>(AUser)->Value : -1);
  });
  f.Install(DB.get());
  Exec("CREATE TABLE t(g INT, x REAL); INSERT INTO t VALUES(1,1),(1,2),(2,10),(2,20),(2,30)");
  // Two uses in one statement add up separately: 1+2+10+20+30 is 63, and a hundred times that in
  // the other.
  EXPECT_EQ(Query("SELECT qx_sum(x), qx_sum(x * 100) FROM t"), "63.0|6300.0");
  EXPECT_EQ(Query("SELECT g, qx_sum(x) FROM t GROUP BY g ORDER BY g"), "1|3.0;2|60.0");
  EXPECT_EQ(Query("SELECT qx_sum(x) FROM t WHERE g = 99"), "-1.0");
  // Two statements stepping at once, the first left before its final call.
  sqlite3_stmt* a = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(DB->GetDBHandle(), "SELECT g, qx_sum(x) FROM t GROUP BY g ORDER BY g", -1, &a, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(a), SQLITE_ROW);
  // A whole run of another statement between two rows of the first must leave that one's total
  // alone: its second row is still 10+20+30.
  EXPECT_EQ(Query("SELECT qx_sum(x) FROM t"), "63.0");
  ASSERT_EQ(sqlite3_step(a), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_double(a, 1), 60.0);
  sqlite3_reset(a);  // the engine frees a pending state here (ASan checks it)
  sqlite3_finalize(a);
}

// --- expression functions ---------------------------------------------------------------------

TEST_F(TSQLiteExtTest, ExpressionFunctionsAnswerTheirArgumentCounts) {
  EXPECT_EQ(Query("SELECT qxt_args(1), QXT_ARGS(1, 2), qxt_args(1, 2, 3)"), "1|2|3");
  EXPECT_EQ(Query("SELECT qxt_args(1, 2, 3, 4)"), "error: wrong number of arguments to function qxt_args()");
  EXPECT_EQ(Query("SELECT qxt_args()"), "error: wrong number of arguments to function qxt_args()");
  // LEFT is on the excluded list: the library's own comes under "Left_", the name stays unbound.
  EXPECT_EQ(Query("SELECT Left_('abc', 2)"), "ab");
  // Only the start of the answer is compared, so the engine's wording of the error stays open.
  EXPECT_EQ(Query("SELECT left('abc', 2)").rfind("error: ", 0), 0u);
  // UPPER stays the engine's, which leaves non-ASCII letters alone; the expression library's
  // would map them.
  EXPECT_EQ(Query("SELECT upper('äb')"), "äB");
  EXPECT_EQ(Query("SELECT qxt_bad()"), "error: Function [QXT_BAD] returned a value of unsupported type [13]");
}

TEST_F(TSQLiteExtTest, ExpressionArgumentsAndResultsConvert) {
  // 9007199254740993 is 2^53 + 1, which no double can hold, so getting it back proves the integer
  // path; the 23 digits given to qxt_n likewise exceed a double.
  struct TCase {
    const char* Func;
    const char* Arg;
    const char* Want;  // typeof | value
  } cases[] = {
      {"qxt_any", "NULL", "null|NULL"},
      {"qxt_any", "42", "integer|42"},
      {"qxt_any", "9007199254740993", "integer|9007199254740993"},
      {"qxt_any", "1.5", "real|1.5"},
      {"qxt_any", "'text ä'", "text|text ä"},
      {"qxt_any", "x'4142'", "text|AB"},
      {"qxt_a", "'abc'", "text|abc"},
      {"qxt_i", "'17'", "integer|17"},
      {"qxt_i", "NULL", "null|NULL"},
      {"qxt_f", "'2.25'", "real|2.25"},
      {"qxt_s", "12", "text|12"},
      {"qxt_d", "'2024-02-29 13:45:10'", "text|2024-02-29 13:45:10.000"},
      {"qxt_n", "'12345678901234567890.125'", "text|12345678901234567890.125"},
      {"qxt_n", "'-0.5'", "text|-0.5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Func) + "(" + c.Arg + ")");
    // The call stands twice, once inside typeof, because the text that Query builds hides whether
    // a value was text or number.
    const std::string sql = std::string("SELECT typeof(") + c.Func + "(" + c.Arg + ")), " + c.Func + "(" + c.Arg + ")";
    EXPECT_EQ(Query(sql.c_str()), c.Want);
  }
}

// --- R-tree geometries ------------------------------------------------------------------------

TEST_F(TSQLiteExtTest, RTreeGeometryAcrossQueriesAndFailing) {
  if (!Lib.Fsqlite3_rtree_geometry_callback) GTEST_SKIP() << "engine without R-tree";
  TSQLiteRTree geom(&Lib);
  geom.SetName(u"qx_within");
  int finalized = 0;
  // Keeps boxes whose x range lies inside [p0, p1]; p0 < 0 raises.
  geom.SetOnCalculate([](TSQLiteRTreeData* AData, const std::vector<double>& AParams,
                         const std::vector<double>& ACols, bool& AResult) {
    // The state is made before the check that raises, so a finalizer run after a failed query also
    // finds the one it expects.
    if (!AData->GetUserData()) AData->GetUserData() = new TSum;  // freed with the query
    if (AParams.at(0) < 0) throw EQXException(1, u"bad box");
    // The first two columns are x0 and x1; y is not looked at. For (0, 3) box 1 (0 to 1) passes,
    // while box 2 (5 to 6) and box 3 (2 to 9) reach beyond 3. For (1, 10) only box 1 starts too
    // early.
    AResult = ACols.at(0) >= AParams[0] && ACols.at(1) <= AParams[1];
  });
  geom.SetOnFinalize([&](TSQLiteRTreeData*, TObject*& AUser) {
    ++finalized;
    EXPECT_NE(AUser, nullptr);
  });
  geom.Install(DB.get());
  Exec("CREATE VIRTUAL TABLE r USING rtree(id, x0, x1, y0, y1);"
       "INSERT INTO r VALUES(1, 0, 1, 0, 1), (2, 5, 6, 0, 1), (3, 2, 9, 0, 1)");
  EXPECT_EQ(Query("SELECT id FROM r WHERE id MATCH qx_within(0, 3) ORDER BY id"), "1");
  EXPECT_EQ(Query("SELECT id FROM r WHERE id MATCH qx_within(1, 10) ORDER BY id"), "2;3");
  // One finalizer run for each of the two finished queries; the failing query comes after this
  // check and is not counted here.
  EXPECT_EQ(finalized, 2);
  EXPECT_EQ(Query("SELECT id FROM r WHERE id MATCH qx_within(-1, 10)").rfind("error: ", 0), 0u);
}

}  // namespace
}  // namespace QuonixTest
