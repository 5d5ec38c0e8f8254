// Array execution of the InterBase/Firebird command in EXECUTE BLOCK statements: a group of rows
// becomes one block whose input variables carry the values of every row of the group and whose
// body runs the command's statement once per row. The block is prepared again only when the
// group size changes, so a long run of full groups shares one prepared block.
//
// The server limits a statement's text in bytes: the rows per block start from an estimate in
// characters, and the text built for them is measured in the attachment's character set and the
// group made smaller until it fits.
#include <algorithm>

#include "RtlString.h"
#include "uQXPhysIB.h"

namespace Quonix {

namespace {

using CK = TQXPhysCommandKind;

// Firebird 2.0: the first client whose server runs EXECUTE BLOCK.
constexpr int64_t CFirebird20 = 200000000;
constexpr int CMaxBlockRows = 255;
constexpr int CEstimateLimit = 32700;
constexpr int CEstimatePerVar = 40;
constexpr int CCharSetNone = 0;
constexpr int CCharSetOctets = 1;
constexpr int CSqlBooleanFB = 32764;
constexpr int CSqlNull = 32766;
constexpr int CStmtExecProcedure = 8;

String Decimal(const TQXIBBlockVar& AVar, int ADefaultPrecision) {
  return u"DECIMAL(" + IntToStr(AVar.Prec != 0 ? AVar.Prec : ADefaultPrecision) + u"," + IntToStr(-AVar.Scale) + u")";
}

// A text type with its length in characters: bytes for a single-byte set, a third of them
// (rounded up) for a UTF-8 set.
String Text(const char16_t* AType, const TQXIBBlockVar& AVar) {
  if (AVar.CharSet.empty()) return AType + (u"(" + IntToStr(AVar.Len) + u")");
  const bool singleByte = SameText(AVar.CharSet, u"OCTETS") || SameText(AVar.CharSet, u"NONE");
  const int chars = singleByte ? AVar.Len : (AVar.Len + 2) / 3;
  return AType + (u"(" + IntToStr(chars) + u") CHARACTER SET " + AVar.CharSet);
}

void AppendVarList(String& AText, char16_t ALetter, const std::vector<TQXIBBlockVar>& AVars, int ARows, bool AInput) {
  for (int row = 0; row < ARows; ++row) {
    for (size_t i = 0; i < AVars.size(); ++i) {
      if (row > 0 || i > 0) AText += u',';
      AText += ALetter;
      AText += IntToStr(row) + u"_" + IntToStr(static_cast<int>(i)) + u" " + QXIBBlockDeclaredType(AVars[i]);
      if (AInput) AText += u"=?";
    }
    AText += u'\n';
  }
}

}  // namespace

String QXIBBlockDeclaredType(const TQXIBBlockVar& AVar) {
  switch (AVar.SQLType) {
    case SQL_VARYING: return Text(u"VARCHAR", AVar);
    case SQL_TEXT: return Text(u"CHAR", AVar);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return u"DOUBLE PRECISION";
    case SQL_FLOAT: return u"FLOAT";
    case SQL_LONG: return AVar.Scale != 0 ? Decimal(AVar, 9) : u"INTEGER";
    case SQL_SHORT: return AVar.Scale != 0 ? Decimal(AVar, 4) : u"SMALLINT";
    case SQL_INT64: return AVar.Scale != 0 ? Decimal(AVar, 18) : u"BIGINT";
    case SQL_TIMESTAMP: return u"TIMESTAMP";
    case SQL_BLOB: return u"BLOB";
    case SQL_TYPE_TIME: return u"TIME";
    case SQL_TYPE_DATE: return u"DATE";
    case CSqlBooleanFB: return u"BOOLEAN";
    case CSqlNull: return u"CHAR(1)";
    default: QXAssertionFailed("a type an EXECUTE BLOCK can declare", __FILE__, __LINE__);
  }
}

String QXIBBlockRowSQL(const String& ASQL, int ARow, bool& AInLineComment) {
  String result;
  result.reserve(ASQL.size() + 64);
  const String prefix = u":I" + IntToStr(ARow) + u"_";
  int marker = 0;
  char16_t quote = 0;
  bool block = false, line = false;
  for (size_t i = 0; i < ASQL.size(); ++i) {
    const char16_t c = ASQL[i];
    const char16_t next = i + 1 < ASQL.size() ? ASQL[i + 1] : u'\0';
    if (quote) {
      // A doubled quote stays inside the text: it closes and opens again.
      if (c == quote) quote = 0;
    } else if (block) {
      if (c == u'*' && next == u'/') {
        block = false;
        result += u"*/";
        ++i;
        continue;
      }
    } else if (line) {
      if (c == u'\n' || c == u'\r') line = false;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'/' && next == u'*') {
      block = true;
      result += u"/*";
      ++i;
      continue;
    } else if (c == u'-' && next == u'-') {
      line = true;
    } else if (c == u'?') {
      result += prefix + IntToStr(marker++);
      continue;
    }
    result += c;
  }
  AInLineComment = line;
  return result;
}

String QXIBExecuteBlockText(const String& ASQL, const std::vector<TQXIBBlockVar>& AInputs,
                            const std::vector<TQXIBBlockVar>& AOutputs, int ARows, bool AProcedure) {
  String text;
  text.reserve(16384);
  text += u"EXECUTE BLOCK(";
  AppendVarList(text, u'I', AInputs, ARows, true);
  text += u")\n";
  if (!AOutputs.empty()) {
    text += u"RETURNS (";
    AppendVarList(text, u'O', AOutputs, ARows, false);
    text += u")\n";
  }
  text += u"AS\nBEGIN\n";
  for (int row = 0; row < ARows; ++row) {
    bool inLineComment = false;
    text += QXIBBlockRowSQL(ASQL, row, inLineComment);
    // A line comment at the end would take in what follows on its line.
    if (inLineComment) text += u'\n';
    if (!AOutputs.empty()) {
      text += AProcedure ? u" RETURNING_VALUES " : u" INTO ";
      for (size_t i = 0; i < AOutputs.size(); ++i) {
        if (i > 0) text += u',';
        text += u":O" + IntToStr(row) + u"_" + IntToStr(static_cast<int>(i));
      }
    }
    text += u";\n";
  }
  // A block with outputs is a selectable one: its outputs come back as the one row it suspends.
  if (!AOutputs.empty()) text += u"SUSPEND;\n";
  text += u"END";
  text.shrink_to_fit();
  return text;
}

int QXIBBlockRowsEstimate(int AMaxBatchSize, int ASQLLength, int AInCount, int AOutCount, TQXPhysCommandKind AKind) {
  int perRow = ASQLLength + CEstimatePerVar * AInCount + CEstimatePerVar * AOutCount + 4;
  if (AKind == CK::skMerge)
    perRow *= 5;
  else if (AKind == CK::skUpdate)
    perRow *= 3;
  return std::min({AMaxBatchSize, CEstimateLimit / std::max(perRow, 1), CMaxBlockRows});
}

// =============================================================================================
// The command's array path

int TQXPhysIBCommand::BlockRows() {
  TIBLib* lib = GetIBConnection()->GetLib();
  if (lib->GetBrand() != TQXPhysIBBrand::ibFirebird || lib->GetVersion() < CFirebird20) return 1;
  // Statements run unprepared and statements without inputs take no batch size.
  if (IsImmediate() || FInParCount == 0 || FStmt->GetInVars()->GetVarCount() == 0) return 1;
  const int outCount = static_cast<int>(FParInfos.size()) - FInParCount;
  return QXIBBlockRowsEstimate(FStmt->GetMaximumBatchSize(), static_cast<int>(FDbCommandText.size()), FInParCount,
                               outCount, FCommandKind);
}

std::vector<TQXIBBlockVar> TQXPhysIBCommand::BlockVars(TIBVariables* AVars) {
  TIBLib* lib = GetIBConnection()->GetLib();
  std::vector<TQXIBBlockVar> result;
  for (int i = 0; i < AVars->GetVarCount(); ++i) {
    TIBVariable* var = AVars->GetItems(i);
    TQXIBBlockVar v;
    v.SQLType = var->GetSQLDataType();
    v.Len = var->Getsqllen();
    v.Scale = var->Getsqlscale();
    v.Prec = var->Getsqlprecision();
    if (v.SQLType == SQL_VARYING || v.SQLType == SQL_TEXT) {
      // Bytes declared without their set would be read as text of the database's set, and so
      // would the single-byte text a variable of another type takes for the server to convert
      // (a date as text): the block's variable must keep the set its value is written in.
      const int cs = var->GetCharSet();
      v.CharSet = cs == CCharSetOctets ? String(u"OCTETS")
                  : cs == CCharSetNone ? String(u"NONE")
                                       : lib->GetUTF8CSName(cs);
    }
    result.push_back(std::move(v));
  }
  return result;
}

String TQXPhysIBCommand::FitBlockText(int& AGroup) {
  const std::vector<TQXIBBlockVar> inputs = BlockVars(FStmt->GetInVars());
  const std::vector<TQXIBBlockVar> outputs =
      static_cast<int>(FParInfos.size()) > FInParCount ? BlockVars(FStmt->GetOutVars()) : std::vector<TQXIBBlockVar>();
  const bool procedure = FCommandKind == CK::skStoredProcNoCrs ||
                         (FCommandKind == CK::skExecute && FStmt->Getsql_stmt_type() == CStmtExecProcedure);
  TQXEncoder* encoder = GetIBConnection()->GetIBDatabase()->GetEncoder();
  while (AGroup > 1) {
    String text = QXIBExecuteBlockText(FDbCommandText, inputs, outputs, AGroup, procedure);
    const size_t bytes = encoder->Encode(text).size();
    if (bytes <= static_cast<size_t>(C_QX_IBBlockTextLimit)) return text;
    // Rows in proportion to the room, and at least one fewer.
    const int fitting = static_cast<int>(static_cast<int64_t>(AGroup) * C_QX_IBBlockTextLimit / static_cast<int64_t>(bytes));
    AGroup = std::min(AGroup - 1, fitting);
  }
  return String();
}

void TQXPhysIBCommand::ExecuteBlocks(int ATimes, int AOffset, int ARows, int& ACount) {
  TIBStatement block(GetIBConnection()->GetIBDatabase(), FStmt->GetTransaction(), this);
  block.SetStrsTrim(FStmt->GetStrsTrim());
  block.SetStrsEmpty2Null(FStmt->GetStrsEmpty2Null());
  block.SetDialect(FStmt->GetDialect());
  const bool outputs = static_cast<int>(FParInfos.size()) > FInParCount;
  int prepared = 0;  // the group size the block is prepared for
  int row = AOffset;
  while (row < ATimes) {
    int group = std::min(ARows, ATimes - row);
    if (group != prepared) {
      const int asked = group;
      const String text = FitBlockText(group);
      // The full size did not fit: the later groups take the size that did.
      if (group < asked) ARows = group;
      if (text.empty()) {
        // Not even two rows fit in one block: the rest runs row by row.
        for (; row < ATimes; ++row) ExecuteOneRow(row, AOffset, ACount);
        return;
      }
      if (prepared != 0) block.Unprepare();
      prepared = 0;
      block.Prepare(text);
      if (outputs) block.DescribeSelect();
      block.DescribeBind();
      TIBVariables* ins = block.GetInVars();
      for (int i = 0; i < ins->GetVarCount(); ++i) {
        TIBVariable* var = ins->GetItems(i);
        if (!var->GetIsNullable()) var->Setsqltype(var->Getsqltype() | 1);
      }
      prepared = group;
    }
    for (int r = 0; r < group; ++r) SetParamValues(row + r + 1, row + r, block.GetInVars(), r);
    // Fails as a whole: the rows of earlier groups stay executed and counted.
    block.Execute();
    if (outputs)
      for (int r = 0; r < group; ++r) GetParamValues(row + r, block.GetOutVars(), r);
    ACount += group;
    row += group;
    block.Close();
  }
}

}  // namespace Quonix
