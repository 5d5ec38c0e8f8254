// What the SQL dialects' tests share: an input with the text it should give, the preprocessor's
// escape rendering and command parsing over one dialect, a dialect whose function renderings a test
// calls directly, the command kind of a list of leading words, and a fake-driver connection whose
// dialect a test makes, with one of the dialect's command generators over it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../../stan/uQXStanErrorCode_fixture.h"
#include "../uQXPhysTestDriver.h"
#include "RtlLocale.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"

namespace QuonixTest {

using namespace Quonix;

// Sets the calling thread's format settings for one test and puts the old ones back.
class TThreadSettings {
 public:
  explicit TThreadSettings(const TFormatSettings& ASettings) : FSaved(FormatSettings()) {
    SetThreadFormatSettings(ASettings);
  }
  ~TThreadSettings() { SetThreadFormatSettings(FSaved); }

 private:
  TFormatSettings FSaved;
};

// An input and the text it should give.
struct TTextCase {
  String Input;
  String Expected;
};

// Runs the preprocessor's escape rendering and command parsing over a text with the dialect Meta:
// the output, or "error <code>". The parameter markers it writes land in Params.
struct TDialectRender {
  explicit TDialectRender(IPtr<IQXPhysConnectionMetadata> AMeta) : Meta(std::move(AMeta)) {}

  String operator()(const String& AText) {
    Params.Clear();
    Prep.SetConnMetadata(Meta.Get());
    Prep.SetParams(&Params);
    Prep.SetSource(AText);
    Prep.SetInstrs({TQXPhysPreprocessorInstr::piExpandEscapes, TQXPhysPreprocessorInstr::piParseSQL,
                    TQXPhysPreprocessorInstr::piCreateParams, TQXPhysPreprocessorInstr::piExpandParams});
    const int code = ErrorCode([&] { Prep.Execute(); });
    return code ? u"error " + IntToStr(code) : Prep.GetDestination();
  }

  IPtr<IQXPhysConnectionMetadata> Meta;
  TQXPhysPreprocessor Prep;
  TQXParams Params;
};

// A dialect whose function rendering a test calls with any function id, also those (LIMIT, NONE)
// the preprocessor never hands on.
template <class TMeta>
class TExposedDialect : public TMeta {
 public:
  using TMeta::TMeta;
  using TMeta::InternalEscapeFunction;

  // The rendering of AFunc named AName over AArgs, or "error <code>".
  String Function(TQXPhysEscapeFunction AFunc, const String& AName, TQXStringArray AArgs) {
    TQXPhysEscapeData seq;
    seq.FKind = TQXPhysEscapeKind::eskFunction;
    seq.FFunc = AFunc;
    seq.FName = AName;
    seq.FArgs = std::move(AArgs);
    String result;
    const int code = ErrorCode([&] { result = InternalEscapeFunction(seq); });
    return code ? u"error " + IntToStr(code) : result;
  }
};

// The kind the dialect answers for the upper-case leading words of a comma list.
inline TQXPhysCommandKind KindOfWords(TQXPhysConnectionMetadata& AMeta, const String& AWords) {
  TStringList tokens;
  tokens.SetCommaText(AWords);
  return AMeta.GetSQLCommandKind(&tokens);
}

// A fake-driver connection whose dialect AMakeDialect makes, and a generator of class TGenerator
// over it, which writes one blank for a line break.
template <class TGenerator>
struct TDialectGen {
  using TMakeDialect = std::function<TQXPhysConnectionMetadata*(TQXPhysMetadataOwner*)>;

  explicit TDialectGen(TMakeDialect AMakeDialect, const String& ADef = u"DriverID=Test") {
    TestDriverScript().MakeDialect = std::move(AMakeDialect);
    Conn = MakeConnection(Scope, ADef);
    Gen = NewGen();
  }

  // A generator of its own over the connection, in the state a new command finds it.
  IPtr<TGenerator> NewGen() {
    IPtr<TGenerator> gen(new TGenerator(Conn.Get()));
    gen->SetGenOptions({});
    return gen;
  }

  // The text of AGenerate, or "error <code>".
  template <typename F>
  String operator()(F AGenerate) {
    String result;
    const int code = ErrorCode([&] { result = AGenerate(*Gen); });
    return code ? u"error " + IntToStr(code) : result;
  }

  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;
  IPtr<TGenerator> Gen;
};

// The posting statements of a small table ORDERS: ID (the key; an identity column with
// AIdentity), NAME and QTY, one row (1, 'a', 5) fetched, a generator of class TGenerator over the
// dialect AMakeDialect makes.
template <class TGenerator>
struct TDialectPosting {
  TDialectPosting(typename TDialectGen<TGenerator>::TMakeDialect AMakeDialect, bool AIdentity = false)
      : Gen(std::move(AMakeDialect)) {
    using enum TQXDataType;
    using enum TQXDataAttribute;
    using enum TQXDataOption;
    Orders = Manager.GetTables()->Add(u"ORDERS");
    Orders->SetSourceName(u"ORDERS");
    Orders->SetCheckNotNull(false);
    Orders->SetCheckReadOnly(false);
    auto add = [&](const char16_t* AName, TQXDataType AType, TQXDataAttributes AAttrs, TQXDataOptions AOpts) {
      TQXDatSColumn* col = Orders->GetColumns()->Add(AName, AType);
      col->SetSourceName(AName);
      col->SetAttributes(AAttrs);
      col->SetOptions(AOpts);
    };
    const TQXDataAttributes plain{caBase, caSearchable, caAllowNull};
    add(u"ID", dtInt32, AIdentity ? TQXDataAttributes{caBase, caSearchable, caAutoInc} : plain,
        {coInUpdate, coInWhere, coInKey});
    add(u"NAME", dtWideString, plain, {coAllowNull, coInUpdate, coInWhere});
    add(u"QTY", dtInt32, plain, {coAllowNull, coInUpdate, coInWhere});
    TQXDatSLoadState state;
    Orders->BeginLoadData(state, TQXDatSHandleMode::lmFetching);
    Row = Orders->NewRow(false);
    const Variant values[] = {1, u"a", 5};
    for (int i = 0; i < 3; ++i) Row->SetData(i, values[i]);
    Orders->GetRows()->Add(Row);
    Orders->EndLoadData(state);
    Gen.Gen->SetTable(Orders);
    Gen.Gen->SetRow(Row);
    Gen.Gen->SetParams(&Params);
    Gen.Gen->SetFillRowOptions({});
  }
  // A new order (2, 'b', 3) as the generator's row.
  void NewOrder() {
    TQXDatSRow* row = Orders->NewRow(false);
    const Variant values[] = {2, u"b", 3};
    for (int i = 0; i < 3; ++i) row->SetData(i, values[i]);
    Orders->GetRows()->Add(row);
    Gen.Gen->SetRow(row);
  }
  // Changes column AColumn of the fetched row.
  void Edit(int AColumn, const Variant& AValue) {
    Row->BeginEdit();
    Row->SetData(AColumn, AValue);
    Row->EndEdit();
  }
  TQXUpdateOptions* Update() { return Gen.Conn->GetOptions()->GetUpdateOptions(); }

  TDialectGen<TGenerator> Gen;
  TQXDatSManager Manager;
  TQXDatSTable* Orders;
  TQXDatSRow* Row;
  TQXParams Params;
};

// The columns AColumns ("*" all, "0-4" a range, "1,4" a list) of rows written with "|" between
// columns and ";" between rows; an "error: " text as it is.
inline String SelectColumns(const String& ARows, const String& AColumns) {
  if (AColumns == u"*" || ARows.starts_with(u"error: ")) return ARows;
  std::vector<int> wanted;
  if (size_t dash = AColumns.find(u'-'); dash != String::npos) {
    for (int i = StrToInt(AColumns.substr(0, dash)); i <= StrToInt(AColumns.substr(dash + 1)); ++i)
      wanted.push_back(i);
  } else {
    TStringList list;
    list.SetCommaText(AColumns);
    for (int i = 0; i < list.GetCount(); ++i) wanted.push_back(StrToInt(list.Get(i)));
  }
  TStringList rows, cells;
  rows.SetDelimiter(u';');
  rows.SetStrictDelimiter(true);
  rows.SetDelimitedText(ARows);
  cells.SetDelimiter(u'|');
  cells.SetStrictDelimiter(true);
  String result;
  for (int r = 0; r < rows.GetCount(); ++r) {
    cells.SetDelimitedText(rows.Get(r));
    if (r) result += u";";
    for (size_t i = 0; i < wanted.size(); ++i)
      result += (i ? u"|" : u"") + (wanted[i] < cells.GetCount() ? cells.Get(wanted[i]) : String(u"?"));
  }
  return result;
}

}  // namespace QuonixTest
