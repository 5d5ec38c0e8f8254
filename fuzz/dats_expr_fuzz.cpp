// Expression texts from outside (stored filters, calculated columns, user input) through the
// parser. The first byte chooses the parser options and the fixed column; the rest is the text
// (UTF-8). Allowed outcomes: a prepared expression that keeps the root rules, an error of the
// expression layer, or the conversion error of a number or date literal. A text that prepares as a
// plain value is then evaluated over one fixed row, so the functions meet hostile arguments (huge
// counts, empty texts, bad patterns): evaluation ends with a value or a coded library error.
#include <cstddef>
#include <cstdint>

#include "../tests/dats/uQXStanExpr_fixture.h"
#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXDatSManager.h"
#include "uQXStanExpr.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

const char16_t* const kFixedColumns[] = {u"", u"Qty", u"Born", u"Name", u"Active", u"Nope", u"Notes", u"Total"};

// One row of the kinds the functions read: integer, float, texts (one empty), a date, a Boolean
// and a null.
struct TFixedRow {
  TQXDatSTable Table{u"F"};
  IPtr<IQXStanExpressionDataSource> Source;
  TFixedRow() {
    using DT = TQXDataType;
    TQXDatSColumnList* c = Table.GetColumns();
    c->Add(u"Qty", DT::dtInt32);
    c->Add(u"Price", DT::dtDouble);
    c->Add(u"Name", DT::dtWideString)->SetSize(20);
    c->Add(u"Empty", DT::dtWideString)->SetSize(20);
    c->Add(u"Born", DT::dtDateTime);
    c->Add(u"Active", DT::dtBoolean);
    c->Add(u"Nothing", DT::dtInt32);
    TQXDatSRow* row = Table.NewRow();
    row->SetData(0, Variant(-7));
    row->SetData(1, Variant(2.5));
    row->SetData(2, Variant(u"Anna"));
    row->SetData(3, Variant(u""));
    row->SetData(4, Variant(TDateTime(45430.25)));
    row->SetData(5, Variant(true));
    Table.GetRows()->Add(row);
    Source = MakeIntf<TQXDatSTableExpressionDS, IQXStanExpressionDataSource>(&Table);
    Source->SetPosition(row);
  }
};

void EvaluateOverFixedRow(const String& AText) {
  static TFixedRow& fixed = *new TFixedRow;  // never freed: it outlives the library's shut-down
  IPtr<IQXStanExpressionParser> parser = MakeIntf<TQXExpressionParser, IQXStanExpressionParser>();
  try {
    IPtr<IQXStanExpressionEvaluator> eval =
        parser->Prepare(fixed.Source.Get(), AText, {}, {TQXParserOption::poDefaultExpr}, String());
    fixed.Source->SetPosition(fixed.Table.GetRows()->GetItemsI(0));
    eval->Evaluate();
  } catch (const EQXException&) {
  } catch (const EConvertError&) {  // a literal that does not convert, raised while preparing
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTestExprFunctions functions;
  if (size == 0) return 0;
  const TQXParserOptions options = TQXParserOptions::FromBits(data[0] & 0x0F);
  const String fixed = kFixedColumns[(data[0] >> 4) & 0x07];
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  IPtr<TTestExprDataSource> source(new TTestExprDataSource);
  source->Columns = TTestExprDataSource::Standard();
  IPtr<IQXStanExpressionParser> parser = MakeIntf<TQXExpressionParser, IQXStanExpressionParser>();
  try {
    IPtr<IQXStanExpressionEvaluator> eval = parser->Prepare(source.Get(), text, {}, options, fixed);
    const TQXExpressionNode* root = dynamic_cast<TQXExpression*>(eval.Get())->GetRoot();
    const bool aggregate = options.Contains(TQXParserOption::poAggregate);
    const bool defaultExpr = options.Contains(TQXParserOption::poDefaultExpr);
    if (!root || root->FDepth > TQXExpressionParser::CMaxDepth) __builtin_trap();
    if (!aggregate && !defaultExpr && root->FDataType != TQXDataType::dtBoolean) __builtin_trap();
    const TQXExpressionNode* value = root->FOperator == TQXExpressionOperator::canASSIGN ? root->FLeft : root;
    if (aggregate != (value->FScopeKind == TQXExpressionScopeKind::ckAgg)) __builtin_trap();
    if (DumpExprNode(root).empty()) __builtin_trap();
  } catch (const EQXException& e) {
    if (e.GetQXCode() < 100 || e.GetQXCode() > 117 || e.GetQXCode() == 115) __builtin_trap();
  } catch (const EConvertError&) {
  }
  EvaluateOverFixedRow(text);
  return 0;
}
