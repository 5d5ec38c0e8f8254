// Arrays of the InterBase/Firebird command in EXECUTE BLOCK statements: the block texts as
// written (declared types, renamed markers, both comment forms, outputs), the rows per block, and
// on the test server thousands of rows in full blocks, outputs per row, long and multi-byte texts
// that lower the rows per block, NULLs, blobs and bytes, single-byte columns through attachments of
// several sets, and a failing row in a late block under each answer of the error handler.
#include <gtest/gtest.h>

#include <functional>

#include "../uQXTestCode_fixture.h"
#include "RtlString.h"
#include "uQXPhysIB_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;
using EA = TQXErrorAction;
using CK = TQXPhysCommandKind;

// Builds the description of one block variable for the cases below. The defaults suit a plain
// type, so Var(SQL_LONG) means no length, scale, precision or character set, and a case names only
// what makes it differ.
TQXIBBlockVar Var(int AType, int ALen = 0, int AScale = 0, int APrec = 0, const String& ACharSet = String()) {
  TQXIBBlockVar v;
  v.SQLType = AType;
  v.Len = ALen;
  v.Scale = AScale;
  v.Prec = APrec;
  v.CharSet = ACharSet;
  return v;
}

// ---------------------------------------------------------------------------------------------
// Block texts

TEST(IBExecuteBlockText, EveryTypeIsDeclaredWithItsLengthScaleAndCharacterSet) {
  struct TCase {
    TQXIBBlockVar Var;
    const char16_t* Declared;
  };
  // Lengths of multi-byte sets shrink by three, rounded up: 40 in UTF8 becomes 14 and 30 in
  // UNICODE_FSS becomes 10, while OCTETS, NONE and an unnamed set keep the number. A negative
  // scale turns an integer into a DECIMAL whose precision is 4, 9 or 18 by the integer's size,
  // unless one is given, as the 7 in DECIMAL(7,2).
  const TCase cases[] = {
      {Var(SQL_VARYING, 10), u"VARCHAR(10)"},
      {Var(SQL_VARYING, 40, 0, 0, u"UTF8"), u"VARCHAR(14) CHARACTER SET UTF8"},
      {Var(SQL_TEXT, 30, 0, 0, u"UNICODE_FSS"), u"CHAR(10) CHARACTER SET UNICODE_FSS"},
      {Var(SQL_TEXT, 4, 0, 0, u"OCTETS"), u"CHAR(4) CHARACTER SET OCTETS"},
      {Var(SQL_TEXT, 1), u"CHAR(1)"},
      {Var(SQL_VARYING, 255, 0, 0, u"NONE"), u"VARCHAR(255) CHARACTER SET NONE"},
      {Var(SQL_DOUBLE), u"DOUBLE PRECISION"},
      {Var(SQL_D_FLOAT), u"DOUBLE PRECISION"},
      {Var(SQL_FLOAT), u"FLOAT"},
      {Var(SQL_LONG), u"INTEGER"},
      {Var(SQL_LONG, 4, -2), u"DECIMAL(9,2)"},
      {Var(SQL_LONG, 4, -2, 7), u"DECIMAL(7,2)"},
      {Var(SQL_SHORT), u"SMALLINT"},
      {Var(SQL_SHORT, 2, -1), u"DECIMAL(4,1)"},
      {Var(SQL_INT64), u"BIGINT"},
      {Var(SQL_INT64, 8, -4), u"DECIMAL(18,4)"},
      {Var(SQL_TIMESTAMP), u"TIMESTAMP"},
      {Var(SQL_BLOB), u"BLOB"},
      {Var(SQL_TYPE_TIME), u"TIME"},
      {Var(SQL_TYPE_DATE), u"DATE"},
      {Var(32764), u"BOOLEAN"},
      {Var(32766), u"CHAR(1)"},
  };
  for (const TCase& c : cases) EXPECT_EQ(QXIBBlockDeclaredType(c.Var), c.Declared) << Utf8Encode(c.Declared);
  // A type that cannot be declared as a block variable must raise; a made-up declaration would
  // surface only when the server refuses or converts the whole block.
  for (int type : {SQL_ARRAY, SQL_QUAD, 590})
    EXPECT_THROW(QXIBBlockDeclaredType(Var(type)), Exception) << type;
}

// The texts are compared to the letter. A row's copy of the statement has variables of its own,
// I<row>_<input> and O<row>_<output>, because all of them are declared together in one header; the
// second input of the first row is therefore I0_1 and that of the second row I1_1.
TEST(IBExecuteBlockText, BlocksRenameTheMarkersOutsideQuotesAndCommentsAndTakeTheOutputs) {
  const std::vector<TQXIBBlockVar> two = {Var(SQL_LONG), Var(SQL_VARYING, 40, 0, 0, u"UTF8")};
  // Rows is how many copies of SQL the block holds. Procedure picks how the outputs are taken,
  // RETURNING_VALUES when true and INTO otherwise; it matters only where Outputs is not empty.
  struct TCase {
    const char* Name;
    const char16_t* SQL;
    std::vector<TQXIBBlockVar> Inputs, Outputs;
    int Rows;
    bool Procedure;
    const char16_t* Block;
  };
  // A line comment at the end of the statement would swallow whatever follows on its line, so the
  // semicolon or the INTO has to start a new one. With outputs the block closes with SUSPEND,
  // which returns the outputs of all its rows side by side as a single result row: two rows of two
  // outputs make four columns.
  const TCase cases[] = {
      {"inputs of two rows", u"INSERT INTO T VALUES (?, ?)", two, {}, 2, false,
       u"EXECUTE BLOCK(I0_0 INTEGER=?,I0_1 VARCHAR(14) CHARACTER SET UTF8=?\n"
       u",I1_0 INTEGER=?,I1_1 VARCHAR(14) CHARACTER SET UTF8=?\n"
       u")\nAS\nBEGIN\n"
       u"INSERT INTO T VALUES (:I0_0, :I0_1);\n"
       u"INSERT INTO T VALUES (:I1_0, :I1_1);\n"
       u"END"},
      {"markers in strings, quoted names and comments stay",
       u"UPDATE \"T?\" SET S = 'it''s ?' /* ? */ WHERE ID = ? AND \"Q\"\"?\" = ?", two, {}, 1, false,
       u"EXECUTE BLOCK(I0_0 INTEGER=?,I0_1 VARCHAR(14) CHARACTER SET UTF8=?\n)\nAS\nBEGIN\n"
       u"UPDATE \"T?\" SET S = 'it''s ?' /* ? */ WHERE ID = :I0_0 AND \"Q\"\"?\" = :I0_1;\n"
       u"END"},
      {"a line comment ends at the line and a trailing one on a line of its own",
       u"INSERT INTO T VALUES (?, -- why ?\n?) -- the end ?", two, {}, 1, false,
       u"EXECUTE BLOCK(I0_0 INTEGER=?,I0_1 VARCHAR(14) CHARACTER SET UTF8=?\n)\nAS\nBEGIN\n"
       u"INSERT INTO T VALUES (:I0_0, -- why ?\n:I0_1) -- the end ?\n;\n"
       u"END"},
      {"RETURNING takes INTO", u"INSERT INTO R (X) VALUES (?) RETURNING ID, X -- ids", {Var(SQL_VARYING, 10)},
       {Var(SQL_LONG), Var(SQL_VARYING, 10)}, 2, false,
       u"EXECUTE BLOCK(I0_0 VARCHAR(10)=?\n,I1_0 VARCHAR(10)=?\n)\n"
       u"RETURNS (O0_0 INTEGER,O0_1 VARCHAR(10)\n,O1_0 INTEGER,O1_1 VARCHAR(10)\n)\n"
       u"AS\nBEGIN\n"
       u"INSERT INTO R (X) VALUES (:I0_0) RETURNING ID, X -- ids\n INTO :O0_0,:O0_1;\n"
       u"INSERT INTO R (X) VALUES (:I1_0) RETURNING ID, X -- ids\n INTO :O1_0,:O1_1;\n"
       u"SUSPEND;\nEND"},
      {"a procedure takes RETURNING_VALUES", u"EXECUTE PROCEDURE P ?, ?", {Var(SQL_INT64), Var(SQL_INT64, 8, -2)},
       {Var(SQL_TIMESTAMP)}, 2, true,
       u"EXECUTE BLOCK(I0_0 BIGINT=?,I0_1 DECIMAL(18,2)=?\n,I1_0 BIGINT=?,I1_1 DECIMAL(18,2)=?\n)\n"
       u"RETURNS (O0_0 TIMESTAMP\n,O1_0 TIMESTAMP\n)\n"
       u"AS\nBEGIN\n"
       u"EXECUTE PROCEDURE P :I0_0, :I0_1 RETURNING_VALUES :O0_0;\n"
       u"EXECUTE PROCEDURE P :I1_0, :I1_1 RETURNING_VALUES :O1_0;\n"
       u"SUSPEND;\nEND"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Utf8Encode(QXIBExecuteBlockText(c.SQL, c.Inputs, c.Outputs, c.Rows, c.Procedure)), Utf8Encode(c.Block));
  }
}

TEST(IBExecuteBlockText, RowsPerBlockFollowTheBatchSizeTheTextAndTheKind) {
  struct TCase {
    const char* Name;
    int MaxBatch, Length, Ins, Outs;
    CK Kind;
    int Rows;
  };
  // The room is 32700, and a row costs the text's length plus 40 for each input and output plus 4.
  // Three inputs and one output on a text of 200 cost 364, so 89 rows fit; the UPDATE costs 3 *
  // 324 = 972, giving 33, and the MERGE 5 * 324 = 1620, giving 20. For a text of 30 the room would
  // allow 441 rows, so the cap of 255 or the batch size of 100 decides. Zero means that not even
  // one row fits.
  const TCase cases[] = {
      {"at most 255", 1024, 30, 1, 0, CK::skInsert, 255},
      {"the statement's batch size", 100, 30, 1, 0, CK::skInsert, 100},
      {"the text's room", 1024, 200, 3, 1, CK::skInsert, 32700 / (200 + 160 + 4)},
      {"an UPDATE three times", 1024, 200, 3, 0, CK::skUpdate, 32700 / (3 * (200 + 120 + 4))},
      {"a MERGE five times", 1024, 200, 3, 0, CK::skMerge, 32700 / (5 * (200 + 120 + 4))},
      {"a text longer than the room", 1024, 40000, 1, 0, CK::skInsert, 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(QXIBBlockRowsEstimate(c.MaxBatch, c.Length, c.Ins, c.Outs, c.Kind), c.Rows) << c.Name;
}

// ---------------------------------------------------------------------------------------------
// On the server

class IBExecuteBlockTest : public IBCommandTest {
 protected:
  // The EXECUTE BLOCK texts the connection prepared, and the statements it executed, since the
  // last call.
  struct TTraced {
    // Trace lines of prepares, not of executions: a block prepared once and run many times appears
    // here once, while Executions grows with every run.
    std::vector<String> Blocks;
    int Executions = 0;
  };
  // Reads the vendor lines of Conn's monitor from where the last call stopped. A test calls it
  // once before the command and drops the result, so that earlier statements are not counted, and
  // again right after the command, before a query that reads the table back can add to the trace.
  TTraced Traced() {
    TTraced result;
    const std::vector<String> lines = MonitorOf(Conn.Get())->Lines(TQXMoniEventKind::ekVendor);
    for (size_t i = FSeenLines; i < lines.size(); ++i) {
      if (lines[i].find(u"isc_dsql_prepare") != String::npos && lines[i].find(u"EXECUTE BLOCK(") != String::npos)
        result.Blocks.push_back(lines[i]);
      // Counts the call whatever statement it runs, a block or a single row, which is what lets
      // the tests tell one from the other by the number of executions.
      if (lines[i].find(u"isc_dsql_execute2") != String::npos) ++result.Executions;
    }
    FSeenLines = lines.size();
    return result;
  }
  // A block repeats its statement once per row, so the number of times the statement's opening
  // words occur is the number of rows in the block.
  static int RowsOf(const String& ABlock, const String& AStatement) {
    int n = 0;
    for (size_t at = ABlock.find(AStatement); at != String::npos; at = ABlock.find(AStatement, at + 1)) ++n;
    return n;
  }
  // The rows of ASQL, each row's values joined by "|", bytes in hexadecimal.
  std::vector<String> Rows(const String& ASQL) {
    std::unique_ptr<TQXDatSTable> table = Query(ASQL);
    std::vector<String> result;
    for (int r = 0; r < table->GetRows()->GetCount(); ++r) {
      TQXDatSRow* row = table->GetRows()->GetItemsI(r);
      String line;
      for (int c = 0; c < table->GetColumns()->GetCount(); ++c) {
        if (c) line += u"|";
        const TQXDataType type = table->GetColumns()->GetItemsI(c)->GetDataType();
        // Binary values are read through the raw form of GetData, which hands back a pointer and a
        // length, so zero bytes inside a value are kept. Its false result stands for NULL. Other
        // columns, text memos among them, go through a Variant.
        if (type == TQXDataType::dtBlob || type == TQXDataType::dtByteString) {
          void* data = nullptr;
          uint32_t len = 0;
          if (!row->GetData(c, TQXDatSRowVersion::rvDefault, data, 0, len, false)) {
            line += u"NULL";
            continue;
          }
          for (uint32_t i = 0; i < len; ++i) line += IntToHex(static_cast<const uint8_t*>(data)[i], 2);
          continue;
        }
        const Variant v = row->GetData(c);
        line += VarIsNull(v) ? String(u"NULL") : VarToStr(v);
      }
      result.push_back(line);
    }
    return result;
  }
  // How many of the vendor lines Traced has already counted. It belongs to the monitor of Conn, so
  // a test that opens another connection has to count that one's lines itself.
  size_t FSeenLines = 0;
};

// Row i of the three-parameter arrays: i, a UTF-8 text (NULL for every seventh row), i / 4.
String TextOf(int ARow) { return u"z\u00fcrich \u20ac " + IntToStr(ARow); }

// The array size is set first because the setters below address rows by index. Rows 3, 10, 17 and
// so on get a NULL text. Quarters are exact in a double, so the number column reads back as the
// very value that was given and can be compared as text.
void FillThree(TQXParams* AParams, int ARows) {
  AParams->SetArraySize(ARows);
  for (int i = 0; i < ARows; ++i) {
    AParams->ParamByName(u"A")->SetAsIntegers(i, i);
    if (i % 7 == 3)
      AParams->ParamByName(u"S")->Clear(i);
    else
      AParams->ParamByName(u"S")->SetAsStrings(i, TextOf(i));
    AParams->ParamByName(u"D")->SetAsFloats(i, i / 4.0);
  }
}

// The same rows are inserted twice, in blocks and one by one, and both runs must leave the same
// table. The trace shows which way was taken, since the table alone could not tell.
TEST_F(IBExecuteBlockTest, ThousandsOfRowsRunInFullBlocksAndGiveTheTableOfRowByRow) {
  Run(u"CREATE TABLE T (A INTEGER, S VARCHAR(30), D DOUBLE PRECISION)");
  constexpr int CRows = 3001;
  std::vector<String> expected;
  for (int i = 0; i < CRows; ++i) {
    expected.push_back(IntToStr(i) + u"|" + (i % 7 == 3 ? String(u"NULL") : TextOf(i)) + u"|" +
                       VarToStr(Variant(i / 4.0)));
  }
  TIBLib* lib = IB(Conn)->GetLib();
  const int64_t version = lib->GetVersion();
  struct TCase {
    const char* Name;
    int64_t Version;
    bool Blocks;
  };
  // The second case pretends to be an older client, so the command must choose single executions
  // by itself. The real version is kept above to be put back afterwards.
  const TCase cases[] = {{"blocks", version, true}, {"a client before 2.0 runs row by row", 105000000, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Drops what was traced so far, the read-back of the previous case included, so the counts
    // below belong to this insert.
    Traced();
    lib->Simulate(TQXPhysIBBrand::ibFirebird, c.Version);
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO T (A, S, D) VALUES (:A, :S, :D)");
    FillThree(cmd->GetParams(), CRows);
    // The simulated version lives in the library object, not in the command, so it has to be put
    // back on the failing path too; otherwise everything run later through that library would
    // still see the old client.
    try {
      cmd->Execute(CRows, 0, true);
    } catch (...) {
      lib->Simulate(TQXPhysIBBrand::ibFirebird, version);
      throw;
    }
    lib->Simulate(TQXPhysIBBrand::ibFirebird, version);
    EXPECT_EQ(cmd->GetRowsAffected(), CRows);
    const TTraced traced = Traced();
    if (c.Blocks) {
      // The full blocks share one prepare; the shorter last block has its own.
      ASSERT_EQ(traced.Blocks.size(), 2u);
      // The size of a full block is read from the trace rather than fixed here, as it depends on
      // the length of the text. The rest follows from it: with 255 rows per block, 3001 rows would
      // take (3001 + 254) / 255 = 12 executions, 11 full ones and a last one of 3001 % 255 = 196
      // rows.
      const int full = RowsOf(traced.Blocks[0], u"INSERT INTO");
      EXPECT_GT(full, 100);
      EXPECT_LE(full, 255);
      EXPECT_EQ(RowsOf(traced.Blocks[1], u"INSERT INTO"), CRows % full);
      EXPECT_EQ(traced.Executions, (CRows + full - 1) / full);
    } else {
      EXPECT_TRUE(traced.Blocks.empty());
      EXPECT_EQ(traced.Executions, CRows);
    }
    EXPECT_EQ(Rows(u"SELECT A, S, D FROM T ORDER BY A"), expected);
    Run(u"DELETE FROM T");
  }
}

// The identity column counts up from 1 in the order of the inserts, so row i must get i + 1, and
// the upper-cased text carries the row's number as well. Outputs that slipped to a neighbouring
// row, inside a block or at the border of two, would show in both.
TEST_F(IBExecuteBlockTest, ReturningValuesReachEveryRowsOutputParameters) {
  Run(u"CREATE TABLE R (ID INTEGER GENERATED BY DEFAULT AS IDENTITY, X VARCHAR(10))");
  constexpr int CRows = 600;
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO R (X) VALUES (:X) RETURNING ID, UPPER(X) {INTO :ID, :U}");
  TQXParams* params = cmd->GetParams();
  params->SetArraySize(CRows);
  for (int i = 0; i < CRows; ++i) params->ParamByName(u"X")->SetAsStrings(i, u"x" + IntToStr(i));
  cmd->Execute(CRows, 0, true);
  EXPECT_EQ(cmd->GetRowsAffected(), CRows);
  // At most 6 executions for 600 rows, so a block has to take 100 rows on average even with two
  // outputs per row.
  EXPECT_LE(Traced().Executions, CRows / 100) << "in blocks";
  for (int i = 0; i < CRows; ++i) {
    ASSERT_EQ(params->ParamByName(u"ID")->GetAsIntegers(i), i + 1) << i;
    ASSERT_EQ(params->ParamByName(u"U")->GetAsStrings(i), u"X" + IntToStr(i)) << i;
  }
}

// The text a block repeats per row counts in bytes: a multi-byte comment fits fewer rows than its
// characters say, and a statement that would outgrow the server's limit runs in smaller blocks.
TEST_F(IBExecuteBlockTest, LongAndMultiByteTextsLowerTheRowsPerBlock) {
  Run(u"CREATE TABLE T (A INTEGER, S VARCHAR(30), D DOUBLE PRECISION)");
  struct TCase {
    const char* Name;
    String Comment;
    int MaxRows;
  };
  // MaxRows bounds the block from above using the comment's size alone: 32700 / 3200 is 10 rows,
  // and 3000 euro signs are 9000 bytes in UTF-8, which leaves 3. Counted in characters the second
  // case would look like the first and its blocks would grow too long. The third comment is short
  // but holds markers that must not be taken for parameters.
  const TCase cases[] = {
      {"a long comment", String(3000, u'x'), 32700 / 3200},
      {"a comment of three-byte characters", String(3000, u'\u20ac'), 32700 / 9000},
      {"line comments with markers", u"-- is it ? or ?\n", 255},
  };
  constexpr int CRows = 40;
  std::vector<String> expected;
  for (int i = 0; i < CRows; ++i)
    expected.push_back(IntToStr(i) + u"|" + (i % 7 == 3 ? String(u"NULL") : TextOf(i)) + u"|" +
                       VarToStr(Variant(i / 4.0)));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Traced();
    IPtr<IQXPhysCommand> cmd =
        Command(u"INSERT INTO T (A, S, D) /* " + c.Comment + u" */ VALUES (:A, -- not ? here\n :S, :D) -- ?");
    FillThree(cmd->GetParams(), CRows);
    cmd->Execute(CRows, 0, true);
    EXPECT_EQ(cmd->GetRowsAffected(), CRows);
    const TTraced traced = Traced();
    ASSERT_FALSE(traced.Blocks.empty());
    // At least two rows per execution on average, so 20 at most for 40 rows: long texts make the
    // blocks smaller but must not end the use of blocks.
    EXPECT_LE(traced.Executions, CRows / 2);
    for (const String& line : traced.Blocks) {
      // The trace line holds more than the statement, so the block is cut out of it, from its
      // opening words to the last END on a line of its own. The 4 is the length of the line break
      // and END together.
      const size_t from = line.find(u"EXECUTE BLOCK("), to = line.rfind(u"\nEND");
      ASSERT_NE(to, String::npos);
      const String block = line.substr(from, to + 4 - from);
      EXPECT_GE(RowsOf(block, u"INSERT INTO"), 2);
      EXPECT_LE(RowsOf(block, u"INSERT INTO"), c.MaxRows);
      EXPECT_LE(Utf8Encode(block).size(), static_cast<size_t>(C_QX_IBBlockTextLimit)) << "bytes on the attachment";
    }
    EXPECT_EQ(Rows(u"SELECT A, S, D FROM T ORDER BY A"), expected);
    Run(u"DELETE FROM T");
  }
}

TEST_F(IBExecuteBlockTest, NullsBlobsBytesAndTextsTravelInBlocks) {
  Run(u"CREATE TABLE V (ID INTEGER, M BLOB SUB_TYPE TEXT, B BLOB SUB_TYPE BINARY, "
      u"O CHAR(4) CHARACTER SET OCTETS, S VARCHAR(8), N NUMERIC(9,2), L BOOLEAN)");
  constexpr int CRows = 30;
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO V VALUES (:ID, :M, :B, :O, :S, :N, :L)");
  TQXParams* params = cmd->GetParams();
  params->SetArraySize(CRows);
  std::vector<String> expected;
  for (int i = 0; i < CRows; ++i) {
    params->ParamByName(u"ID")->SetAsIntegers(i, i);
    const String memo = u"\u00e4\u20ac " + String(static_cast<size_t>(i * 100), u'm');
    // The value starts with a zero byte and holds bytes above 0x7F; row 1, for instance, is 00 FE
    // 80 01. A value cut at the first zero or converted as text would not read back as the same
    // hexadecimal.
    const AnsiString bytes = {'\x00', static_cast<char>(0xFF - i), '\x80', static_cast<char>(i)};
    // Rows 2, 7, 12 and so on are NULL in all columns but ID, so NULLs and values of the same
    // column alternate within one block.
    if (i % 5 == 2) {
      for (const char16_t* name : {u"M", u"B", u"O", u"S", u"N", u"L"}) params->ParamByName(name)->Clear(i);
      expected.push_back(IntToStr(i) + u"|NULL|NULL|NULL|NULL|NULL|NULL");
      continue;
    }
    params->ParamByName(u"M")->SetAsWideMemos(i, memo);
    params->ParamByName(u"B")->SetAsBlobs(i, bytes);
    params->ParamByName(u"O")->SetAsByteStrs(i, bytes);
    params->ParamByName(u"S")->SetAsStrings(i, u"\u00df" + IntToStr(i));
    params->ParamByName(u"N")->SetAsFloats(i, i + 0.25);
    params->ParamByName(u"L")->SetAsBooleans(i, i % 2 == 0);
    String hex;
    for (unsigned char b : bytes) hex += IntToHex(b, 2);
    expected.push_back(IntToStr(i) + u"|" + memo + u"|" + hex + u"|" + hex + u"|\u00df" + IntToStr(i) + u"|" +
                       VarToStr(Variant(i + 0.25)) + u"|" + (i % 2 == 0 ? u"True" : u"False"));
  }
  cmd->Execute(CRows, 0, true);
  EXPECT_EQ(cmd->GetRowsAffected(), CRows);
  // The values travel as parameters and not in the text, so memos of up to 2900 letters do not
  // reduce the number of rows a block takes.
  EXPECT_EQ(Traced().Executions, 1) << "one block";
  EXPECT_EQ(Rows(u"SELECT ID, M, B, O, S, N, L FROM V ORDER BY ID"), expected);
}

// Dates and times given as text (single-byte or UTF-16 strings) go to the server as text, which
// converts them: inside a block too, not by falling back to one execution per row. A column of
// no character set takes its text as it is, in a block as row by row.
TEST_F(IBExecuteBlockTest, TextsForDateAndTimeColumnsConvertInsideTheBlock) {
  Run(u"CREATE TABLE DTT (ID INTEGER, TS TIMESTAMP, DT DATE, TM TIME, N VARCHAR(12) CHARACTER SET NONE)");
  constexpr int CRows = 40;
  for (const bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "single-byte texts" : "UTF-16 texts");
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO DTT (ID, TS, DT, TM, N) VALUES (:ID, :TS, :DT, :TM, :N)");
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(CRows);
    std::vector<String> expected;
    for (int i = 0; i < CRows; ++i) {
      // The parts are kept in ranges that are valid and two digits wide without padding: months 01
      // to 09, days 10 to 28, hours 10 to 23, seconds 10 to 49. Row 20, for example, gets month
      // 03, day 11 and the time 16:00:30.
      const String day = u"2026-0" + IntToStr(1 + i % 9) + u"-" + IntToStr(10 + i % 19);
      const String time = IntToStr(10 + i % 14) + u":0" + IntToStr(i % 10) + u":" + IntToStr(10 + i);
      params->ParamByName(u"ID")->SetAsIntegers(i, i);
      for (const auto& [name, text] :
           {std::pair{u"TS", day + u" " + time}, {u"DT", day}, {u"TM", time}, {u"N", u"none " + IntToStr(i)}}) {
        if (ansi)
          params->ParamByName(name)->SetAsAnsiStrings(i, Utf8Encode(text));
        else
          params->ParamByName(name)->SetAsStrings(i, text);
      }
      // The server's cast to text adds four digits of fraction to a timestamp and to a time but
      // not to a date, hence .0000 after two of the three values.
      expected.push_back(IntToStr(i) + u"|" + day + u" " + time + u".0000|" + day + u"|" + time + u".0000|none " +
                         IntToStr(i));
    }
    Traced();
    cmd->Execute(CRows, 0, true);
    EXPECT_EQ(cmd->GetRowsAffected(), CRows);
    const TTraced traced = Traced();
    EXPECT_FALSE(traced.Blocks.empty());
    EXPECT_LE(traced.Executions, CRows / 10) << "in blocks";
    EXPECT_EQ(Rows(u"SELECT ID, CAST(TS AS VARCHAR(30)), CAST(DT AS VARCHAR(10)), CAST(TM AS VARCHAR(20)), N "
                   u"FROM DTT ORDER BY ID"),
              expected);
    Run(u"DELETE FROM DTT");
  }
}

// Texts of single-byte columns (WIN1252, ISO8859_1) through attachments of several sets: an array
// INSERT and UPDATE in blocks stores what the same rows store one execution each.
TEST_F(IBExecuteBlockTest, SingleByteColumnsStoreInBlocksWhatRowByRowStores) {
  Run(u"CREATE TABLE W (ID INTEGER, V VARCHAR(8) CHARACTER SET WIN1252, C CHAR(6) CHARACTER SET WIN1252, "
      u"L VARCHAR(8) CHARACTER SET ISO8859_1, U VARCHAR(8) CHARACTER SET UTF8)");
  constexpr int CRows = 30;
  // Not constant, because the third text is rewritten for each attachment's set below; fill refers
  // to the array and so picks up the change.
  String win[] = {u"\u00e9t\u00e9", u"\u00fcber", u"5 \u20ac", u"\u00df\u00e0\u00ff"};
  const String latin[] = {u"\u00e9t\u00e9", u"\u00fcber", u"\u00bd \u00a3", u"\u00df\u00e0\u00ff"};
  // AShift rotates the texts among the rows, so an update with shift 1 writes other texts than the
  // insert with shift 0 did. ID is set by name like the others, which lets the same function serve
  // both statements although they place it differently.
  auto fill = [&](TQXParams* AParams, int ARows, int AFirstId, int AShift) {
    AParams->SetArraySize(ARows);
    for (int i = 0; i < ARows; ++i) {
      const int k = (i + AShift) % 4;
      AParams->ParamByName(u"ID")->SetAsIntegers(i, AFirstId + i);
      AParams->ParamByName(u"V")->SetAsStrings(i, win[k] + IntToStr(i % 10));
      AParams->ParamByName(u"C")->SetAsStrings(i, win[(k + 1) % 4]);
      AParams->ParamByName(u"L")->SetAsStrings(i, latin[k] + IntToStr(i % 10));
      AParams->ParamByName(u"U")->SetAsStrings(i, win[k] + latin[k]);
    }
  };
  const char16_t* const ins = u"INSERT INTO W (ID, V, C, L, U) VALUES (:ID, :V, :C, :L, :U)";
  const char16_t* const upd = u"UPDATE W SET V = :V, C = :C, L = :L, U = :U WHERE ID = :ID";
  // The attachments of a set that holds every text store them as given; NONE stores the bytes
  // as they come, in blocks as row by row. ISO8859_1 has no euro sign (an attachment refuses a
  // text its set cannot hold): its texts carry the currency sign in its place.
  struct TCase {
    const char16_t* Set;
    bool Lossless;
    const char16_t* Money;
  };
  for (const TCase& c : {TCase{u"UTF8", true, u"\u20ac"}, {u"WIN1252", true, u"\u20ac"},
                         {u"ISO8859_1", true, u"\u00a4"}, {u"NONE", false, u"\u20ac"}}) {
    SCOPED_TRACE(Utf8Encode(c.Set));
    win[2] = String(u"5 ") + c.Money;
    IPtr<IQXPhysConnection> conn = Connect(String(u"CharacterSet=") + c.Set, true);
    auto run = [&](const char16_t* ASQL, int AFirstId, int AShift, bool ABlocks) {
      IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), ASQL);
      fill(cmd->GetParams(), CRows, AFirstId, AShift);
      if (ABlocks) {
        // Counts on the monitor of this connection, as Traced follows only the one of Conn.
        const size_t before = MonitorOf(conn.Get())->Lines(TQXMoniEventKind::ekVendor).size();
        cmd->Execute(CRows, 0, true);
        EXPECT_EQ(cmd->GetRowsAffected(), CRows);
        const std::vector<String> lines = MonitorOf(conn.Get())->Lines(TQXMoniEventKind::ekVendor);
        int executions = 0;
        for (size_t i = before; i < lines.size(); ++i)
          if (lines[i].find(u"isc_dsql_execute2") != String::npos) ++executions;
        EXPECT_EQ(executions, 1) << "one block, not one execution per row";
        return;
      }
      // The first argument is where the run ends and the second where it starts, so Execute(6, 5)
      // runs row 5 alone. This gives the row-by-row result without simulating an older client.
      for (int i = 0; i < CRows; ++i) cmd->Execute(i + 1, i, true);
    };
    // IDs 0 to 29 are written one by one and 1000 to 1029 in blocks, with the same texts. The
    // updates must follow the inserts of their own range, and subtracting 1000 in the query below
    // lines the two halves up.
    run(ins, 0, 0, false);
    run(ins, 1000, 0, true);
    run(upd, 0, 1, false);
    run(upd, 1000, 1, true);
    std::vector<String> one = Rows(u"SELECT ID, V, C, L, U FROM W WHERE ID < 1000 ORDER BY ID");
    std::vector<String> blocks = Rows(u"SELECT ID - 1000, V, C, L, U FROM W WHERE ID >= 1000 ORDER BY ID");
    // Without this check two empty results would count as equal, and the look at the second row
    // below would read past the end.
    ASSERT_EQ(one.size(), static_cast<size_t>(CRows));
    EXPECT_EQ(blocks, one);
    if (c.Lossless) {
      // Row 1 after the update with shift 1 uses text (1 + 1) % 4 = 2 for V, L and U and text 3
      // for C. This ties the stored values to the given ones; comparing the halves alone would
      // miss a loss that happens in both. The CHAR column is expected without its padding.
      EXPECT_EQ(Utf8Encode(one[1]), Utf8Encode(u"1|" + win[2] + u"1|\u00df\u00e0\u00ff|\u00bd \u00a31|" + win[2] +
                                                u"\u00bd \u00a3"));
    }
    conn->Close();
    Run(u"DELETE FROM W");
  }
}

// A character its column's set lacks fails its row in a block as row by row: the same rows are
// handed to the error handler and the same rows kept.
TEST_F(IBExecuteBlockTest, ACharacterOutsideTheColumnsSetFailsTheSameRowInABlock) {
  Run(u"CREATE TABLE W (ID INTEGER, V VARCHAR(8) CHARACTER SET WIN1252, L VARCHAR(8) CHARACTER SET ISO8859_1)");
  constexpr int CRows = 10;
  for (const char16_t* set : {u"UTF8", u"WIN1252"}) {
    SCOPED_TRACE(Utf8Encode(set));
    IPtr<IQXPhysConnection> conn = Connect(String(u"CharacterSet=") + set, true);
    TIBLib* lib = IB(conn)->GetLib();
    const int64_t version = lib->GetVersion();
    // Index 0 holds the rows the handler was given when running one by one, index 1 those from the
    // run in blocks.
    std::vector<int> skipped[2];
    for (int blocks = 0; blocks < 2; ++blocks) {
      IPtr<IQXPhysCommand> cmd = QXCommand(conn.Get(), u"INSERT INTO W (ID, V, L) VALUES (:ID, :V, :L)");
      TQXParams* params = cmd->GetParams();
      params->SetArraySize(CRows);
      for (int i = 0; i < CRows; ++i) {
        params->ParamByName(u"ID")->SetAsIntegers(i, blocks * 1000 + i);
        // Row 4 has a Cyrillic letter, which WIN1252 lacks, and row 6 a euro sign, which ISO8859_1
        // lacks, so the two columns fail in different rows with a good row between them.
        params->ParamByName(u"V")->SetAsStrings(i, i == 4 ? String(u"\u0436x") : u"\u00e9" + IntToStr(i));
        params->ParamByName(u"L")->SetAsStrings(i, i == 6 ? String(u"\u20acy") : u"\u00fc" + IntToStr(i));
      }
      IPtr<TQXTestRowErrorHandler> handler(new TQXTestRowErrorHandler());
      handler->Answer = [](int) { return EA::eaSkip; };
      cmd->SetErrorHandler(handler.Get());
      // A client before 2.0 runs the rows one by one.
      if (!blocks) lib->Simulate(TQXPhysIBBrand::ibFirebird, 105000000);
      try {
        cmd->Execute(CRows, 0, true);
      } catch (...) {
        lib->Simulate(TQXPhysIBBrand::ibFirebird, version);
        throw;
      }
      lib->Simulate(TQXPhysIBBrand::ibFirebird, version);
      skipped[blocks] = handler->Rows;
    }
    // The comparison below would also hold if neither run had refused a row, so the first run has
    // to have skipped something.
    EXPECT_FALSE(skipped[0].empty());
    EXPECT_EQ(skipped[1], skipped[0]);
    EXPECT_EQ(Rows(u"SELECT ID - 1000, V, L FROM W WHERE ID >= 1000 ORDER BY ID"),
              Rows(u"SELECT ID, V, L FROM W WHERE ID < 1000 ORDER BY ID"));
    conn->Close();
    Run(u"DELETE FROM W");
  }
}

// Row 700 of 1000 fails inside the third block: the blocks before it stay, the rows are run one
// by one from where the failing block began, and the error handler's answer decides the row.
TEST_F(IBExecuteBlockTest, AFailingRowInALateBlockIsFoundAndTheHandlersAnswerHolds) {
  Run(u"CREATE TABLE F (ID INTEGER NOT NULL PRIMARY KEY CHECK (ID <> 700))");
  // With blocks of 255 rows the third one covers rows 510 to 764 and so holds row 700. The mended
  // value passes the check and collides with no other key, as the rows use 0 to 999.
  constexpr int CRows = 1000, CBad = 700, CMended = 5000;
  struct TCase {
    const char* Name;
    EA Answer;
    bool InTransaction;
    bool Raises;
    bool Below;             // the rows below the failing one are kept
    std::vector<int> Kept;  // and these
  };
  std::vector<int> after;
  for (int i = CBad + 1; i < CRows; ++i) after.push_back(i);
  std::vector<int> mended = after;
  mended.push_back(CMended);
  const TCase cases[] = {
      {"skip", EA::eaSkip, false, false, true, after},
      {"skip in a transaction", EA::eaSkip, true, false, true, after},
      {"retry with a mended value", EA::eaRetry, false, false, true, mended},
      // The transaction started for the command alone ends with its failure.
      {"fail", EA::eaFail, false, true, false, {}},
      {"fail in a transaction, committed after", EA::eaFail, true, true, true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO F (ID) VALUES (:ID)");
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(CRows);
    for (int i = 0; i < CRows; ++i) params->ParamByName(u"ID")->SetAsIntegers(i, i);
    IPtr<TQXTestRowErrorHandler> handler(new TQXTestRowErrorHandler());
    // A retry takes the row's value from the parameters again, so the handler has to change it
    // before answering; with 700 left in place the row would fail once more.
    handler->Answer = [&](int ARow) {
      if (c.Answer == EA::eaRetry) params->ParamByName(u"ID")->SetAsIntegers(ARow, CMended);
      return c.Answer;
    };
    cmd->SetErrorHandler(handler.Get());
    if (c.InTransaction) Conn->GetTransaction()->StartTransaction();
    Traced();
    // The note about falling back is of another event kind than the lines Traced reads, so it
    // needs a starting point of its own.
    const size_t linesBefore = MonitorOf(Conn.Get())->Lines(TQXMoniEventKind::ekCmdExecute).size();
    int failedRow = -1;
    try {
      cmd->Execute(CRows, 0, true);
    } catch (EQXDBEngineException& e) {
      failedRow = e.GetErrors(0)->GetRowIndex();
    }
    // Committed in the failing case too: the error ends the command but not a transaction the
    // caller started, and the commit shows that rows 0 to 699 were kept in it.
    if (c.InTransaction) Conn->GetTransaction()->Commit();
    // Running rows 510 to 999 singly takes 490 executions, and the two good blocks, the failing
    // one and a retry add only a few. The bound of 745 leaves room for that but not for 1000
    // single rows.
    EXPECT_LT(Traced().Executions, CRows - 255) << "the blocks before the failing one ran as blocks";
    // The fall back to one row per execution is in the trace, once, from the failing block's start.
    const std::vector<String> lines = MonitorOf(Conn.Get())->Lines(TQXMoniEventKind::ekCmdExecute);
    std::vector<String> fallBacks;
    for (size_t i = linesBefore; i < lines.size(); ++i)
      if (lines[i].find(u"Rows one by one") != String::npos) fallBacks.push_back(lines[i]);
    ASSERT_EQ(fallBacks.size(), 1u);
    // Two full blocks of 255 rows went through, so the single rows start at 510, the beginning of
    // the failing block, and not at row 700: the failed block left none of its rows behind.
    EXPECT_NE(fallBacks[0].find(u"From=510 ATimes=1000"), String::npos) << Utf8Encode(fallBacks[0]);
    EXPECT_NE(fallBacks[0].find(u"CHECK"), String::npos) << "the reason: " << Utf8Encode(fallBacks[0]);
    EXPECT_EQ(handler->Rows, std::vector<int>{CBad});
    EXPECT_EQ(failedRow, c.Raises ? CBad : -1);
    std::vector<String> expected;
    for (int i = 0; i < (c.Below ? CBad : 0); ++i) expected.push_back(IntToStr(i));
    for (int i : c.Kept) expected.push_back(IntToStr(i));
    EXPECT_EQ(Rows(u"SELECT ID FROM F ORDER BY ID"), expected);
    if (!c.Raises) {
      // Skipping leaves 700 + 299 = 999 rows and mending 1000; the count must include the rows
      // from the blocks as well as those run singly.
      EXPECT_EQ(cmd->GetRowsAffected(), static_cast<int>(expected.size()));
    }
    Run(u"DELETE FROM F");
  }
}

// A row of an UPDATE changes any number of rows: after a failing row the run goes on at the row
// after it, whatever the rows before it changed (several each, or none), in blocks and row by row
// (a text too long for two rows in a block).
TEST_F(IBExecuteBlockTest, AfterAFailingRowTheRunGoesOnAtTheRowAfterIt) {
  Run(u"CREATE TABLE U (ID INTEGER, N INTEGER CHECK (N < 100), T VARCHAR(8000))");
  for (int id : {1, 1, 1, 3, 4, 5}) Run(u"INSERT INTO U (ID, N) VALUES (" + IntToStr(id) + u", 0)");
  // Three rows changed, one, the failing row, one, none.
  const int ids[] = {1, 4, 3, 5, 9}, deltas[] = {1, 1, 1000, 1, 1};
  for (const bool inTransaction : {false, true}) {
    for (const int textLength : {10, 8000}) {
      SCOPED_TRACE(std::string(textLength < 100 ? "in blocks" : "row by row") +
                   (inTransaction ? ", in a transaction" : ""));
      // Sets the counters back to zero, so each of the four combinations starts from the same
      // table and can expect the same result.
      Run(u"UPDATE U SET N = 0");
      IPtr<IQXPhysCommand> cmd = Command(u"UPDATE U SET N = N + :D, T = :T WHERE ID = :ID");
      TQXParams* params = cmd->GetParams();
      params->SetArraySize(5);
      for (int i = 0; i < 5; ++i) {
        params->ParamByName(u"D")->SetAsIntegers(i, deltas[i]);
        params->ParamByName(u"T")->SetAsStrings(i, String(static_cast<size_t>(textLength), u'x'));
        params->ParamByName(u"ID")->SetAsIntegers(i, ids[i]);
      }
      IPtr<TQXTestRowErrorHandler> handler(new TQXTestRowErrorHandler());
      handler->Answer = [](int) { return EA::eaSkip; };
      cmd->SetErrorHandler(handler.Get());
      if (inTransaction) Conn->GetTransaction()->StartTransaction();
      cmd->Execute(5, 0, true);
      if (inTransaction) Conn->GetTransaction()->Commit();
      EXPECT_EQ(handler->Rows, std::vector<int>{2});
      // After rows 0 and 1 four records are changed, so a run that took the number of changed
      // records for its position would go on at the wrong row and miss row 3. The value 5=1 shows
      // that row 3 ran, and 1=1 that row 0 was not applied a second time.
      EXPECT_EQ(Rows(u"SELECT ID || '=' || N FROM U ORDER BY ID"),
                (std::vector<String>{u"1=1", u"1=1", u"1=1", u"3=0", u"4=1", u"5=1"}));
      // The sum of 3, 1, 0, 1 and 0 changed records: the skipped row and the one matching no ID
      // add nothing. That it equals the array size is a coincidence of the chosen data.
      EXPECT_EQ(cmd->GetRowsAffected(), 5);
    }
  }
}

}  // namespace
}  // namespace QuonixTest
