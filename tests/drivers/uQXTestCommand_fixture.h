// What the driver tests do with commands, whatever the driver: a command of a connection with a
// text, a statement run once, the rows of a result set in a new local table defined from it, and
// a table of values that round-trip through a column of each type.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXDatSManager.h"
#include "uQXPhysIntf.h"
#include "uQXStanError.h"
#include "uQXStanParam.h"

namespace QuonixTest {

// A new command of AConn with the text ASQL (none when ASQL is empty).
inline Quonix::IPtr<Quonix::IQXPhysCommand> QXCommand(Quonix::IQXPhysConnection* AConn, const Quonix::String& ASQL) {
  Quonix::IPtr<Quonix::IQXPhysCommand> cmd;
  AConn->CreateCommand(cmd);
  if (!ASQL.empty()) cmd->SetCommandText(ASQL);
  return cmd;
}

// The rows a metadata command of AConn gives for AKind (of the object AObject in ABase, by
// AWildcard; tables and views of the user's own) in ATable, defined from it; none when the
// command opens nothing.
inline void QXFetchMetaInfo(Quonix::IQXPhysConnection* AConn, Quonix::TQXPhysMetaInfoKind AKind,
                            const Quonix::String& ABase, const Quonix::String& AObject,
                            const Quonix::String& AWildcard, Quonix::TQXDatSTable* ATable) {
  using namespace Quonix;
  IPtr<IQXPhysMetaInfoCommand> cmd;
  AConn->CreateMetaInfoCommand(cmd);
  cmd->SetMetaInfoKind(AKind);
  cmd->SetBaseObjectName(ABase);
  cmd->SetCommandText(AObject);
  cmd->SetWildcard(AWildcard);
  cmd->SetObjectScopes({TQXPhysObjectScope::osMy});
  cmd->SetTableKinds({TQXPhysTableKind::tkTable, TQXPhysTableKind::tkView});
  cmd->Define(ATable, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  if (cmd->GetState() == TQXPhysCommandState::csOpen) cmd->Fetch(ATable, true, true);
  cmd->Close();
}

// Runs ASQL once through a command of AConn and answers the rows it affected.
inline int QXRun(Quonix::IQXPhysConnection* AConn, const Quonix::String& ASQL) {
  Quonix::IPtr<Quonix::IQXPhysCommand> cmd = QXCommand(AConn, ASQL);
  cmd->Execute(1, 0, true);
  return cmd->GetRowsAffected();
}

// The rows of ACmd's current result set in a new table defined from it.
inline std::unique_ptr<Quonix::TQXDatSTable> QXFetch(Quonix::IQXPhysCommand* ACmd) {
  auto table = std::make_unique<Quonix::TQXDatSTable>();
  ACmd->Define(table.get(), Quonix::TQXPhysMetaInfoMergeMode::mmReset);
  ACmd->Open(true);
  ACmd->Fetch(table.get(), true, true);
  return table;
}

// An array execution's error handler: the rows that reached it, each answered by Answer.
class TQXTestRowErrorHandler : public Quonix::TInterfacedObject, public Quonix::IQXStanErrorHandler {
  QX_CLASS(TQXTestRowErrorHandler, Quonix::TInterfacedObject)
  QX_INTERFACES(Quonix::TInterfacedObject, Quonix::IQXStanErrorHandler)
 public:
  std::function<Quonix::TQXErrorAction(int ARow)> Answer;
  std::vector<int> Rows;
  void HandleException(Quonix::IQXStanObject*, std::unique_ptr<Quonix::Exception>& AException) override {
    auto* e = dynamic_cast<Quonix::EQXDBArrayExecuteError*>(AException.get());
    if (!e) return;
    Rows.push_back(e->GetOffset());
    e->SetAction(Answer(e->GetOffset()));
  }
};

// What the raw client reads back of a round-trip value: a text (bytes may hold zeros), or NULL
// (nullptr).
struct TQXTestRaw {
  TQXTestRaw(const char* AText) : Null(AText == nullptr), Text(AText ? AText : "") {}
  TQXTestRaw(std::string AText) : Null(false), Text(std::move(AText)) {}
  bool Null;
  std::string Text;
};

// One value of a round-trip table: written to a column of the SQL type Column as a parameter of
// the field type Type, then read back by the raw client as Raw and by the driver as the value
// Value.
struct TQXTestRoundTrip {
  const char* Name;
  const char16_t* Column;
  Quonix::TFieldType Type;
  Quonix::Variant Value;
  TQXTestRaw Raw;
};

// The bytes of a binary value, whether it came as a byte array or as a byte string.
inline Quonix::TBytes QXTestBytesOf(const Quonix::Variant& AValue) {
  if (Quonix::VarIsArray(AValue)) return Quonix::VarArrayToBytes(AValue);
  const Quonix::AnsiString text = AValue.AsAnsiString();
  return Quonix::TBytes(text.begin(), text.end());
}

// A value for a failure's text: bytes as hex pairs, others as text with their variant type.
inline std::string QXTestShown(const Quonix::Variant& AValue) {
  using namespace Quonix;
  if (!VarIsArray(AValue)) return Utf8Encode(VarToStr(AValue)) + " (type " + std::to_string(VarType(AValue)) + ")";
  std::string text;
  for (uint8_t b : QXTestBytesOf(AValue)) text += "0123456789ABCDEF"[b >> 4], text += "0123456789ABCDEF"[b & 15];
  return text;
}

// Writes every case of ACases into the table rt (made by ACreate from the case's column type,
// with an int column "id" before it) through commands of AConn: row 1 the value and row 2 NULL
// by single executions, rows 3 to 5 the value, NULL and the value by one array execution. Then
// checks each row through the raw client and through the driver: the driver's value equals the
// case's (bytes by their bytes, a double to the last bit), NULL where NULL was written.
// ARaw is how the raw client reads a row back, either of:
// - std::optional<std::string> ARaw(int AId): the raw client's text of x at that id (nullopt for
//   NULL), which must equal the case's Raw;
// - bool ARaw(int AId, const char* ARaw): whether the server, asked by the raw client, finds x
//   at that id equal to ARaw (a condition on x; nullptr: x is NULL).
// The SQL of the insert uses the markers :id and :x.
template <class C, class R>
void QXTestRoundTrips(Quonix::IQXPhysConnection* AConn, const std::vector<TQXTestRoundTrip>& ACases, C ACreate,
                      R ARaw) {
  using namespace Quonix;
  constexpr int CRows = 5;
  for (const TQXTestRoundTrip& c : ACases) {
    SCOPED_TRACE(c.Name);
    ACreate(c.Column);
    {
      IPtr<IQXPhysCommand> one = QXCommand(AConn, u"INSERT INTO rt VALUES (:id, :x)");
      for (int id : {1, 2}) {
        auto* x = one->GetParams()->ParamByName(u"X");
        one->GetParams()->ParamByName(u"ID")->SetDataType(TFieldType::ftInteger);
        one->GetParams()->ParamByName(u"ID")->SetAsInteger(id);
        x->SetDataType(c.Type);
        if (id == 1)
          x->SetAsVariant(c.Value);
        else
          x->Clear(-1);
        one->Execute(1, 0, true);
      }
      IPtr<IQXPhysCommand> array = QXCommand(AConn, u"INSERT INTO rt VALUES (:id, :x)");
      TQXParams* params = array->GetParams();
      params->SetArraySize(3);
      params->ParamByName(u"ID")->SetDataType(TFieldType::ftInteger);
      params->ParamByName(u"X")->SetDataType(c.Type);
      for (int i = 0; i < 3; ++i) {
        params->ParamByName(u"ID")->SetAsIntegers(i, i + 3);
        if (i == 1)
          params->ParamByName(u"X")->Clear(i);
        else
          params->ParamByName(u"X")->SetAsVariants(i, c.Value);
      }
      array->Execute(3, 0, true);
    }
    // Rows of an even id hold NULL.
    auto isNull = [&](int AId) { return AId % 2 == 0 || c.Raw.Null; };
    for (int id = 1; id <= CRows; ++id) {
      SCOPED_TRACE("raw, row " + std::to_string(id));
      if constexpr (std::is_invocable_v<R, int, const char*>) {
        EXPECT_TRUE(ARaw(id, isNull(id) ? nullptr : c.Raw.Text.c_str()));
      } else {
        const std::optional<std::string> raw = ARaw(id);
        if (!isNull(id))
          EXPECT_EQ(raw.value_or("NULL"), c.Raw.Text);
        else
          EXPECT_FALSE(raw.has_value()) << raw.value_or("");
      }
    }
    std::unique_ptr<TQXDatSTable> table = QXFetch(QXCommand(AConn, u"SELECT x FROM rt ORDER BY id").Get());
    ASSERT_EQ(table->GetRows()->GetCount(), CRows);
    for (int id = 1; id <= CRows; ++id) {
      SCOPED_TRACE("driver, row " + std::to_string(id));
      const Variant back = table->GetRows()->GetItemsI(id - 1)->GetData(0);
      if (isNull(id)) {
        EXPECT_TRUE(VarIsNull(back)) << QXTestShown(back);
        continue;
      }
      const bool same = VarIsArray(back) || VarIsArray(c.Value) ? QXTestBytesOf(back) == QXTestBytesOf(c.Value)
                        : VarType(c.Value) == varDouble
                            ? VarType(back) == varDouble && back.AsDouble() == c.Value.AsDouble()
                            : back == c.Value;
      EXPECT_TRUE(same) << QXTestShown(back) << " for " << QXTestShown(c.Value);
    }
  }
}

}  // namespace QuonixTest
