// What the drivers' end-to-end tests share: a parent table (ID, Name) and a child table (ID,
// ParentID, Label, Price) filled by one array insert each, the same local changes posted through
// a schema adapter, rows compared by their IDs, and a trace's statements checked in order.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "uQXDAptIntf.h"
#include "uQXDatSManager.h"
#include "uQXStanParam.h"
#include "uQXTestCommand_fixture.h"

namespace QuonixTest {

// A table adapter of ASchema over ATable, whose rows (by ID) it fetches through AConn.
inline IPtr<Quonix::IQXDAptTableAdapter> QXFamilyAdapter(Quonix::IQXDAptSchemaAdapter* ASchema,
                                                         Quonix::IQXPhysConnection* AConn, const Quonix::String& ATable) {
  IPtr<Quonix::IQXDAptTableAdapter> adapter = ASchema->GetTableAdapters()->Add(ATable, ATable, ATable);
  adapter->SetSelectCommand(QXCommand(AConn, u"SELECT * FROM " + ATable + u" ORDER BY ID").Get());
  adapter->Define();
  adapter->Fetch(true, true);
  return adapter;
}

// Every row of a table by its first column: the values of its other columns joined by "|".
inline std::map<int64_t, std::string> QXRowsByID(Quonix::TQXDatSTable* ATable) {
  using namespace Quonix;
  std::map<int64_t, std::string> rows;
  for (int r = 0; r < ATable->GetRows()->GetCount(); ++r) {
    TQXDatSRow* row = ATable->GetRows()->GetItemsI(r);
    if (row->GetRowState() == TQXDatSRowState::rsDeleted) continue;
    std::string text;
    for (int c = 1; c < ATable->GetColumns()->GetCount(); ++c) {
      const Variant v = row->GetData(c);
      text += (VarIsNull(v) ? std::string("<null>") : Utf8Encode(VarToStr(v))) + "|";
    }
    rows[row->GetData(0).AsInt64()] = text;
  }
  return rows;
}

inline Quonix::TQXDatSRow* QXRowWithID(Quonix::TQXDatSTable* ATable, int64_t AID) {
  for (int r = 0; r < ATable->GetRows()->GetCount(); ++r)
    if (ATable->GetRows()->GetItemsI(r)->GetData(0).AsInt64() == AID) return ATable->GetRows()->GetItemsI(r);
  return nullptr;
}

// AParents parents and AChildren children, the child i + 1 of parent i % AParents + 1, by one
// array execution per table.
inline void QXFillFamily(Quonix::IQXPhysConnection* AConn, const Quonix::String& AParent,
                         const Quonix::String& AChild, int AParents, int AChildren) {
  using namespace Quonix;
  IPtr<IQXPhysCommand> parents = QXCommand(AConn, u"INSERT INTO " + AParent + u" (ID, Name) VALUES (:ID, :Name)");
  parents->GetParams()->SetArraySize(AParents);
  for (int i = 0; i < AParents; ++i) {
    parents->GetParams()->ParamByName(u"ID")->SetAsIntegers(i, i + 1);
    parents->GetParams()->ParamByName(u"Name")->SetAsStrings(i, u"parent " + IntToStr(i + 1));
  }
  parents->Execute(AParents, 0, true);
  IPtr<IQXPhysCommand> children = QXCommand(
      AConn, u"INSERT INTO " + AChild + u" (ID, ParentID, Label, Price) VALUES (:ID, :ParentID, :Label, :Price)");
  TQXParams* p = children->GetParams();
  p->SetArraySize(AChildren);
  for (int i = 0; i < AChildren; ++i) {
    p->ParamByName(u"ID")->SetAsIntegers(i, i + 1);
    p->ParamByName(u"ParentID")->SetAsIntegers(i, i % AParents + 1);
    p->ParamByName(u"Label")->SetAsStrings(i, u"child " + IntToStr(i + 1));
    p->ParamByName(u"Price")->SetAsFloats(i, i * 0.5 + 0.25);
  }
  children->Execute(AChildren, 0, true);
}

// The tables as QXFillFamily filled them (AParentCount and AChildCount rows), changed locally:
// parent 2 renamed, child 3 moved to parent 1 and repriced with its label cleared, child 10
// deleted, child 1000 (or the engine's next, where it numbers the key) of the last parent added;
// then posted by ASchema and accepted.
inline void QXChangeAndPostFamily(Quonix::IQXDAptSchemaAdapter* ASchema, Quonix::TQXDatSTable* AParents,
                                  Quonix::TQXDatSTable* AChildren, int AParentCount, int AChildCount) {
  using namespace Quonix;
  ASSERT_EQ(AParents->GetRows()->GetCount(), AParentCount);
  ASSERT_EQ(AChildren->GetRows()->GetCount(), AChildCount);
  EXPECT_EQ(Utf8Encode(VarToStr(QXRowWithID(AChildren, 7)->GetData(u"Label"))), "child 7");
  TQXDatSRow* renamed = QXRowWithID(AParents, 2);
  renamed->BeginEdit();
  renamed->SetData(AParents->GetColumns()->ColumnByName(u"Name"), Variant(String(u"renamed")));
  renamed->EndEdit();
  TQXDatSRow* moved = QXRowWithID(AChildren, 3);
  moved->BeginEdit();
  moved->SetData(AChildren->GetColumns()->ColumnByName(u"ParentID"), Variant(int32_t{1}));
  moved->SetData(AChildren->GetColumns()->ColumnByName(u"Price"), Variant(99.5));
  moved->SetData(AChildren->GetColumns()->ColumnByName(u"Label"), Variant::Null());
  moved->EndEdit();
  QXRowWithID(AChildren, 10)->Delete();
  TQXDatSRow* added = AChildren->NewRow(true);
  // A key the engine numbers is left to it.
  TQXDatSColumn* id = AChildren->GetColumns()->ColumnByName(u"ID");
  if (!id->GetAttributes().Contains(TQXDataAttribute::caAutoInc)) added->SetData(id, Variant(int32_t{1000}));
  added->SetData(AChildren->GetColumns()->ColumnByName(u"ParentID"), Variant(int32_t{AParentCount}));
  added->SetData(AChildren->GetColumns()->ColumnByName(u"Label"), Variant(String(u"added")));
  AChildren->GetRows()->Add(added);

  EXPECT_EQ(ASchema->Update(-1), 0);
  TQXDatSUpdatesJournal* journal = ASchema->GetDatSManager()->GetUpdates();
  for (TQXDatSRow* r = journal->FirstChange(nullptr); r; r = journal->NextChange(r, nullptr))
    if (r->GetHasErrors()) ADD_FAILURE() << Utf8Encode(r->GetRowError()->GetMessage());
  std::vector<TQXDatSRow*> posted;
  for (TQXDatSRow* r = journal->FirstChange(nullptr); r; r = journal->NextChange(r, nullptr)) posted.push_back(r);
  for (TQXDatSRow* r : posted) r->AcceptChanges();
  EXPECT_FALSE(journal->HasChanges(nullptr));
}

// Each text of AOrder occurs in AText after the one before it.
inline void QXExpectInOrder(const std::string& AText, const std::vector<std::string>& AOrder) {
  size_t last = 0;
  for (const std::string& text : AOrder) {
    const size_t at = AText.find(text, last);
    ASSERT_NE(at, std::string::npos) << text;
    last = at;
  }
}

}  // namespace QuonixTest
