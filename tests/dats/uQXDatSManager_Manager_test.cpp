// The data-store manager: the shared journal and its switch, settings pushed to the tables,
// accepting and rejecting across tables, root tables, copies, reference counting, and whole
// trees through both storages at every stream version.
#include <gtest/gtest.h>

#include "uQXDatSManager_fixture.h"

using namespace QuonixTest;
using enum TQXDataType;
using enum TQXDatSHandleMode;
using enum TQXDatSRowState;
using enum TQXDatSRowVersion;

namespace {

// A table of Id (32-bit) and Name (wide text) added to the manager.
TQXDatSTable* AddTable(TQXDatSManager& AManager, const String& AName) {
  TQXDatSTable* table = AManager.GetTables()->Add(AName);
  table->GetColumns()->Add(u"Id", dtInt32);
  table->GetColumns()->Add(u"Name", dtWideString)->SetSize(20);
  return table;
}

TQXDatSRow* Fetch(TQXDatSTable* ATable, int AId) {
  TQXDatSLoadState state;
  ATable->BeginLoadData(state, lmFetching);
  TQXDatSRow* row = ATable->NewRow(false);
  row->SetData(0, Variant(AId));
  row->SetData(1, Variant(String(u"n") + IntToStr(AId)));
  ATable->GetRows()->Add(row);
  ATable->EndLoadData(state);
  return row;
}

// Changes in both tables, interleaved: A's 2 modified to 20, B's 12 deleted, A inserts 4, B's
// 11 modified to 110, A's 3 deleted. A's 1 and B's 13 stay unchanged; A's 1 carries an error.
void FillTwoTables(TQXDatSManager& AManager) {
  TQXDatSTable* a = AddTable(AManager, u"A");
  TQXDatSTable* b = AddTable(AManager, u"B");
  TQXDatSRow* a1 = Fetch(a, 1);
  TQXDatSRow* a2 = Fetch(a, 2);
  TQXDatSRow* a3 = Fetch(a, 3);
  TQXDatSRow* b11 = Fetch(b, 11);
  TQXDatSRow* b12 = Fetch(b, 12);
  Fetch(b, 13);
  Modify(a2, 20);
  b12->Delete();
  Insert(*a, 4);
  Modify(b11, 110);
  a3->Delete();
  const EQXException error(501, u"row failed");
  a1->SetRowError(&error);
}

// The journal as "table:Id" (current, else original) in change order.
std::vector<std::string> Journal(TQXDatSUpdatesJournal* AJournal, TQXDatSObject* AOwner = nullptr) {
  std::vector<std::string> entries;
  for (TQXDatSRow* row = AJournal->FirstChange(AOwner); row != nullptr; row = AJournal->NextChange(row, AOwner))
    entries.push_back(StringToUtf8(row->GetTable()->GetName()) + ":" +
                      std::to_string(row->GetData(0, row->HasVersion(rvCurrent) ? rvCurrent : rvOriginal).AsInteger()));
  return entries;
}

// Everything a row holds: states, error, change number, and every version column by column.
std::string Describe(TQXDatSRow* ARow) {
  std::string text = StringToUtf8(GetEnumName(ARow->GetRowState())) + "/" +
                     StringToUtf8(GetEnumName(ARow->GetRowPriorState())) + " #" + std::to_string(NumberOf(ARow));
  if (ARow->GetRowError() != nullptr) text += " error:" + StringToUtf8(ARow->GetRowError()->GetMessage());
  for (const TQXDatSRowVersion version : {rvOriginal, rvCurrent, rvProposed}) {
    text += " " + StringToUtf8(GetEnumName(version)) + "=";
    if (!ARow->HasVersion(version)) {
      text += "-";
      continue;
    }
    for (int i = 0; i < ARow->GetTable()->GetColumns()->GetCount(); ++i) {
      const Variant value = ARow->GetData(i, version);
      text += (value.IsNull() ? std::string("null") : StringToUtf8(value.AsString())) + ",";
    }
  }
  return text;
}

// Every table's rows, described, table by table.
std::vector<std::string> Picture(const TQXDatSManager& AManager) {
  std::vector<std::string> rows;
  for (int t = 0; t < AManager.GetTables()->GetCount(); ++t) {
    TQXDatSTable* table = AManager.GetTables()->GetItemsI(t);
    for (int i = 0; i < table->GetRows()->GetCount(); ++i)
      rows.push_back(StringToUtf8(table->GetName()) + " " + Describe(table->GetRows()->GetItemsI(i)));
  }
  return rows;
}

IPtr<IQXStanOptions> MakeOptions() {
  return IPtr<IQXStanOptions>{new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                      TQXUpdateOptions::StaticClass(),
                                                      TQXResourceOptions::StaticClass(), nullptr)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The shared journal

TEST(DatSManager, UpdatesRegistrySwitchesTheJournalInForce) {
  TQXDatSManager manager;
  manager.SetName(u"M");
  EXPECT_FALSE(manager.GetUpdatesRegistry());
  TQXDatSTable* a = AddTable(manager, u"A");
  EXPECT_TRUE(a->GetUpdatesRegistry()) << "a table of a manager without the shared journal keeps its own";
  manager.SetUpdatesRegistry(true);
  EXPECT_FALSE(a->GetUpdatesRegistry());
  TQXDatSTable* later = AddTable(manager, u"Later");
  EXPECT_FALSE(later->GetUpdatesRegistry()) << "a table added later follows";
  Modify(Fetch(a, 1), 10);
  Insert(*later, 2);
  EXPECT_EQ(Journal(manager.GetUpdates()), (std::vector<std::string>{"A:10", "Later:2"}));
  EXPECT_FALSE(a->GetUpdates()->HasChanges(nullptr));
  EXPECT_TRUE(manager.HasChanges({}));

  // Pending changes refuse the switch with nothing changed; the current value is no switch.
  const String message = MessageOf([&] { manager.SetUpdatesRegistry(false); });
  EXPECT_EQ(CodeOf([&] { manager.SetUpdatesRegistry(false); }), 29);
  EXPECT_NE(message.find(u"[M]"), String::npos) << StringToUtf8(message);
  EXPECT_TRUE(manager.GetUpdatesRegistry());
  EXPECT_FALSE(a->GetUpdatesRegistry());
  EXPECT_FALSE(later->GetUpdatesRegistry());
  manager.SetUpdatesRegistry(true);

  manager.AcceptChanges();
  EXPECT_FALSE(manager.HasChanges({rsInserted, rsDeleted, rsModified}));
  manager.SetUpdatesRegistry(false);
  EXPECT_TRUE(a->GetUpdatesRegistry());
  Modify(a->GetRows()->GetItemsI(0), 11);
  EXPECT_EQ(Journal(a->GetUpdates()), (std::vector<std::string>{"A:11"}));
  EXPECT_FALSE(manager.GetUpdates()->HasChanges(nullptr));
  EXPECT_TRUE(manager.HasChanges({rsModified}));
}

// A table bringing pending changes into a manager whose shared journal is in force: they move
// over in their order, so accepting or rejecting through the manager reaches them.
TEST(DatSManager, ATableJoiningHandsItsPendingChangesToTheSharedJournal) {
  TQXDatSManager manager;
  manager.SetUpdatesRegistry(true);
  auto table = std::make_unique<TQXDatSTable>(u"Own");
  table->GetColumns()->Add(u"Id", dtInt32);
  table->GetColumns()->Add(u"Name", dtWideString)->SetSize(20);
  TQXDatSRow* kept = Fetch(table.get(), 1);
  Insert(*table, 2);
  Modify(kept, 10);
  TQXDatSTable* joined = table.get();
  manager.GetTables()->Add(table.release());
  EXPECT_FALSE(joined->GetUpdates()->HasChanges(nullptr));
  EXPECT_EQ(Journal(manager.GetUpdates()), (std::vector<std::string>{"Own:2", "Own:10"}));
  manager.RejectChanges();
  EXPECT_EQ(Picture(manager).size(), 1u);
  EXPECT_EQ(kept->GetRowState(), rsUnchanged);
  EXPECT_EQ(kept->GetData(0).AsInteger(), 1);
}

// Both journal choices, the same changes: the manager accepts or rejects every table's changes.
TEST(DatSManager, AcceptAndRejectReachEveryTable) {
  for (const bool shared : {false, true}) {
    for (const bool accept : {false, true}) {
      SCOPED_TRACE(std::string(shared ? "shared" : "own") + (accept ? " accept" : " reject"));
      TQXDatSManager manager;
      manager.SetUpdatesRegistry(shared);
      FillTwoTables(manager);
      EXPECT_TRUE(manager.HasChanges({rsInserted, rsDeleted, rsModified}));
      EXPECT_TRUE(manager.GetHasErrors());
      if (shared) {
        EXPECT_EQ(Journal(manager.GetUpdates()), (std::vector<std::string>{"A:20", "B:12", "A:4", "B:110", "A:3"}));
      }
      accept ? manager.AcceptChanges() : manager.RejectChanges();
      EXPECT_FALSE(manager.HasChanges({rsInserted, rsDeleted, rsModified}));
      std::vector<std::string> ids;
      for (int t = 0; t < 2; ++t) {
        TQXDatSTable* table = manager.GetTables()->GetItemsI(t);
        EXPECT_FALSE(table->GetUpdates()->HasChanges(nullptr));
        for (int i = 0; i < table->GetRows()->GetCount(); ++i) {
          EXPECT_EQ(table->GetRows()->GetItemsI(i)->GetRowState(), rsUnchanged);
          ids.push_back(StringToUtf8(table->GetName()) + std::to_string(table->GetRows()->GetItemsI(i)->GetData(0).AsInteger()));
        }
      }
      EXPECT_EQ(ids, accept ? (std::vector<std::string>{"A1", "A20", "A4", "B110", "B13"})
                            : (std::vector<std::string>{"A1", "A2", "A3", "B11", "B12", "B13"}));
      EXPECT_FALSE(manager.GetUpdates()->HasChanges(nullptr));
    }
  }
}

// The shared journal rolls back latest first across tables: a row changed twice, in between a
// change of the other table, comes back to its first value only when both are undone.
TEST(DatSManager, RejectThroughTheSharedJournalGoesLatestFirst) {
  TQXDatSManager manager;
  manager.SetUpdatesRegistry(true);
  TQXDatSTable* a = AddTable(manager, u"A");
  TQXDatSTable* b = AddTable(manager, u"B");
  TQXDatSRow* a1 = Fetch(a, 1);
  TQXDatSRow* b1 = Fetch(b, 5);
  Modify(a1, 2);
  const uint32_t savePoint = manager.GetUpdates()->GetSavePoint();
  Modify(b1, 6);
  Insert(*a, 9);
  manager.GetUpdates()->SetSavePoint(savePoint);
  EXPECT_EQ(Journal(manager.GetUpdates()), (std::vector<std::string>{"A:2"}));
  EXPECT_EQ(b1->GetData(0).AsInteger(), 5);
  EXPECT_EQ(a->GetRows()->GetCount(), 1);
  manager.RejectChanges();
  EXPECT_EQ(a1->GetData(0).AsInteger(), 1);
  EXPECT_EQ(a1->GetRowState(), rsUnchanged);
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST(DatSManager, SettersPushToTheTablesOnlyOnChange) {
  struct Case {
    const char* Name;
    std::function<void(TQXDatSTable*)> Diverge;      // the table takes the value apart from the default
    std::function<void(TQXDatSManager&, bool)> Set;  // the manager's setter: the same value, or the default
    std::function<bool(TQXDatSTable*)> Holds;        // the table holds the value apart from the default
  };
  const Case cases[] = {
      {"CaseSensitive", [](TQXDatSTable* t) { t->SetCaseSensitive(false); },
       [](TQXDatSManager& m, bool change) { m.SetCaseSensitive(!change); },
       [](TQXDatSTable* t) { return !t->GetCaseSensitive(); }},
      {"Locale", [](TQXDatSTable* t) { t->SetLocale(0); },
       [](TQXDatSManager& m, bool change) { m.SetLocale(change ? 0 : LOCALE_USER_DEFAULT); },
       [](TQXDatSTable* t) { return t->GetLocale() == 0; }},
      {"Round2Scale", [](TQXDatSTable* t) { t->SetRound2Scale(true); },
       [](TQXDatSManager& m, bool change) { m.SetRound2Scale(change); },
       [](TQXDatSTable* t) { return t->GetRound2Scale(); }},
      {"StrsTrim2Len", [](TQXDatSTable* t) { t->SetStrsTrim2Len(true); },
       [](TQXDatSManager& m, bool change) { m.SetStrsTrim2Len(change); },
       [](TQXDatSTable* t) { return t->GetStrsTrim2Len(); }},
      {"CheckNotNull", [](TQXDatSTable* t) { t->SetCheckNotNull(false); },
       [](TQXDatSManager& m, bool change) { m.SetCheckNotNull(!change); },
       [](TQXDatSTable* t) { return !t->GetCheckNotNull(); }},
      {"CheckReadOnly", [](TQXDatSTable* t) { t->SetCheckReadOnly(false); },
       [](TQXDatSManager& m, bool change) { m.SetCheckReadOnly(!change); },
       [](TQXDatSTable* t) { return !t->GetCheckReadOnly(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TQXDatSManager manager;
    TQXDatSTable* a = AddTable(manager, u"A");
    TQXDatSTable* b = AddTable(manager, u"B");
    c.Diverge(a);
    c.Set(manager, false);
    EXPECT_TRUE(c.Holds(a)) << "the manager's current value is not pushed";
    EXPECT_FALSE(c.Holds(b));
    c.Set(manager, true);
    EXPECT_TRUE(c.Holds(a));
    EXPECT_TRUE(c.Holds(b));
    c.Set(manager, false);
    EXPECT_FALSE(c.Holds(a));
    EXPECT_FALSE(c.Holds(b));
  }
}

TEST(DatSManager, SetupPushesOptionsAndRefusesALayoutChangeUnderRowsWhole) {
  IPtr<IQXStanOptions> options = MakeOptions();
  options->GetFetchOptions()->SetRowsetSize(77);
  options->GetFormatOptions()->SetInlineDataSize(300);
  options->GetFormatOptions()->SetRound2Scale(true);
  options->GetFormatOptions()->SetSortLocale(LOCALE_USER_DEFAULT);
  options->GetUpdateOptions()->SetCheckRequired(false);

  TQXDatSManager manager;
  TQXDatSTable* a = AddTable(manager, u"A");
  TQXDatSTable* b = AddTable(manager, u"B");
  a->SetLocale(0);
  manager.Setup(options.Get());
  for (TQXDatSTable* t : {a, b}) {
    EXPECT_EQ(t->GetColumns()->GetInlineDataSize(), 300);
    EXPECT_EQ(t->GetMinimumCapacity(), options->GetFetchOptions()->GetActualRowsetSize());
    EXPECT_TRUE(t->GetRound2Scale());
    EXPECT_FALSE(t->GetCheckNotNull());
  }
  EXPECT_EQ(a->GetLocale(), 0u) << "a sort locale equal to the manager's is not pushed";

  // The second table holds a row: the first must not change either.
  options->GetFormatOptions()->SetInlineDataSize(200);
  options->GetFormatOptions()->SetStrsTrim2Len(true);
  Fetch(b, 1);
  EXPECT_EQ(CodeOf([&] { manager.Setup(options.Get()); }), 38);
  EXPECT_EQ(a->GetColumns()->GetInlineDataSize(), 300);
  EXPECT_FALSE(manager.GetStrsTrim2Len());
  EXPECT_FALSE(a->GetStrsTrim2Len());
  EXPECT_EQ(b->GetRows()->GetItemsI(0)->GetData(0).AsInteger(), 1);
}

// ---------------------------------------------------------------------------------------------
// Structure

TEST(DatSManager, RootTablesBySourceIdentifierThenPosition) {
  TQXDatSManager manager;
  EXPECT_TRUE(manager.GetRootTables().empty());
  TQXDatSTable* only = AddTable(manager, u"A");
  only->SetSourceID(2000);
  EXPECT_EQ(manager.GetRootTables(), (TQXDatSTableArray{only}));
  TQXDatSTable* b = AddTable(manager, u"B");
  TQXDatSTable* c = AddTable(manager, u"C");
  TQXDatSTable* d = AddTable(manager, u"D");
  only->SetSourceID(0);
  b->SetSourceID(5);
  d->SetSourceID(1001);  // after A (1000 + 0), before C (1000 + 2)
  EXPECT_EQ(manager.GetRootTables(), (TQXDatSTableArray{b, only, d, c}));
}

TEST(DatSManager, ResetClearLoadModesAndNotices) {
  TQXDatSManager manager;
  FillTwoTables(manager);
  TQXDatSLoadStates states;
  manager.BeginLoadData(states, lmHavyMove);
  ASSERT_EQ(states.size(), 2u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(manager.GetTables()->GetItemsI(i)->GetDataHandleMode(), lmHavyMove);
  manager.EndLoadData(states);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(manager.GetTables()->GetItemsI(i)->GetDataHandleMode(), lmStandard);
  manager.HandleNotification(TQXDatSNotifyParam{});

  manager.Clear();
  EXPECT_EQ(manager.GetTables()->GetCount(), 2);
  EXPECT_TRUE(Picture(manager).empty());
  EXPECT_FALSE(manager.HasChanges({rsInserted, rsDeleted, rsModified}));
  manager.Reset();
  EXPECT_EQ(manager.GetTables()->GetCount(), 0);
}

// Rows of a table that leaves the manager leave the shared journal with it; the other table's
// changes stay in order (the sanitizer builds see a row left behind in the journal).
TEST(DatSManager, TablesLeavingTakeTheirRowsOutOfTheSharedJournal) {
  TQXDatSManager manager;
  manager.SetUpdatesRegistry(true);
  FillTwoTables(manager);
  manager.GetTables()->Remove(manager.GetTables()->GetItemsI(0), false);
  EXPECT_EQ(Journal(manager.GetUpdates()), (std::vector<std::string>{"B:12", "B:110"}));
  delete manager.GetTables()->GetItemsI(0);
  EXPECT_FALSE(manager.GetUpdates()->HasChanges(nullptr));
  FillTwoTables(manager);
  manager.Reset();
  EXPECT_FALSE(manager.GetUpdates()->HasChanges(nullptr));
  EXPECT_EQ(manager.GetTables()->GetCount(), 0);
}

// A table extracted from one manager and added to another keeps its columns, rows, views and
// pending changes, which follow the journal in force; only its ties to the first manager go.
TEST(DatSManager, AnExtractedTableMovesWithItsDataAndChanges) {
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared journals" : "own journals");
    TQXDatSManager from, to;
    from.SetUpdatesRegistry(shared);
    to.SetUpdatesRegistry(shared);
    FillTwoTables(from);
    TQXDatSTable* a = from.GetTables()->TableByName(u"A");
    TQXDatSTable* b = from.GetTables()->TableByName(u"B");
    TQXDatSRelation* relation = from.GetRelations()->Add(u"R", u"Id", u"Id", b, a, false, false);
    TQXDatSForeignKeyConstraint* key = a->GetConstraints()->AddFK(u"FK", b, u"Id", u"Id");
    key->SetEnforce(false);  // A's rows have no parents in B: the key is here to be let go
    TQXDatSView* view = a->GetDefaultView();
    // The rows as Describe tells them, without the change numbers a journal gives out.
    const auto rows = [](TQXDatSTable* ATable) {
      std::vector<std::string> result;
      for (int i = 0; i < ATable->GetRows()->GetCount(); ++i) {
        std::string text = Describe(ATable->GetRows()->GetItemsI(i));
        const size_t number = text.find(" #");
        text.erase(number, text.find(' ', number + 2) - number);
        result.push_back(text);
      }
      return result;
    };
    const std::vector<std::string> before = rows(a);

    from.GetTables()->Extract(a);
    EXPECT_EQ(a->GetManager(), nullptr);
    EXPECT_EQ(relation->GetChildTable(), nullptr) << "the relation let go of it";
    EXPECT_EQ(Journal(from.GetUpdates()), shared ? (std::vector<std::string>{"B:12", "B:110"})
                                                 : std::vector<std::string>{});
    EXPECT_EQ(Journal(a->GetUpdates()), (std::vector<std::string>{"A:20", "A:4", "A:3"}));
    to.GetTables()->Add(a);
    EXPECT_EQ(Journal(shared ? to.GetUpdates() : a->GetUpdates()), (std::vector<std::string>{"A:20", "A:4", "A:3"}));
    EXPECT_EQ(rows(a), before) << "errors and versions as they were";
    EXPECT_EQ(a->GetDefaultView(), view);
    EXPECT_EQ(view->GetRows()->GetCount(), 3);
    EXPECT_FALSE(key->GetActualEnforce());
    to.RejectChanges();
    EXPECT_EQ(Journal(shared ? to.GetUpdates() : a->GetUpdates()), std::vector<std::string>{});
    EXPECT_EQ(a->GetRows()->GetCount(), 3) << "the insert rejected, the deletion and edit undone";

    // A plain removal still resets the table.
    to.GetTables()->Remove(a, true);
    EXPECT_EQ(a->GetColumns()->GetCount(), 0);
    delete a;
  }
}

// The relations stay in the manager a table is taken out of, as do the other tables' rows: a
// view of the moved table over them lets both go, so nothing reads them once that manager is
// freed; the view goes on over the table's own rows.
TEST(DatSManager, AnExtractedTablesViewsLetTheOldManagersRelationsGo) {
  auto from = std::make_unique<TQXDatSManager>();
  TQXDatSManager to;
  FillTwoTables(*from);
  TQXDatSTable* a = from->GetTables()->TableByName(u"A");
  TQXDatSTable* b = from->GetTables()->TableByName(u"B");
  TQXDatSRelation* relation = from->GetRelations()->Add(u"R", u"Id", u"Id", b, a, false, false);
  auto* kids = new TQXDatSView(a, u"Kids", TQXDatSViewCreator::vcUser);
  TQXDatSMechDetails* details = kids->GetMechanisms()->AddDetail(relation, b->GetRows()->GetItemsI(0));
  kids->SetActive(true);
  from->GetTables()->Extract(a);
  to.GetTables()->Add(a);
  from.reset();
  EXPECT_EQ(details->GetParentRelation(), nullptr);
  EXPECT_EQ(details->GetParentRow(), nullptr);
  EXPECT_NO_THROW(kids->Rebuild());
  EXPECT_EQ(a->GetDefaultView()->GetRows()->GetCount(), 3);
}

TEST(DatSManager, CopyHasEqualStructureAndEveryRow) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared journal" : "own journals");
    TQXDatSManager manager;
    manager.SetName(u"Source");
    manager.SetUpdatesRegistry(shared);
    FillTwoTables(manager);
    manager.SetLocale(0);
    const std::unique_ptr<TQXDatSManager> copy = manager.Copy();
    EXPECT_TRUE(copy->IsEqualTo(&manager));
    EXPECT_EQ(copy->GetName(), u"Source");
    EXPECT_EQ(copy->GetTables()->GetItemsI(0)->GetLocale(), 0u);
    ASSERT_EQ(Picture(*copy).size(), Picture(manager).size());
    // Imported rows register anew in their copy's journal: compare without change numbers.
    EXPECT_TRUE(copy->HasChanges({rsInserted, rsDeleted, rsModified}));
    for (int t = 0; t < 2; ++t) {
      TQXDatSTable* from = manager.GetTables()->GetItemsI(t);
      TQXDatSTable* into = copy->GetTables()->GetItemsI(t);
      EXPECT_NE(from, into);
      for (int i = 0; i < from->GetRows()->GetCount(); ++i) {
        std::string expected = Describe(from->GetRows()->GetItemsI(i));
        std::string actual = Describe(into->GetRows()->GetItemsI(i));
        expected.erase(expected.find(" #"), expected.find(' ', expected.find(" #") + 1) - expected.find(" #"));
        actual.erase(actual.find(" #"), actual.find(' ', actual.find(" #") + 1) - actual.find(" #"));
        EXPECT_EQ(actual, expected);
      }
    }
    copy->RejectChanges();
    EXPECT_TRUE(manager.HasChanges({rsInserted, rsDeleted, rsModified})) << "the copy shares no rows";
  }
}

// The last RemRef frees the manager with its tables and their changed rows (the sanitizer
// builds see a leak or a use after free otherwise); a manager whose shared journal holds
// changes is destroyed without a row touching the freed journal.
TEST(DatSManager, LastRemRefFreesTheManagerAndItsTree) {
  auto* manager = new TQXDatSManager();
  EXPECT_FALSE(manager->GetIsRefCounted());
  manager->RemRef();  // not counted: nothing
  manager->SetUpdatesRegistry(true);
  FillTwoTables(*manager);
  manager->CountRef(1);
  manager->AddRef();
  manager->CountRef(9);  // already counted: nothing
  EXPECT_EQ(manager->GetRefs(), 2);
  manager->RemRef();
  EXPECT_EQ(manager->GetRefs(), 1);
  manager->RemRef();
}

// ---------------------------------------------------------------------------------------------
// Persistence

class DatSManagerStore : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(DatSManagerStore, WholeTreeComesBackEqual) {
  const auto [xml, version] = GetParam();
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared journal" : "own journals");
    TQXDatSManager source;
    source.SetName(u"Tree");
    source.SetUpdatesRegistry(shared);
    source.SetCaseSensitive(false);
    FillTwoTables(source);
    source.SetLocale(0);
    source.SetCheckNotNull(false);
    MemStore m(xml, version);
    source.SaveToStorage(m.Open(TQXStorageMode::smWrite));
    m.Close();

    TQXDatSManager target;
    target.LoadFromStorage(m.Open(TQXStorageMode::smRead));
    EXPECT_TRUE(target.IsEqualTo(&source));
    EXPECT_EQ(target.GetName(), u"Tree");
    EXPECT_EQ(target.GetUpdatesRegistry(), shared);
    EXPECT_FALSE(target.GetCheckNotNull());
    EXPECT_EQ(Picture(target), Picture(source));
    TQXDatSUpdatesJournal* journal =
        shared ? target.GetUpdates() : target.GetTables()->GetItemsI(0)->GetUpdates();
    EXPECT_EQ(Journal(journal), Journal(shared ? source.GetUpdates() : source.GetTables()->GetItemsI(0)->GetUpdates()));
    target.RejectChanges();
    EXPECT_FALSE(target.HasChanges({rsInserted, rsDeleted, rsModified}));
    EXPECT_EQ(target.GetTables()->GetItemsI(1)->GetRows()->GetCount(), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(BothStoragesByVersion, DatSManagerStore,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Values(5, 6, 7, 8, 9)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "XML" : "Binary") + "V" +
                                  std::to_string(std::get<1>(info.param));
                         });

class DatSManagerJournalStore : public ::testing::TestWithParam<bool> {};

// Loaded into a manager that holds the same tables in the other order, the shared journal's
// entries still reach the rows of the tables they were stored for.
TEST_P(DatSManagerJournalStore, EntriesFollowTheirTablesAcrossAMergeByName) {
  TQXDatSManager source;
  source.SetUpdatesRegistry(true);
  FillTwoTables(source);
  MemStore m(GetParam());
  source.SaveToStorage(m.Open(TQXStorageMode::smWrite));
  m.Close();

  TQXDatSManager target;
  target.SetUpdatesRegistry(true);
  AddTable(target, u"B");
  AddTable(target, u"A");
  target.LoadFromStorage(m.Open(TQXStorageMode::smRead));
  ASSERT_EQ(target.GetTables()->GetCount(), 2);
  EXPECT_EQ(target.GetTables()->GetItemsI(0)->GetName(), u"B");
  EXPECT_EQ(Journal(target.GetUpdates()), Journal(source.GetUpdates()));
  for (TQXDatSRow* row = target.GetUpdates()->FirstChange(nullptr); row != nullptr;
       row = target.GetUpdates()->NextChange(row, nullptr))
    EXPECT_NE(row->GetRowState(), rsUnchanged);
}

// A shared journal written by hand over a stored manager of one table "A" with rows 1 and 2.
TEST_P(DatSManagerJournalStore, UnknownTablePositionsAreRefused) {
  struct Case {
    const char* Name;
    std::vector<int> TabIDs;  // one change per entry, row identifier 0
    int Code;
    size_t Registered;
  };
  const Case cases[] = {
      {"a known position", {0}, 0, 1},
      {"a position no table was stored at", {0, 1}, 711, 0},
      {"no position", {-1}, 711, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TQXDatSManager source;
    source.SetUpdatesRegistry(true);
    TQXDatSTable* a = AddTable(source, u"A");
    Fetch(a, 1);
    Fetch(a, 2);
    MemStore m(GetParam());
    // The structure and rows without the delta, which follows by hand.
    const TQXStoreItems items = m.Options.GetStoreItems();
    TQXStoreItems noDelta = items;
    noDelta.Exclude(TQXStoreItem::siDelta);
    m.Options.SetStoreItems(noDelta);
    TQXStorage* out = m.Open(TQXStorageMode::smWrite);
    out->WriteObjectBegin(source.StreamingName(out));
    source.InternalSaveToStorage(out);
    const String name = source.GetUpdates()->StreamingName(out);
    out->WriteObjectBegin(name);
    uint32_t number = 0;
    for (const int tabID : c.TabIDs) {
      out->WriteObjectBegin(u"Change");
      out->WriteInteger(u"TabID", tabID, -1);
      out->WriteLongWord(u"RowID", number, UINT32_MAX);
      out->WriteLongWord(u"ChangeNumber", number, UINT32_MAX);
      out->WriteObjectEnd(u"Change");
      ++number;
    }
    out->WriteObjectEnd(name);
    out->WriteObjectEnd(source.StreamingName(out));
    m.Close();
    m.Options.SetStoreItems(items);
    TQXDatSManager target;
    EXPECT_EQ(CodeOf([&] { target.LoadFromStorage(m.Open(TQXStorageMode::smRead)); }), c.Code);
    EXPECT_EQ(static_cast<size_t>(target.GetUpdates()->GetCount(nullptr)), c.Registered);
  }
}

INSTANTIATE_TEST_SUITE_P(BothStorages, DatSManagerJournalStore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "XML" : "Binary"; });
