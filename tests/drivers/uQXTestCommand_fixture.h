// What the driver tests do with commands, whatever the driver: a command of a connection with a
// text, a statement run once, the rows of a result set in a new local table defined from it, and
// a table of values that round-trip through a column of each type.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXDatSManager.h"
#include "uQXPhysIntf.h"

namespace QuonixTest {

// A new command of AConn with the text ASQL (none when ASQL is empty).
inline Quonix::IPtr<Quonix::IQXPhysCommand> QXCommand(Quonix::IQXPhysConnection* AConn, const Quonix::String& ASQL) {
  Quonix::IPtr<Quonix::IQXPhysCommand> cmd;
  AConn->CreateCommand(cmd);
  if (!ASQL.empty()) cmd->SetCommandText(ASQL);
  return cmd;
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

// One value of a round-trip table: written to a column of the SQL type Column as a parameter of
// the field type Type, then read back by the raw client as the text Raw (nullptr: NULL) and by
// the driver as the value Value (the text of the value read back equals Value's).
struct TQXTestRoundTrip {
  const char* Name;
  const char16_t* Column;
  Quonix::TFieldType Type;
  Quonix::Variant Value;
  const char* Raw;
};

// Writes every case of ACases into the table ATable (made by ACreate from the case's column type,
// with an int column "id" before it) through a command of AConn: once by a single execution and
// once by an array execution of all rows; then checks each row through ARaw (the raw client's
// text of "x" at that id, or nullopt for NULL) and through the driver. The SQL of the insert uses
// the markers :id and :x.
template <class C, class R>
void QXTestRoundTrips(Quonix::IQXPhysConnection* AConn, const std::vector<TQXTestRoundTrip>& ACases, C ACreate,
                      R ARaw) {
  using namespace Quonix;
  for (const TQXTestRoundTrip& c : ACases) {
    SCOPED_TRACE(c.Name);
    ACreate(c.Column);
    IPtr<IQXPhysCommand> one = QXCommand(AConn, u"INSERT INTO rt VALUES (:id, :x)");
    one->GetParams()->ParamByName(u"ID")->SetDataType(TFieldType::ftInteger);
    one->GetParams()->ParamByName(u"ID")->SetAsInteger(1);
    one->GetParams()->ParamByName(u"X")->SetDataType(c.Type);
    one->GetParams()->ParamByName(u"X")->SetAsVariant(c.Value);
    one->Execute(1, 0, true);
    IPtr<IQXPhysCommand> array = QXCommand(AConn, u"INSERT INTO rt VALUES (:id, :x)");
    TQXParams* params = array->GetParams();
    params->SetArraySize(3);
    params->ParamByName(u"ID")->SetDataType(TFieldType::ftInteger);
    params->ParamByName(u"X")->SetDataType(c.Type);
    for (int i = 0; i < 3; ++i) {
      params->ParamByName(u"ID")->SetAsIntegers(i, i + 2);
      params->ParamByName(u"X")->SetAsVariants(i, c.Value);
    }
    array->Execute(3, 0, true);
    for (int id = 1; id <= 4; ++id) {
      const std::optional<std::string> raw = ARaw(id);
      if (c.Raw)
        EXPECT_EQ(raw.value_or("NULL"), c.Raw) << "raw, row " << id;
      else
        EXPECT_FALSE(raw.has_value()) << "raw, row " << id << ": " << raw.value_or("");
    }
    std::unique_ptr<TQXDatSTable> table = QXFetch(QXCommand(AConn, u"SELECT x FROM rt ORDER BY id").Get());
    ASSERT_EQ(table->GetRows()->GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
      const Variant back = table->GetRows()->GetItemsI(i)->GetData(0);
      // A double to the last bit (its text may round); other values by value or by their text.
      const bool same = VarType(c.Value) == varDouble ? VarType(back) == varDouble && back.AsDouble() == c.Value.AsDouble()
                                                      : back == c.Value || VarToStr(back) == VarToStr(c.Value);
      EXPECT_TRUE(same) << "driver, row " << i + 1 << ": " << Utf8Encode(VarToStr(back));
      EXPECT_EQ(VarIsNull(back), VarIsNull(c.Value));
    }
  }
}

}  // namespace QuonixTest
