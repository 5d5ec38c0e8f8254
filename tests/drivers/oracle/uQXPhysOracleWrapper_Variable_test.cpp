// OCI variables on a prepared statement of the stand-in: sizes by kind, direction, statement kind
// and bytes per character as the bind and define records show them; values of every kind in and
// out; texts through UTF-8, UTF-16 and an 8-bit client set; LONG pieces; handle and descriptor
// elements and temporary LOBs; the block rebuilt on a change; trace texts.
#include "RtlBcd.h"
#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

using DT = TOCIVarDataType;
using VT = TOCIVarType;

std::string Text(const String& AText) { return Utf8Encode(AText); }

// A client, an environment in AChARSET, a service and a statement prepared with ASQL.
struct TStmtScene {
  // The environment is initialised before the service and the statement are made on it, and bytes
  // per character are set before a variable exists, because default sizes are derived from them.
  // The ABytesPerChar and ACharset arguments are independent: a test may claim 4 bytes per
  // character without choosing a character set.
  explicit TStmtScene(const char16_t* ASQL = u"SELECT 1 FROM DUAL", int ABytesPerChar = 1,
                      const String& ACharset = String(), std::initializer_list<int> AVersion = {11, 2, 0, 4, 0})
      : Client(AVersion), Env(&Client.Lib, nullptr, nullptr) {
    Env.InitEnv(ACharset);
    Service = std::make_unique<TOCIService>(&Env, nullptr);
    Service->SetBytesPerChar(static_cast<ub1>(ABytesPerChar));
    Stmt = std::make_unique<TOCIStatement>(&Env, Service.get(), nullptr, nullptr);
    Stmt->Prepare(ASQL);
  }
  // Returns a variable that is already bound, so its block exists and SetData may follow at once.
  // ASize 0 leaves the default size of the kind. The variable refers to the statement by plain
  // pointer and must be destroyed before the scene, which holds when it is declared after it.
  std::unique_ptr<TOCIVariable> Var(DT AKind, VT ADirection, ub4 ASize = 0, ub4 APosition = 1, ub4 AArray = 1) {
    auto var = std::make_unique<TOCIVariable>(Stmt.get());
    var->SetPosition(APosition);
    var->SetVarType(ADirection);
    var->SetDataType(AKind);
    if (ASize) var->SetDataSize(ASize);
    var->SetArrayLen(AArray);
    var->Bind();
    return var;
  }
  // Members are destroyed in reverse order, so the statement goes before its service, the service
  // before the environment, and the client library last. Reordering these fields would break that.
  TOCILoaded Client;
  TOCIEnv Env;
  std::unique_ptr<TOCIService> Service;
  std::unique_ptr<TOCIStatement> Stmt;
};

// ByteSize is what the client is given and is even; CharSize keeps the figure before that
// adjustment. A PL/SQL string at 4 bytes per character gives 32767 div 4 = 8191, lowered to 8190,
// while a ROWID of 23 is raised to 24.
TEST(OCIVariable, SizesByKindDirectionStatementAndBytesPerCharAsTheBindRecordShows) {
  struct TCase {
    DT Kind;
    VT Dir;
    const char16_t* SQL;
    int Bpc;
    ub4 Size;
    ub4 ByteSize, CharSize;
    bool Long;
    const char* Entry;
    const char* Record;
  };
  const char16_t* sql = u"UPDATE t SET x = :1";
  const char16_t* plsql = u"BEGIN p(:1); END;";
  // RAW stays at 2000 with 4 bytes per character, as that setting divides character sizes only.
  // The cursor's record says sz=8, so the table presumes 8-byte pointers.
  const TCase cases[] = {
      {DT::otString, VT::odIn, sql, 1, 0, 4000, 4000, false, "OCIBindByPos",
       "pos=1 valuep=set sz=4000 dty=1 indp=set alenp=set rcodep=set maxarr=0 curelep=null mode=0"},
      // 4000 div 3 = 1333, made even downwards: the size was adjusted.
      {DT::otString, VT::odIn, sql, 3, 0, 1332, 1333, false, nullptr, nullptr},
      {DT::otChar, VT::odIn, sql, 2, 0, 1000, 1000, false, nullptr, nullptr},
      {DT::otNString, VT::odIn, sql, 1, 0, 4000, 2000, false, nullptr, nullptr},
      {DT::otRaw, VT::odIn, sql, 4, 0, 2000, 2000, false, nullptr, nullptr},
      {DT::otString, VT::odIn, plsql, 4, 0, 8190, 8191, false, nullptr, nullptr},
      {DT::otRaw, VT::odOut, plsql, 1, 0, 32766, 32767, false, nullptr, nullptr},
      // An explicit odd size is made even upwards; the character size stays.
      {DT::otString, VT::odIn, sql, 1, 101, 102, 101, false, nullptr, nullptr},
      // A LONG parameter without size in a PL/SQL block: a plain 32767-byte value.
      {DT::otLong, VT::odIn, plsql, 1, 0, 32766, 32767, false, "OCIBindByPos",
       "pos=1 valuep=set sz=32766 dty=1 indp=set alenp=set rcodep=set maxarr=0 curelep=null mode=0"},
      // In SQL it is LONG data, bound at execution time without value areas.
      {DT::otLong, VT::odIn, sql, 1, 0, 0, 0, true, "OCIBindByPos",
       "pos=1 valuep=null sz=2147483647 dty=8 indp=null alenp=null rcodep=null maxarr=0 curelep=null mode=2"},
      {DT::otLongRaw, VT::odDefine, u"SELECT b FROM t", 1, 0, 0, 0, true, "OCIDefineByPos",
       "pos=1 valuep=null sz=2147483647 dty=24 indp=null rlenp=null rcodep=null mode=2"},
      // A define of a string past 32767 bytes is LONG data too.
      {DT::otString, VT::odDefine, u"SELECT s FROM t", 1, 40000, 40000, 40000, true, "OCIDefineByPos",
       "pos=1 valuep=null sz=40000 dty=1 indp=null rlenp=null rcodep=null mode=2"},
      {DT::otNumber, VT::odDefine, u"SELECT n FROM t", 1, 0, 22, 22, false, "OCIDefineByPos",
       "pos=1 valuep=set sz=22 dty=6 indp=set rlenp=set rcodep=set mode=0"},
      {DT::otROWID, VT::odDefine, u"SELECT rowid FROM t", 1, 0, 24, 23, false, nullptr, nullptr},
      {DT::otCursor, VT::odOut, plsql, 1, 0, sizeof(void*), sizeof(void*), false, "OCIBindByPos",
       "pos=1 valuep=set sz=8 dty=116 indp=set alenp=set rcodep=set maxarr=0 curelep=null mode=0"},
      {DT::otBoolean, VT::odIn, plsql, 1, 0, 2, 2, false, nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Text(GetEnumName(c.Kind)) + " " + Text(GetEnumName(c.Dir)) + " " + Text(c.SQL) + " bpc " +
                 std::to_string(c.Bpc));
    TStmtScene scene(c.SQL, c.Bpc);
    auto var = scene.Var(c.Kind, c.Dir, c.Size);
    EXPECT_EQ(var->GetDataSize(), c.ByteSize);
    EXPECT_EQ(var->GetCharSize(), c.CharSize);
    EXPECT_EQ(var->GetLongData(), c.Long);
    // A LONG variable also switches its statement to piecewise exchange, so the two flags have to
    // agree.
    EXPECT_EQ(scene.Stmt->GetPiecedExchange(), c.Long);
    // Rows without an entry check sizes only; the client's record is compared where the way of
    // binding matters.
    if (c.Entry) {
      EXPECT_EQ(scene.Client.Control.LastDetail(c.Entry), c.Record);
    }
    // Binding also enters the variable in the statement's list, exactly once.
    EXPECT_EQ(scene.Stmt->GetVars().size(), 1u);
    // Laid out from the types held: header, three 2-byte arrays, values aligned.
    const uint64_t element = c.Long ? sizeof(TOraLong) : std::max<ub4>(c.ByteSize, 1);
    EXPECT_GE(var->GetBindDataSize(), 4 * sizeof(void*) + 6 + element);
  }
}

// National kinds report set 1000 and form 2 whatever the client version, the others the
// environment's set, and a ROWID always 1. On the older client byte semantic is missing for a
// plain string going in, but present for one coming out.
TEST(OCIVariable, CharacterSetAttributesNamesAndByteSemanticByClientVersion) {
  struct TCase {
    std::initializer_list<int> Version;
    DT Kind;
    VT Dir;
    ub2 CharsetId;
    ub1 Form;
    bool MaxChar;  // MAXCHAR_SIZE set, else MAXDATA_SIZE
    bool ByteSemantic;
  };
  const TCase cases[] = {
      {{11, 2, 0, 4, 0}, DT::otString, VT::odIn, 873, 0, true, true},
      {{11, 2, 0, 4, 0}, DT::otNString, VT::odIn, 1000, 2, true, true},
      {{11, 2, 0, 4, 0}, DT::otROWID, VT::odDefine, 1, 0, true, true},
      {{9, 0, 1, 1, 0}, DT::otString, VT::odIn, 871, 0, false, false},
      {{9, 0, 1, 1, 0}, DT::otString, VT::odOut, 871, 0, false, true},
      {{9, 0, 1, 1, 0}, DT::otNLong, VT::odIn, 1000, 2, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Text(GetEnumName(c.Kind)) + " " + std::to_string(*c.Version.begin()));
    TStmtScene scene(u"BEGIN p(:a); END;", 1, String(), c.Version);
    auto var = scene.Var(c.Kind, c.Dir, c.Kind == DT::otNLong ? 200 : 0);
    EXPECT_EQ(var->GetUB2Attr(OCI_ATTR_CHARSET_ID), c.CharsetId);
    // A Form of 0 in the table means that the attribute is not looked at, not that it has to be
    // zero.
    if (c.Form) {
      EXPECT_EQ(var->GetUB1Attr(OCI_ATTR_CHARSET_FORM), c.Form);
    }
    // The newer client is told the limit in characters, so it is compared with GetCharSize. The
    // older one gets it in bytes, so it is compared with GetDataSize.
    if (c.MaxChar) {
      EXPECT_EQ(var->GetSB4Attr(OCI_ATTR_MAXCHAR_SIZE), static_cast<sb4>(var->GetCharSize()));
    } else {
      EXPECT_EQ(var->GetUB4Attr(OCI_ATTR_MAXDATA_SIZE), var->GetDataSize());
    }
    EXPECT_EQ(var->GetByteSemantic(), c.ByteSemantic);
  }
  // By name, quoted when case-sensitive; a PL/SQL table passes its count.
  TStmtScene scene(u"BEGIN p(:Abc, :t); END;");
  auto named = std::make_unique<TOCIVariable>(scene.Stmt.get());
  named->SetName(u":Abc");
  named->SetIsCaseSensitive(true);
  named->SetVarType(VT::odIn);
  named->SetDataType(DT::otInteger);
  named->Bind();
  // The ten characters compared are name=:"Abc, so the quote goes between the colon and the name.
  EXPECT_EQ(scene.Client.Control.LastDetail("OCIBindByName").substr(0, 10), "name=:\"Abc");
  auto table = std::make_unique<TOCIVariable>(scene.Stmt.get());
  table->SetName(u":t");
  table->SetIsPLSQLTable(true);
  table->SetVarType(VT::odIn);
  table->SetDataType(DT::otInteger);
  table->SetArrayLen(5);
  table->Bind();
  // The array length appears both as the maximum and as the current count. For a variable that is
  // not a PL/SQL table the records above show maxarr=0 and no count, even though it may have
  // several elements.
  const std::string record = scene.Client.Control.LastDetail("OCIBindByName");
  EXPECT_NE(record.find("name=:t "), std::string::npos) << record;
  EXPECT_NE(record.find("maxarr=5 curelep=5"), std::string::npos) << record;
  // An undefined direction.
  auto bad = std::make_unique<TOCIVariable>(scene.Stmt.get());
  // Position and kind are given, so the direction is the one thing left for Bind to refuse.
  bad->SetDataType(DT::otInteger);
  bad->SetPosition(1);
  EXPECT_EQ(QXCode([&] { bad->Bind(); }), 1319);
}

// All elements of all variables are written first and read afterwards, so a value that spilled
// into the next index or a wrong element offset would be noticed.
TEST(OCIVariable, ValuesOfEveryKindInAndOutAtSeveralIndexes) {
  TStmtScene scene(u"UPDATE t SET a = :1");
  constexpr ub4 n = 3;
  auto integer = scene.Var(DT::otInteger, VT::odIn, 0, 1, n);
  auto dbl = scene.Var(DT::otDouble, VT::odIn, 0, 2, n);
  auto number = scene.Var(DT::otNumber, VT::odIn, 0, 3, n);
  auto date = scene.Var(DT::otDateTime, VT::odIn, 0, 4, n);
  auto raw = scene.Var(DT::otRaw, VT::odIn, 10, 5, n);
  auto rowid = scene.Var(DT::otROWID, VT::odIn, 0, 6, n);
  auto single = scene.Var(DT::otSingle, VT::odIn, 0, 7, n);
  auto boolean = scene.Var(DT::otBoolean, VT::odIn, 0, 8, n);
  for (ub4 i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const sb4 iv = static_cast<sb4>(i) * -1000 - 7;
    integer->SetData(i, &iv, 4);
    // Multiples of 1.25 and of -0.5 are exact in binary, which is why the checks below may compare
    // for equality.
    const double dv = 1.25 * (i + 1);
    dbl->SetData(i, &dv, 8);
    TBcd bcd;
    const std::string text = std::to_string(i + 1) + "123.45";
    QXStr2BCD(text.c_str(), static_cast<int>(text.size()), bcd, '.');
    number->SetData(i, &bcd, sizeof bcd);
    TQXDateTimeData dt;
    dt.DateTime = QXDateTime2MSecs(QXEncodeDateTime(2000 + static_cast<uint16_t>(i), 2, 28, 1, 2, 3, 0));
    date->SetData(i, &dt, 8);
    // Four bytes go into room for ten: the length read back must be 4, so it is stored per element
    // and not taken from the declared size.
    const ub1 bytes[] = {0, 1, static_cast<ub1>(i), 255};
    raw->SetData(i, bytes, sizeof bytes);
    const char* id = "AAAR3sAAEAAAACXAAA";
    rowid->SetData(i, id, 18);
    const float sv = -0.5f * (i + 1);
    single->SetData(i, &sv, 4);
    const sb2 bv = static_cast<sb2>(i % 2);
    boolean->SetData(i, &bv, 2);
  }
  for (ub4 i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    sb4 iv = 0;
    ub4 size = 0;
    ASSERT_TRUE(integer->GetData(i, &iv, size));
    EXPECT_EQ(iv, static_cast<sb4>(i) * -1000 - 7);
    double dv = 0;
    ASSERT_TRUE(dbl->GetData(i, &dv, size));
    EXPECT_EQ(dv, 1.25 * (i + 1));
    TBcd bcd;
    ASSERT_TRUE(number->GetData(i, &bcd, size));
    EXPECT_EQ(size, sizeof(TBcd));
    EXPECT_EQ(Text(number->DumpValue(i)), std::to_string(i + 1) + "123.45");
    // With the last argument true, GetData hands out the address inside the block instead of a
    // copy. The size is then that of the stored NUMBER and not of a TBcd, and the pointer lasts
    // only as long as the block does.
    void* ref = nullptr;
    ASSERT_TRUE(number->GetData(i, &ref, size, true));
    EXPECT_EQ(ref, number->GetBuffer(i));
    EXPECT_EQ(size, C_OraNumberSize);
    TQXDateTimeData dt;
    ASSERT_TRUE(date->GetData(i, &dt, size));
    EXPECT_EQ(Text(date->DumpValue(i)), "200" + std::to_string(i) + "-02-28 01:02:03.000");
    ub1 bytes[10] = {};
    ASSERT_TRUE(raw->GetData(i, bytes, size));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(bytes[2], i);
    EXPECT_EQ(Text(raw->DumpValue(i)), "0001" + std::string(i == 0 ? "00" : i == 1 ? "01" : "02") + "FF");
    char id[32] = {};
    ASSERT_TRUE(rowid->GetData(i, id, size));
    EXPECT_EQ(std::string(id, size), "AAAR3sAAEAAAACXAAA");
    EXPECT_EQ(Text(integer->DumpValue(i)), std::to_string(static_cast<sb4>(i) * -1000 - 7));
    float sv = 0;
    ASSERT_TRUE(single->GetData(i, &sv, size));
    EXPECT_EQ(sv, -0.5f * (i + 1));
    // A BOOLEAN keeps to its two bytes: its neighbour is untouched.
    sb2 bv[2] = {7, 7};
    ASSERT_TRUE(boolean->GetData(i, bv, size));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(bv[0], static_cast<sb2>(i % 2));
    EXPECT_EQ(bv[1], 7);
  }
  // NULL in and out.
  integer->SetData(1, nullptr, 0);
  // A NULL returns false and leaves the caller's variable alone, so 42 is still there. Callers
  // have to look at the result and not at the value.
  sb4 iv = 42;
  ub4 size = 0;
  EXPECT_FALSE(integer->GetData(1, &iv, size));
  EXPECT_EQ(iv, 42);
  EXPECT_EQ(integer->DumpValue(1), u"NULL");
  // Too long: 345 naming the variable, its room and the length given.
  String message;
  const ub1 eleven[11] = {};
  // The variable has no name, so the message calls it by its position, #5. One byte over the
  // declared 10 is refused and not cut off.
  EXPECT_EQ(QXCode([&] { raw->SetData(0, eleven, 11); }, message), 345);
  EXPECT_NE(message.find(u"[#5]. Max len = [10], actual len = [11]"), String::npos) << Text(message);
}

TEST(OCIVariable, TextsTrimPadEmptyAndConvertThroughTheirSets) {
  struct TCase {
    const char16_t* Charset;
    std::string Stored;  // the bytes of "Größe" as the client holds them
  };
  // The five letters take 7 bytes in UTF-8 and 5 in the 8-bit set. The literals are split before
  // "e" because it is a hexadecimal digit and would otherwise be read as part of the escape.
  const TCase cases[] = {{u"AL32UTF8", "Gr\xC3\xB6\xC3\x9F" "e"}, {u"WE8ISO8859P1", "Gr\xF6\xDF" "e"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Text(c.Charset));
    TStmtScene scene(u"UPDATE t SET a = :1", 1, c.Charset);
    auto str = scene.Var(DT::otString, VT::odIn, 20);
    const std::string value = "Gr\xC3\xB6\xC3\x9F" "e";  // the process's ANSI: UTF-8
    str->SetData(0, value.data(), static_cast<int64_t>(value.size()));
    void* stored;
    ub4 size;
    // GetRawData shows the bytes as the client holds them, before GetData converts them back, so a
    // conversion skipped in both directions would be noticed here.
    ASSERT_TRUE(str->GetRawData(0, stored, size));
    EXPECT_EQ(std::string(static_cast<const char*>(stored), size), c.Stored);
    char back[40] = {};
    ASSERT_TRUE(str->GetData(0, back, size));
    EXPECT_EQ(std::string(back, size), value);
    EXPECT_EQ(str->DumpValue(0), u"'Größe'");
  }
  TStmtScene scene(u"UPDATE t SET a = :1");
  auto fixed = scene.Var(DT::otChar, VT::odIn, 8);
  // Sizes given to national kinds are in bytes, so 16 makes room for 8 UTF-16 units, while the
  // lengths passed to SetData and returned by GetData count units.
  auto nchar = scene.Var(DT::otNChar, VT::odIn, 16, 2);
  auto nstr = scene.Var(DT::otNString, VT::odIn, 16, 3);
  // Padded to the width without StrsTrim.
  fixed->SetData(0, "ab", 2);
  void* stored;
  ub4 size;
  ASSERT_TRUE(fixed->GetRawData(0, stored, size));
  EXPECT_EQ(std::string(static_cast<const char*>(stored), size), "ab      ");
  nchar->SetData(0, u"äb", 2);
  ASSERT_TRUE(nchar->GetRawData(0, stored, size));
  EXPECT_EQ(String(static_cast<const char16_t*>(stored), 8), u"äb      ");
  // Trimmed and empty-as-NULL by the statement's switches.
  scene.Stmt->SetStrsTrim(true);
  char out[16] = {};
  ASSERT_TRUE(fixed->GetData(0, out, size));
  EXPECT_EQ(std::string(out, size), "ab");
  char16_t wide[16] = {};
  ASSERT_TRUE(nchar->GetData(0, wide, size));
  EXPECT_EQ(String(wide, size), u"äb");
  scene.Stmt->SetStrsEmpty2Null(true);
  // Both switches are on by now, so three blanks are trimmed to nothing and the empty text then
  // counts as NULL.
  fixed->SetData(0, "   ", 3);
  EXPECT_FALSE(fixed->GetData(0, out, size));
  // A length of -1 means that the text runs to its terminating zero, which here comes at once.
  nstr->SetData(0, u"", -1);
  EXPECT_FALSE(nstr->GetData(0, wide, size));
  // UTF-16 text, zero-terminated, byte semantic doubling the length the client is given.
  nstr->SetData(0, u"日本語\U0001F600", -1);
  ASSERT_TRUE(nstr->GetData(0, wide, size));
  EXPECT_EQ(String(wide, size), u"日本語\U0001F600");
  EXPECT_EQ(nstr->DumpValue(0), u"'日本語\U0001F600'");
  String message;
  EXPECT_EQ(QXCode([&] { nstr->SetData(0, String(9, u'x').c_str(), 9); }, message), 345);
}

// SetData starts the value and each AppendData adds a piece behind it: 5 + 70000 + 5 = 70010
// bytes, well past what a plain 32767-byte value could hold.
TEST(OCIVariable, LongValuesArriveInPiecesAndLongTextsAreCut) {
  TStmtScene scene(u"INSERT INTO t VALUES (:1)");
  auto lng = scene.Var(DT::otLong, VT::odIn);
  ASSERT_TRUE(lng->GetLongData());
  const std::string part(70000, 'x');
  lng->SetData(0, "head-", 5);
  lng->AppendData(0, part.data(), static_cast<ub4>(part.size()));
  lng->AppendData(0, "-tail", 5);
  void* data;
  ub4 size;
  ASSERT_TRUE(lng->GetRawData(0, data, size));
  EXPECT_EQ(size, 70010u);
  EXPECT_EQ(std::string(static_cast<const char*>(data), 5), "head-");
  EXPECT_EQ(std::string(static_cast<const char*>(data) + size - 5, 5), "-tail");
  const String dump = lng->DumpValue(0);
  EXPECT_EQ(dump.substr(0, 26), u"(truncated at 1024) 'head-");
  // The dump has a prefix of 20 characters, the opening quote, 1024 characters of the value and 5
  // closing ones, 1050 in all.
  EXPECT_EQ(dump.size(), 20 + 1 + 1024 + 5u);
  auto lraw = scene.Var(DT::otLongRaw, VT::odIn, 0, 2);
  const std::vector<ub1> bytes(600, 0xAB);
  lraw->SetData(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  // The limit for bytes is 512 because each takes two hexadecimal digits: after a prefix of 19
  // characters come 1024 digits and 4 closing characters.
  EXPECT_EQ(lraw->DumpValue(0).substr(0, 20), u"(truncated at 512) A");
  EXPECT_EQ(lraw->DumpValue(0).size(), 19 + 1024 + 4u);
}

TEST(OCIVariable, HandleAndDescriptorElementsAndTemporaryLobsComeAndGo) {
  // Taken before the scene exists and compared after its block has closed, so environment, service
  // and statement must have released their handles as well.
  const int live = TOCIStandinControl().LiveHandles();
  {
    TStmtScene scene(u"BEGIN p(:1, :2, :3, :4); END;");
    auto& control = scene.Client.Control;
    auto temporaryLobs = [&] { return reinterpret_cast<int (*)()>(control.Entry("qxoci_temporary_lobs"))(); };
    const int descriptors = reinterpret_cast<int (*)()>(control.Entry("qxoci_live_descriptors"))();
    auto cursor = scene.Var(DT::otCursor, VT::odOut, 0, 1, 2);
    auto clob = scene.Var(DT::otCLOB, VT::odIn, 0, 2, 3);
    auto blobOut = scene.Var(DT::otBLOB, VT::odOut, 0, 3, 2);
    auto stamp = scene.Var(DT::otTimeStamp, VT::odIn, 0, 4);
    EXPECT_EQ(temporaryLobs(), 3);  // only the input LOBs get one
    // Three CLOB locators, two BLOB locators and one timestamp. The two cursors are statement
    // handles and do not count as descriptors.
    EXPECT_EQ(reinterpret_cast<int (*)()>(control.Entry("qxoci_live_descriptors"))(), descriptors + 3 + 2 + 1);
    EXPECT_EQ(control.LastDetail("OCILobCreateTemporary"), "csid=873 csfrm=1 lobtype=2 cache=1 duration=10");
    void* handle = nullptr;
    ub4 size = 0;
    EXPECT_TRUE(cursor->GetData(1, &handle, size));
    EXPECT_EQ(control.HandleKind(handle), "OCI_HTYPE_STMT");
    EXPECT_EQ(size, sizeof(void*));
    EXPECT_TRUE(clob->GetData(0, &handle, size));   // holds its temporary LOB
    EXPECT_FALSE(blobOut->GetData(0, &handle, size));  // a locator that holds nothing yet
    EXPECT_EQ(control.HandleKind(handle), "OCI_DTYPE_LOB");
    EXPECT_EQ(cursor->DumpValue(0).substr(0, 10), u"<HANDLE> $");
    // Ten characters of prefix, then 16 hexadecimal digits for an 8-byte pointer.
    EXPECT_EQ(cursor->DumpValue(0).size(), 10 + 16u);
    // A change of size, direction, kind or length frees the block and everything in it.
    clob->SetArrayLen(1);
    EXPECT_EQ(temporaryLobs(), 0);
    clob->Bind();
    EXPECT_EQ(temporaryLobs(), 1);
    // The rebuilt block has an output locator, and those get no temporary LOB, so the count stays
    // at 0 after binding.
    clob->SetVarType(VT::odOut);
    clob->Bind();
    EXPECT_EQ(temporaryLobs(), 0);
    stamp->SetDataType(DT::otIntervalDS);
    stamp->Bind();
    // An element of such a kind is a pointer to its descriptor, hence the extra dereference. Its
    // type shows that the timestamp descriptor was replaced and not reused.
    EXPECT_EQ(control.HandleKind(*static_cast<void**>(stamp->GetBuffer(0))), "OCI_DTYPE_INTERVAL_DS");
    // The next bind after a rebuilt block makes a new bind handle.
    const int binds = control.CallsOf("OCIBindByPos");
    // Nothing has changed since the last bind, so this call must not reach the client again. Only
    // the size set afterwards drops the block and makes the next Bind cost one more call.
    blobOut->Bind();
    EXPECT_EQ(control.CallsOf("OCIBindByPos"), binds);
    blobOut->SetDataSize(sizeof(void*));
    blobOut->Bind();
    EXPECT_EQ(control.CallsOf("OCIBindByPos"), binds + 1);
    // The variables go while their statement is still alive, so the count must return to the
    // scene's own descriptors through their destructors alone.
    clob.reset();
    cursor.reset();
    blobOut.reset();
    stamp.reset();
    EXPECT_EQ(reinterpret_cast<int (*)()>(control.Entry("qxoci_live_descriptors"))(), descriptors);
  }
  EXPECT_EQ(TOCIStandinControl().LiveHandles(), live);
}

TEST(OCIVariable, ABlockPastTheCapIsRefusedBeforeAnythingIsAllocated) {
  TStmtScene scene(u"UPDATE t SET a = :1");
  auto var = std::make_unique<TOCIVariable>(scene.Stmt.get());
  var->SetPosition(1);
  var->SetVarType(VT::odIn);
  var->SetDataType(DT::otRaw);
  var->SetDataSize(32000);
  // The values alone take 32000 * 65536 = 2097152000 bytes. The size can be asked for before Bind,
  // so the limit is checked without having the block.
  var->SetArrayLen(1u << 16);  // 2 GiB of values
  EXPECT_GT(var->GetBindDataSize(), TOCIVariable::C_OCIMaxBindData);
  String message;
  EXPECT_EQ(QXCode([&] { var->Bind(); }, message), 345);
  // No bind call was recorded, so the refusal came before the client was involved.
  EXPECT_EQ(scene.Client.Control.CallsOf("OCIBindByPos"), 0);
}

}  // namespace
}  // namespace QuonixTest
