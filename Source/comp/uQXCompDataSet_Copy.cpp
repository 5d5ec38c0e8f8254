// TQXDataSet: copying another dataset's structure and rows (CopyDataSet, CopyRecord), batches
// for bulk changes (BeginBatch, EndBatch), and the host's provider-support operations.
#include <climits>

#include "uQXCompDataSet.h"
#include "uQXStanError.h"

namespace Quonix {

using enum TQXCopyDataSetOption;

namespace {

// Runs ACleanup exactly once, whether or not AStep throws, and passes the exception of AStep on.
// The last call stands outside the try block, so an exception from the cleanup itself does not
// start the cleanup again.
template <class F>
void Finally(F AStep, const std::function<void()>& ACleanup) {
  try {
    AStep();
  } catch (...) {
    ACleanup();
    throw;
  }
  ACleanup();
}

// Splits a list of names parted by semicolons. ExtractFieldName moves pos, which counts from 1,
// past each name: for "ID;Name" it yields "ID" and sets pos to 4, then "Name" and sets pos to 8,
// which ends the loop. Empty names are dropped, and an empty list gives an empty vector.
std::vector<String> FieldNames(const String& AList) {
  std::vector<String> names;
  int pos = 1;
  while (pos <= static_cast<int>(AList.size()))
    if (String name = ExtractFieldName(AList, pos); !name.empty()) names.push_back(std::move(name));
  return names;
}

// Picks the target types whose values CopyRecordBase copies by stream. A type left out here is
// copied as a large integer or a variant instead.
bool IsBlobType(TFieldType AType) {
  using enum TFieldType;
  switch (AType) {
    case ftBlob: case ftMemo: case ftFmtMemo: case ftDBaseOle: case ftOraBlob: case ftOraClob: case ftWideMemo:
      return true;
    default: return false;
  }
}

// An unsigned 64-bit field's values above the signed range go as variants, not large integers.
bool IsUnsigned(const TField* AField) {
  // The cast gives null for a field of another class, which therefore counts as signed.
  const auto* large = dynamic_cast<const TLargeintField*>(AField);
  return large && large->GetUnsigned();
}

}  // namespace

// =============================================================================================
// Copying records

void TQXDataSet::CopyRecord(TDataSet* ASource) { CopyRecordBase(ASource, false); }

// Copies the current row of ASource into the current row here, matching fields by name. The caller
// must have called Edit or Append before and must call Post after; CopyRows and PSUpdateRecord
// both do so.
void TQXDataSet::CopyRecordBase(TDataSet* ASource, bool AOnlyNewValues) {
  TFields* fields = ASource->GetFields();
  for (int i = 0; i < fields->GetCount(); ++i) {
    TField* source = fields->GetFields(i);
    TField* target = FindField(source->GetFieldName());
    // A source field with no counterpart here, or with one that cannot be written, is passed over
    // without an error. This is why CopyStructure lifts ReadOnly when rows are to follow.
    if (!target || target->GetReadOnly() || !target->GetCanModify()) continue;
    // An empty new value means that the field was not changed, so the target keeps what it has.
    // That differs from null, which is a value and clears the target below.
    if (AOnlyNewValues && source->GetNewValue().IsEmpty()) continue;
    if (source->GetIsNull()) {
      target->Clear();
    } else if (IsBlobType(target->GetDataType())) {
      std::unique_ptr<TStream> from = ASource->CreateBlobStream(source, TBlobStreamMode::bmRead);
      std::unique_ptr<TStream> to = CreateBlobStream(target, TBlobStreamMode::bmWrite);
      to->CopyFrom(from.get(), from->GetSize());
    } else if (target->GetDataType() == TFieldType::ftLargeint && !IsUnsigned(source) && !IsUnsigned(target)) {
      // Both sides must be signed for this path. If either is unsigned, the value goes through the
      // variant branch below.
      target->SetAsLargeInt(source->GetDataType() == TFieldType::ftLargeint ? source->GetAsLargeInt()
                                                                             : source->GetAsInteger());
    } else {
      target->SetAsVariant(source->GetAsVariant());
    }
  }
}

// =============================================================================================
// Copying datasets

void TQXDataSet::CopyDataSet(TDataSet* ASource, TQXCopyDataSetOptions AOptions) {
  // A null source, or the dataset itself, leaves everything as it is.
  if (!ASource || ASource == this) return;
  DisableControls();
  Finally(
      [&] {
        InWait([&] {
          // The structure comes first, because it closes and reopens this dataset with the
          // source's fields, and CopyRows needs it open with those fields.
          if (AOptions.Contains(coStructure)) CopyStructure(ASource, AOptions);
          if (AOptions.Contains(coAppend) || AOptions.Contains(coEdit) || AOptions.Contains(coRefresh))
            CopyRows(ASource, AOptions);
        });
      },
      [this] { EnableControls(); });
}

void TQXDataSet::CopyStructure(TDataSet* ASource, TQXCopyDataSetOptions AOptions) {
  // Null for a dataset of another class. Indexes, aggregates and dataset constraints can then not
  // be copied, though the reset options still work.
  auto* source = dynamic_cast<TQXDataSet*>(ASource);
  Disconnect();
  if (AOptions.Contains(coIndexesReset)) {
    SetIndexName(String());
    SetIndexFieldNames(String());
    GetIndexDefs()->Clear();
    GetIndexes()->Clear();
  }
  if (AOptions.Contains(coIndexesCopy) && source) {
    GetIndexDefs()->Assign(source->GetIndexDefs());
    GetIndexes()->Assign(source->GetIndexes());
    // Either the index name or the index field names are taken over, and the name wins if the
    // source has one.
    if (!source->GetIndexName().empty())
      SetIndexName(source->GetIndexName());
    else
      SetIndexFieldNames(source->GetIndexFieldNames());
    SetIndexesActive(source->GetIndexesActive());
  }
  if (AOptions.Contains(coAggregatesReset)) GetAggregates()->Clear();
  if (AOptions.Contains(coAggregatesCopy) && source) {
    GetAggregates()->Assign(source->GetAggregates());
    SetAggregatesActive(source->GetAggregatesActive());
  }
  if (AOptions.Contains(coConstraintsReset)) GetConstraints()->Clear();
  if (AOptions.Contains(coConstraintsCopy) && source) {
    GetConstraints()->Assign(source->GetConstraints());
    SetConstraintsEnabled(source->GetConstraintsEnabled());
  }
  GetFormatOptions()->SetMaxBcdPrecision(INT32_MAX);
  GetFormatOptions()->SetMaxBcdScale(INT32_MAX);
  // An open source brings its definitions up to date first; a closed one is used with the
  // definitions it holds.
  if (ASource->GetActive()) ASource->GetFieldDefs()->Update();
  TFieldDefs* defs = GetFieldDefs();
  defs->Assign(ASource->GetFieldDefs());
  // Calculated, lookup and other fields that are not data fields get a definition of their own, so
  // the copy has a column to store their values. The FindDef test keeps a name from being defined
  // twice.
  if (AOptions.Contains(coCalcFields)) {
    TFields* fields = ASource->GetFields();
    for (int i = 0; i < fields->GetCount(); ++i) {
      TField* field = fields->GetFields(i);
      if (field->GetFieldKind() != TFieldKind::fkData && !defs->FindDef(field->GetFieldName()))
        defs->Add(field->GetFieldName(), field->GetDataType(), field->GetSize());
    }
  }
  // Marks the definitions as current, so that a later update of the list does not rebuild it over
  // the assigned ones.
  defs->SetUpdated(true);
  // The fields are the default fields made at open; they take the source fields' settings then.
  Open();
  // True when CopyDataSet will call CopyRows after this method.
  const bool writable = AOptions.Contains(coAppend) || AOptions.Contains(coEdit) || AOptions.Contains(coRefresh);
  TFields* fields = GetFields();
  for (int i = 0; i < fields->GetCount(); ++i) {
    TField* field = fields->GetFields(i);
    TField* from = ASource->FindField(field->GetFieldName());
    if (!from) continue;
    field->SetAutoGenerateValue(from->GetAutoGenerateValue());
    field->SetEditMask(from->GetEditMask());
    field->SetOrigin(from->GetOrigin());
    field->SetProviderFlags(from->GetProviderFlags());
    field->SetDefaultExpression(from->GetDefaultExpression());
    field->SetDisplayWidth(from->GetDisplayWidth());
    field->SetDisplayLabel(from->GetDisplayLabel());
    field->SetRequired(from->GetRequired());
    field->SetReadOnly(from->GetReadOnly());
    field->SetVisible(from->GetVisible());
    field->SetAlignment(from->GetAlignment());
    // Unlike the dataset constraints above, the constraints of single fields are copied from a
    // source of any class.
    if (AOptions.Contains(coConstraintsCopy)) {
      field->SetCustomConstraint(from->GetCustomConstraint());
      field->SetConstraintErrorMessage(from->GetConstraintErrorMessage());
      field->SetImportedConstraint(from->GetImportedConstraint());
    }
  }
  // This must follow the loop above, which may have just set ReadOnly from the source.
  // CopyRecordBase would skip such fields and their values would be missing in the copy. When only
  // the structure is copied, the source's ReadOnly settings stay.
  if (writable)
    for (int i = 0; i < fields->GetCount(); ++i) {
      TField* field = fields->GetFields(i);
      field->SetReadOnly(false);
      if (auto* autoInc = dynamic_cast<TQXAutoIncField*>(field)) autoInc->SetIdentityInsert(true);
    }
  // The field order follows the source.
  TFields* sourceFields = ASource->GetFields();
  // The index is capped because this dataset may have fewer fields than the source: with 5 fields
  // here, source index 7 becomes min(7, 4) = 4.
  for (int i = 0; i < sourceFields->GetCount(); ++i)
    if (TField* field = FindField(sourceFields->GetFields(i)->GetFieldName()))
      field->SetIndex(std::min(sourceFields->GetFields(i)->GetIndex(), fields->GetCount() - 1));
  // A TQXDataSet has passed on its key flags with the provider flags above. For another class, the
  // key fields it reports are flagged here as well.
  if (!source)
    for (const String& name : FieldNames(ASource->PSGetKeyFields()))
      if (TField* field = FindField(name)) {
        TProviderFlags flags = field->GetProviderFlags();
        flags.Include(TProviderFlag::pfInKey);
        field->SetProviderFlags(flags);
      }
}

// Walks the source from its current row, or from the first with coRestart, to the end. Each row is
// looked up by key when keys are in use; a row found is edited or refreshed, and one not found is
// added if coAppend is set, otherwise skipped.
void TQXDataSet::CopyRows(TDataSet* ASource, TQXCopyDataSetOptions AOptions) {
  auto* source = dynamic_cast<TQXDataSet*>(ASource);
  CheckBrowseMode();
  ASource->CheckBrowseMode();
  // A refresh takes the source's local rows directly, which only a TQXDataSet has. For other
  // sources it becomes an edit through the fields.
  if (AOptions.Contains(coRefresh) && !source) {
    AOptions.Exclude(coRefresh);
    AOptions.Include(coEdit);
  }
  String keys;
  std::vector<TField*> keyFields;
  if (AOptions.Contains(coEdit) || AOptions.Contains(coRefresh)) {
    // The keys are those of this dataset, but the fields collected are the source's, since they
    // supply the values to look up.
    keys = PSGetKeyFields();
    for (const String& name : FieldNames(keys)) {
      TField* field = ASource->FindField(name);
      if (!field) {
        // A partial key could match the wrong row, so one missing field drops the whole key.
        keyFields.clear();
        break;
      }
      keyFields.push_back(field);
    }
    // Without a key no row can be matched. With coAppend every source row is then added, even if
    // an equal one exists; without it no row is copied.
    if (keyFields.empty()) {
      AOptions.Exclude(coEdit);
      AOptions.Exclude(coRefresh);
    }
  }
  const bool append = AOptions.Contains(coAppend);
  const bool refresh = AOptions.Contains(coRefresh);
  BeginBatch(false);
  TBookmark mark;
  Finally(
      [&] {
        ASource->DisableControls();
        mark = ASource->GetBookmark();
        if (AOptions.Contains(coRestart)) ASource->First();
        TQXDatSColumnMap map;
        bool mapped = false;
        while (!ASource->GetEOF()) {
          bool found = false;
          if (!keyFields.empty()) {
            TQXVariantArray values;
            for (TField* field : keyFields) {
              // The old value finds the row as it was before a change in the source: a key changed
              // from 5 to 9 is looked up as 5. A row without an old value, such as an inserted
              // one, is looked up by its current value.
              Variant value = field->GetOldValue();
              values.push_back(value.IsEmpty() || value.IsNull() ? field->GetAsVariant() : value);
            }
            // Locate takes a plain value for one key field and an array for several. A hit also
            // moves this dataset to the row, which Edit and GetCurrentRow below rely on.
            found = Locate(keys, values.size() == 1 ? values[0] : VarArrayOf(values), {});
          }
          if (found || append) {
            if (refresh) {
              TQXDatSRow* from = source->GetCurrentRow();
              // The column map is made from the first row imported and reused for the rest.
              if (!mapped) {
                FTable->MakeColumnMap(from, map);
                mapped = true;
              }
              // With a null target row, Import adds a new row instead of refreshing one.
              TQXDatSRow* row = FTable->Import(from, found ? GetCurrentRow() : nullptr, map);
              // A refreshed row holds the source's state, not a user's edit, so it must not stay
              // behind as a pending change.
              row->AcceptChanges();
            } else {
              found ? Edit() : Append();
              CopyRecord(ASource);
              Post();
            }
          }
          ASource->Next();
        }
      },
      [&] {
        // The source goes back to its row before its controls are enabled, so they do not show the
        // walk. The mark is empty if the step failed before taking it.
        if (!mark.empty() && ASource->BookmarkValid(mark)) ASource->GotoBookmark(mark);
        ASource->FreeBookmark(mark);
        ASource->EnableControls();
        EndBatch();
      });
}

// =============================================================================================
// Batches

void TQXDataSet::BeginBatch(bool AWithDelete) {
  // Posts or cancels a pending edit, and raises an error if the dataset is closed.
  CheckBrowseMode();
  // Batches do not nest: a second call keeps the settings saved by the first, and the first
  // EndBatch ends the batch.
  if (FBatch) return;
  FBatch.reset(new TQXDataSetBatch());
  TQXDataSetBatch& batch = *FBatch;
  DisableControls();
  DisableConstraints();
  // Both flags are saved before the setters below turn them off. Indexes and aggregates are then
  // not kept up for each row, but brought back once in EndBatch.
  batch.FIndexesActive = FIndexesActive;
  batch.FAggregatesActive = FAggregatesActive;
  SetIndexesActive(false);
  SetAggregatesActive(false);
  if (FTable) {
    FTable->BeginLoadData(batch.FLoadState,
                          AWithDelete ? TQXDatSHandleMode::lmMove : TQXDatSHandleMode::lmHavyMove);
    // Remembered so that EndBatch can tell whether FTable is still the table that was put into
    // load mode.
    batch.FLoadTable = FTable;
  }
  TQXBottomResourceOptions* resource = GetResourceOptions();
  batch.FSilentMode = resource->GetSilentMode();
  resource->SetSilentMode(true);
  // These settings are read before SetFastUpdates, so that EndBatch puts back the values from
  // before the batch.
  TQXBottomUpdateOptions* update = GetUpdateOptions();
  batch.FRefreshMode = update->GetRefreshMode();
  batch.FUpdateChangedFields = update->GetUpdateChangedFields();
  batch.FLockMode = update->GetLockMode();
  batch.FUpdateMode = update->GetUpdateMode();
  batch.FCheckRequired = update->GetCheckRequired();
  batch.FCheckReadOnly = update->GetCheckReadOnly();
  batch.FCheckUpdatable = update->GetCheckUpdatable();
  update->SetFastUpdates(true);
}

// Undoes BeginBatch, and does nothing when no batch is open. The settings come back first, then
// load mode ends, then indexes and aggregates return, and controls are enabled last.
void TQXDataSet::EndBatch() {
  if (!FBatch) return;
  // The batch is taken out of FBatch first, so a call to EndBatch made during the steps below
  // returns at once.
  std::unique_ptr<TQXDataSetBatch> batch = std::move(FBatch);
  TQXBottomUpdateOptions* update = GetUpdateOptions();
  update->SetRefreshMode(batch->FRefreshMode);
  update->SetUpdateChangedFields(batch->FUpdateChangedFields);
  update->SetLockMode(batch->FLockMode);
  update->SetUpdateMode(batch->FUpdateMode);
  update->SetCheckRequired(batch->FCheckRequired);
  update->SetCheckReadOnly(batch->FCheckReadOnly);
  update->SetCheckUpdatable(batch->FCheckUpdatable);
  GetResourceOptions()->SetSilentMode(batch->FSilentMode);
  Finally(
      [&] {
        // The table leaves load mode also when the dataset closed meanwhile: it would keep
        // holding back its notices.
        if (batch->FLoadTable && batch->FLoadTable == FTable) FTable->EndLoadData(batch->FLoadState);
        if (GetActive()) {
          SetIndexesActive(batch->FIndexesActive);
          SetAggregatesActive(batch->FAggregatesActive);
        } else {
          // On a dataset closed during the batch the flags are written directly, without the
          // setters, and hold for the next open.
          FIndexesActive = batch->FIndexesActive;
          FAggregatesActive = batch->FAggregatesActive;
        }
      },
      [&] {
        // Runs even if bringing back the indexes fails, so the disable calls of BeginBatch stay
        // balanced. Resync comes before EnableControls, so that the controls show the rows as they
        // are now.
        EnableConstraints();
        if (GetActive()) Resync({});
        EnableControls();
      });
}

// =============================================================================================
// Provider support

void TQXDataSet::PSExecute() { Execute(0, 0); }

void TQXDataSet::PSReset() {
  TDataSet::PSReset();
  // With AutoClose set, closing and opening again brings the dataset back to its start.
  if (GetActive() && GetFetchOptions()->GetAutoClose()) {
    Close();
    Open();
  }
}

// The data fields flagged as keys; when none is, the update options' key fields (the fields of
// a reopened dataset are made anew, without the flags given to the old ones).
String TQXDataSet::PSGetKeyFields() { return KeyFieldNames(); }

// The update options' table name wins, then the origin name of the local table, then
// DoGetTableName. One enclosing pair of brackets is removed, so "[Orders]" gives "Orders".
String TQXDataSet::PSGetTableName() {
  String name = GetUpdateOptions()->GetUpdateTableName();
  if (name.empty() && FTable) name = FTable->GetActualOriginName();
  if (name.empty()) name = DoGetTableName();
  if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') name = name.substr(1, name.size() - 2);
  return name;
}

// An engine exception with at least one error yields an update error with the code of its first
// error, the code of the previous error or 0, and a clone of E. Other exceptions go to the base
// class.
std::unique_ptr<EUpdateError> TQXDataSet::PSGetUpdateException(const Exception& E, const EUpdateError* APrev) {
  const auto* engine = dynamic_cast<const EQXDBEngineException*>(&E);
  if (!engine || engine->GetErrorCount() == 0) return TDataSet::PSGetUpdateException(E, APrev);
  return std::make_unique<EUpdateError>(E.GetMessage(), String(), engine->GetErrors(0)->GetErrorCode(),
                                        APrev ? APrev->GetErrorCode() : 0, E.Clone());
}

// Moves this dataset to the row that the current row of ADelta stands for. It returns false if
// there is no key, if there are more than 16 key fields, if a key field is not found in a delta of
// another class, or if no row matches.
bool TQXDataSet::PSLocateByKeys(TDataSet* ADelta) {
  const String keys = PSGetKeyFields();
  const std::vector<String> names = FieldNames(keys);
  if (names.empty() || names.size() > 16) return false;
  auto* delta = dynamic_cast<TQXDataSet*>(ADelta);
  TQXVariantArray values;
  for (const String& name : names) {
    TField* field = delta ? delta->InternalFieldByName(name, u"PSGetKeyFields") : ADelta->FindField(name);
    if (!field) return false;
    // A row inserted since has no old value.
    Variant value = field->GetOldValue();
    values.push_back(value.IsEmpty() || value.IsNull() ? field->GetAsVariant() : value);
  }
  return Locate(keys, values.size() == 1 ? values[0] : VarArrayOf(values), {});
}

// Applies the current row of ADelta here. The result is false when the row to modify or delete is
// not found; no exception is raised for that, so the caller must check it.
bool TQXDataSet::PSUpdateRecord(TUpdateKind AUpdateKind, TDataSet* ADelta) {
  bool applied = false;
  const bool wasActive = GetActive();
  DisableControls();
  TBookmark mark;
  Finally(
      [&] {
        // A closed dataset is opened for this one update and closed again in the cleanup. The mark
        // is taken only if it was open before.
        if (wasActive)
          mark = GetBookmark();
        else
          Open();
        switch (AUpdateKind) {
          case TUpdateKind::ukInsert:
            Append();
            // Fields without a new value are left out, so they keep what Append gave them.
            CopyRecordBase(ADelta, true);
            Post();
            applied = true;
            break;
          case TUpdateKind::ukModify:
            if (PSLocateByKeys(ADelta)) {
              Edit();
              CopyRecordBase(ADelta, true);
              Post();
              applied = true;
            }
            break;
          case TUpdateKind::ukDelete:
            if (PSLocateByKeys(ADelta)) {
              Delete();
              applied = true;
            }
            break;
        }
      },
      [&] {
        // After a delete the marked row may be gone. The mark is then no longer valid, and the
        // cursor stays where the operation left it.
        if (!wasActive)
          Close();
        else if (!mark.empty() && BookmarkValid(mark))
          GotoBookmark(mark);
        EnableControls();
      });
  return applied;
}

}  // namespace Quonix
