// TQXPhysCommand: defining local tables from the driver's description of a result set, and
// fetching every result set of a statement into a local-data manager.
#include "uQXDatSManager.h"
#include "uQXPhysConnMeta.h"
#include "uQXPhysManager_Connection.h"
#include "uQXStanConst.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using CS = TQXPhysCommandState;
using K = TQXMoniEventKind;
using St = TQXMoniEventStep;
using MM = TQXPhysMetaInfoMergeMode;
using MR = TQXPhysMappingResult;
using DT = TQXDataType;
using A = TQXDataAttribute;
using O = TQXDataOption;

const String C_InternalPrefix = u"QX__";
const String C_ParentRefPrefix = u"_QX_#";

bool IsRowSetType(DT AType) {
  return AType == DT::dtRowSetRef || AType == DT::dtCursorRef || AType == DT::dtRowRef || AType == DT::dtArrayRef;
}

bool InRange(DT AType, DT AFirst, DT ALast) { return Ord(AType) >= Ord(AFirst) && Ord(AType) <= Ord(ALast); }

String NameOrNil(const TQXDatSNamedObject* AObj) { return AObj != nullptr ? AObj->GetName() : String(u"<nil>"); }

// The type-dependent size, precision and scale of a described column.
void ApplyTypeSizes(TQXDatSColumn* ACol, const TQXPhysDataColumnInfo& AInfo, bool ADataSnapCompatible) {
  const DT type = AInfo.FType;
  if (InRange(type, DT::dtSByte, DT::dtUInt64)) {
    ACol->SetPrecision(AInfo.FPrec);
  } else if (InRange(type, DT::dtSingle, DT::dtFmtBCD)) {
    int prec = AInfo.FPrec;
    int scale = AInfo.FScale;
    // The briefcase format of that framework holds at most 32 digits.
    if (ADataSnapCompatible && prec > 32) {
      if (scale == prec) scale = prec / 3;
      prec = 32;
    }
    ACol->SetPrecision(prec);
    ACol->SetScale(scale);
  } else if (type == DT::dtDateTime || type == DT::dtTime || type == DT::dtDateTimeStamp) {
    ACol->SetScale(AInfo.FScale);
  } else if (InRange(type, DT::dtTimeIntervalFull, DT::dtTimeIntervalDS)) {
    ACol->SetPrecision(AInfo.FPrec);
    ACol->SetScale(AInfo.FScale);
  } else if ((type == DT::dtAnsiString || type == DT::dtWideString || type == DT::dtByteString) && AInfo.FLen != -1) {
    ACol->SetSize(static_cast<uint32_t>(AInfo.FLen));
  }
}

// Removes AObj from its list, which destroys it, or deletes it when it is in none.
template <class T>
void FreeCreated(T* AObj) {
  if (TQXDatSList* list = AObj->GetList())
    list->Remove(AObj);
  else
    delete AObj;
}

}  // namespace

// What one Define created, so that a failure takes it all back (the last first).
class TQXPhysCommand::TDefineWork {
 public:
  void Created(TQXDatSObject* AObj) { FCreated.push_back(AObj); }
  // Frees what was created, the last first. A table created here goes with its columns.
  void Rollback() noexcept {
    for (auto it = FCreated.rbegin(); it != FCreated.rend(); ++it) {
      try {
        FreeCreated(*it);
      } catch (...) {
        // Freeing must go on for the others.
      }
    }
    FCreated.clear();
  }

  std::vector<TQXDatSObject*> FCreated;
};

// =============================================================================================
// Define

void TQXPhysCommand::BeginDefine() {
  CheckAsyncProgress();
  if (FState == CS::csInactive) Prepare(String(), true);
  if (FState == CS::csInactive) Error(309);
}

TQXDatSTable* TQXPhysCommand::Define(TQXDatSManager* ADatSManager, TQXDatSTable* ATable,
                                     TQXPhysMetaInfoMergeMode AMetaInfoMergeMode) {
  IPtr<IQXPhysCommand> self(this);
  const bool tracing = GetTracing();
  const String msg = u"Define(TQXDatSManager)";
  if (tracing)
    Trace(K::ekCmdPrepare, St::esStart, msg,
          {u"ADatSManager", NameOrNil(ADatSManager), u"ATable", NameOrNil(ATable), u"Command", GetTraceCommandText()});
  BeginDefine();
  if (AMetaInfoMergeMode == MM::mmReset) {
    if (FMetaInfoKind == TQXPhysMetaInfoKind::mkNone) {
      if (ATable) ATable->Reset();
      AMetaInfoMergeMode = MM::mmOverride;
    } else if (ADatSManager) {
      // A table of the manager that is to receive the definition outlives the manager's reset.
      TQXDatSTableList* tables = ADatSManager->GetTables();
      const bool keep = ATable != nullptr && tables->ContainsObj(ATable);
      if (keep) tables->Remove(ATable, true);
      ADatSManager->Reset();
      if (keep) tables->Add(ATable);
    }
  }
  TQXDatSTable* table = DoDefineDataTable(ADatSManager, ATable, -1, String(), AMetaInfoMergeMode);
  if (tracing) Trace(K::ekCmdPrepare, St::esEnd, msg, {u"Command", GetTraceCommandText()});
  return table;
}

TQXDatSTable* TQXPhysCommand::Define(TQXDatSTable* ATable, TQXPhysMetaInfoMergeMode AMetaInfoMergeMode) {
  IPtr<IQXPhysCommand> self(this);
  const bool tracing = GetTracing();
  const String msg = u"Define(TQXDatSTable)";
  if (tracing)
    Trace(K::ekCmdPrepare, St::esStart, msg, {u"ATable", NameOrNil(ATable), u"Command", GetTraceCommandText()});
  BeginDefine();
  TQXDatSTable* table = DoDefineDataTable(nullptr, ATable, -1, String(), AMetaInfoMergeMode);
  if (tracing) Trace(K::ekCmdPrepare, St::esEnd, msg, {u"Command", GetTraceCommandText()});
  return table;
}

TQXDatSTable* TQXPhysCommand::DoDefineDataTable(TQXDatSManager* ADatSManager, TQXDatSTable* ATable, int ARootID,
                                                const String& ARootName, TQXPhysMetaInfoMergeMode AMetaInfoMergeMode) {
  if (FMetaInfoKind != TQXPhysMetaInfoKind::mkNone)
    return DefineMetaInfoTable(ADatSManager, ATable, AMetaInfoMergeMode);
  TDefineWork work;
  try {
    return DoDefineDataTable(work, ADatSManager, ATable, ARootID, ARootName, AMetaInfoMergeMode);
  } catch (...) {
    work.Rollback();
    throw;
  }
}

TQXDatSTable* TQXPhysCommand::DefineMetaInfoTable(TQXDatSManager* ADatSManager, TQXDatSTable* ATable,
                                                  TQXPhysMetaInfoMergeMode AMode) {
  if (AMode != MM::mmReset) Error(328);
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  TQXDatSManager* manager = ADatSManager ? ADatSManager : ATable ? ATable->GetManager() : nullptr;
  if (ATable) {
    ATable->Reset();
    meta->DefineMetadataStructure(ATable, FMetaInfoKind);
    return ATable;
  }
  auto* table = new TQXDatSTable();
  try {
    table->CountRef(0);
    table->Setup(FOptions.Get());
    table->SetName(meta->DefineMetadataTableName(FMetaInfoKind));
    if (manager) manager->GetTables()->Add(table);
    meta->DefineMetadataStructure(table, FMetaInfoKind);
  } catch (...) {
    FreeCreated(table);
    throw;
  }
  return table;
}

// The worker. Steps: the key lookup decision, the table (found or created), its columns (nested
// row sets first defined as their own tables), the classification of the columns for updates,
// the key.
TQXDatSTable* TQXPhysCommand::DoDefineDataTable(TDefineWork& AWork, TQXDatSManager* ADatSManager,
                                                TQXDatSTable* ATable, int ARootID, const String& ARootName,
                                                TQXPhysMetaInfoMergeMode AMode) {
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  auto* metaObj = dynamic_cast<TQXPhysConnectionMetadata*>(meta.Get());
  auto* updOpts = static_cast<TQXBottomUpdateOptions*>(FOptions->GetUpdateOptions());
  TQXFetchOptions* fetchOpts = FetchOptions();
  TQXDatSManager* manager = ADatSManager ? ADatSManager : ATable ? ATable->GetManager() : nullptr;
  const bool tracing = GetTracing();

  // 1. Whether the primary key of the update table is read from the metadata.
  const String updateTable = !updOpts->GetUpdateTableName().empty() ? updOpts->GetUpdateTableName() : FSourceObjectName;
  const String& keyFields = updOpts->GetKeyFields();
  const bool keyLookup = keyFields.empty() && InternalUseStandardMetadata() && ARootID == -1 &&
                         fetchOpts->GetItems().Contains(TQXFetchItem::fiMeta) && !updateTable.empty() &&
                         !(updateTable.front() == u'(' && updateTable.back() == u')') &&
                         updateTable.find(u'\'') == String::npos && metaObj != nullptr;
  std::unique_ptr<TQXDatSView> pkView;
  // 7. The rows read go from the cache again unless the cache is to keep them.
  auto releaseKeyRows = [&] {
    if (pkView && FConnectionObj->GetState() != TQXPhysConnectionState::csDisconnected &&
        !fetchOpts->GetCache().Contains(TQXFetchItem::fiMeta))
      metaObj->DeleteCachedRows(pkView.get());
    pkView.reset();
  };

  try {
    // 2.
    if (keyLookup) pkView.reset(meta->GetTablePrimaryKeyFields(FCatalogName, FSchemaName, updateTable, String()));

    // 3. The table.
    TQXPhysDataTableInfo tabInfo;
    tabInfo.FSourceID = ARootID;
    if (!InternalColInfoStart(tabInfo)) {
      releaseKeyRows();
      // 8.
      if (ARootID == -1) Error(308);
      return nullptr;
    }
    tabInfo.FSourceName = ARootID == -1 ? GetSourceRecordSetName() : ARootName + u"." + tabInfo.FOriginName;

    IQXPhysMappingHandler* handler = FMappingHandler.Get();
    TQXDatSTable* table = ATable;
    MR tabMapped = MR::mrDefault;
    String tabName;
    if (!table && handler) {
      int id = tabInfo.FSourceID;
      String srcName = tabInfo.FSourceName, updName;
      tabMapped = handler->MapRecordSet(Variant(tabInfo.FSourceID), TQXPhysNameKind::nkID, id, srcName, tabName,
                                        updName, table);
      if (tabMapped == MR::mrDefault) {
        table = nullptr;
        tabMapped = handler->MapRecordSet(Variant(tabInfo.FSourceName), TQXPhysNameKind::nkSource, id, srcName,
                                          tabName, updName, table);
      }
      if (tabMapped != MR::mrMapped) {
        table = nullptr;
        tabName.clear();
      }
    }
    if (!table && tabMapped == MR::mrDefault && AMode != MM::mmReset && manager) {
      TQXDatSTableList* tables = manager->GetTables();
      int i = tables->IndexOfSourceName(tabInfo.FSourceName);
      // A nested record set is numbered by its column, so its number may be the top one's or
      // another nested one's: only its name tells it.
      if (i == -1 && ARootID == -1) i = tables->IndexOfSourceID(tabInfo.FSourceID);
      if (i != -1) table = tables->GetItemsI(i);
    }
    if (AMode == MM::mmRely && table && table != ATable) Error(313);
    bool isNew = false;
    if (!table && AMode != MM::mmRely && tabMapped != MR::mrNotMapped) {
      table = new TQXDatSTable();
      table->CountRef(0);
      AWork.Created(table);
      isNew = true;
    }
    if (table) {
      table->Setup(FOptions.Get());
      if (isNew && AMode == MM::mmOverride)
        AMode = MM::mmReset;
      else if (!isNew && AMode == MM::mmReset)
        table->Reset();
    }
    const bool rely = AMode == MM::mmRely && table && !isNew;
    if (table && !rely) {
      if (!tabName.empty())
        table->SetName(tabName);
      else if (isNew && !tabInfo.FSourceName.empty())
        table->SetName(manager ? manager->GetTables()->BuildUniqueName(tabInfo.FSourceName) : tabInfo.FSourceName);
      table->SetSourceName(tabInfo.FSourceName);
      table->SetSourceID(tabInfo.FSourceID);
      table->SetMinimumCapacity(fetchOpts->GetActualRowsetSize());
      // A table of another manager moves over; a caller's table that belongs to none stays the
      // caller's (the manager's list would own it).
      if (manager && table->GetManager() != manager && (isNew || table->GetManager() != nullptr)) {
        if (TQXDatSList* other = table->GetList()) other->Remove(table, true);
        manager->GetTables()->Add(table);
      }
    }

    // 4. The columns.
    TQXDatSColumnList* columns = table ? table->GetColumns() : nullptr;
    bool oneTable = true;
    bool driverClassified = false;
    String originTable;
    TQXDatSColumn* rowIdColumn = nullptr;
    const bool dataSnap = FOptions->GetFormatOptions()->GetDataSnapCompatibility();
    // The driver reports names as the catalogue holds them: a name that merely looks quoted is
    // quoted as any other that needs it.
    auto encodeName = [&](const TQXPhysParsedName& AName) {
      return meta->EncodeObjName(AName, this,
                                 TQXPhysEncodeOptions{TQXPhysEncodeOption::eoBeautify, TQXPhysEncodeOption::eoRaw});
    };
    auto encodeObject = [&](const String& AName) {
      TQXPhysParsedName name;
      name.FObject = AName;
      return encodeName(name);
    };
    // The object's name without its quotes: the FROM may write the table quoted where the driver
    // reports it plainly.
    auto objectPart = [&](const String& AName) {
      TQXPhysParsedName name;
      meta->DecodeObjName(AName, name, nullptr,
                          TQXPhysDecodeOptions{TQXPhysDecodeOption::doNotRaise, TQXPhysDecodeOption::doUnquote});
      return name.FObject;
    };
    // The column a description stands for: the handler's, else one of the table's; created when
    // none and the mode allows. Nil: the column is not wanted.
    auto findColumn = [&](const TQXPhysDataColumnInfo& AInfo, String& AName, bool& ANew) -> TQXDatSColumn* {
      TQXDatSColumn* col = nullptr;
      MR mapped = MR::mrDefault;
      ANew = false;
      if (handler) {
        int id = AInfo.FSourceID;
        String srcName = AInfo.FSourceName, updName;
        mapped = handler->MapRecordSetColumn(Variant(tabInfo.FSourceID), TQXPhysNameKind::nkID,
                                             Variant(AInfo.FSourceID), TQXPhysNameKind::nkID, id, srcName, AName,
                                             updName, col);
        if (mapped == MR::mrDefault) {
          col = nullptr;
          mapped = handler->MapRecordSetColumn(Variant(tabInfo.FSourceName), TQXPhysNameKind::nkSource,
                                               Variant(AInfo.FSourceName), TQXPhysNameKind::nkSource, id, srcName,
                                               AName, updName, col);
        }
        if (mapped != MR::mrMapped) AName.clear();
        if (mapped != MR::mrMapped || (col && col->GetColumnList() != columns)) col = nullptr;
      }
      if (mapped == MR::mrNotMapped) return nullptr;
      if (!col && AMode != MM::mmReset) {
        int i = columns->IndexOfSourceName(AInfo.FSourceName);
        if (i == -1) i = columns->IndexOfSourceID(AInfo.FSourceID);
        if (i != -1) col = static_cast<TQXDatSColumn*>(columns->GetItemsI(i));
      }
      // Relying on a table means its columns must be the result set's.
      if (AMode == MM::mmRely && (!col || col->GetDataType() != AInfo.FType)) Error(313);
      if (!col) {
        col = new TQXDatSColumn();
        ANew = true;
      }
      return col;
    };
    // A new column joins a table (the table's list owns it from then on).
    auto addColumn = [&](TQXDatSColumnList* AColumns, TQXDatSColumn* ACol) {
      AColumns->AddEx(ACol);
      AWork.Created(ACol);
    };

    for (;;) {
      TQXPhysDataColumnInfo info;
      info.FParentTableSourceID = ARootID;
      info.FTableSourceID = tabInfo.FSourceID;
      if (!InternalColInfoGet(info)) break;
      if (!table) continue;
      if (info.FSourceName.empty()) {
        info.FAttrs.Include(A::caUnnamed);
        info.FSourceName = String(S_QX_Unnamed) + IntToStr(info.FSourceID);
      } else if (info.FSourceName.size() > C_InternalPrefix.size() &&
                 SameText(StringView(info.FSourceName).substr(0, C_InternalPrefix.size()), C_InternalPrefix)) {
        info.FAttrs.Include(A::caInternal);
        if (!info.FAttrs.Contains(A::caROWID)) info.FAttrs.Include(A::caReadOnly);
        info.FSourceName.erase(0, C_InternalPrefix.size());
        if (info.FOriginColName.empty()) info.FOriginColName = info.FSourceName;
      }

      // A row-set column defines its nested table first; without a manager it is left out.
      const bool rowSet = IsRowSetType(info.FType);
      TQXDatSTable* nested = nullptr;
      if (rowSet) {
        if (!manager) continue;
        nested = DoDefineDataTable(AWork, manager, nullptr, info.FSourceID, table->GetSourceName(), AMode);
        if (!nested) continue;
      }
      String mappedName;
      bool colNew = false;
      TQXDatSColumn* col = findColumn(info, mappedName, colNew);
      if (!col || (rely && !colNew)) continue;
      std::unique_ptr<TQXDatSColumn> owned(colNew ? col : nullptr);
      if (colNew || col->GetName().empty())
        col->SetName(!mappedName.empty() ? mappedName : columns->BuildUniqueName(info.FSourceName));
      col->SetSourceName(info.FSourceName);
      col->SetSourceID(info.FSourceID);
      col->SetSourceDataType(info.FSourceType);
      col->SetSourceDataTypeName(info.FSourceTypeName);
      col->SetOriginTabName(encodeName(info.FOriginTabName));
      col->SetOriginColName(encodeObject(info.FOriginColName));
      col->SetDataType(info.FType);
      TQXDataAttributes attrs = info.FAttrs;
      if (rowSet) {
        attrs.Exclude(A::caSearchable);
        col->SetAttributes(attrs);
      } else {
        col->SetSourcePrecision(info.FPrec);
        col->SetSourceScale(info.FScale);
        col->SetSourceSize(static_cast<uint32_t>(info.FLen));
        if (!info.FOriginTabName.FObject.empty() && originTable.empty()) {
          originTable = col->GetOriginTabName();
          if (!FSourceObjectName.empty() && updOpts->GetUpdateTableName().empty() &&
              !SameText(objectPart(FSourceObjectName), objectPart(originTable)))
            oneTable = false;
        }
        col->SetAttributes(attrs);
        if (attrs.Contains(A::caROWID)) rowIdColumn = col;
        ApplyTypeSizes(col, info, dataSnap);
        if (attrs.Contains(A::caBase) || attrs.Contains(A::caExpr)) driverClassified = true;
      }
      col->SetOptions((col->GetOptions() + info.FForceAddOpts) - info.FForceRemOpts);
      if (colNew) addColumn(columns, owned.release());
      if (tracing && rowSet)
        Trace(K::ekCmdPrepare, St::esProgress, u"Col add (ref)",
              {u"Index", columns->GetCount(), u"Name", col->GetName(), u"@Type",
               String(C_QX_DataTypeNames[Ord(info.FType)]), u"TypeName", info.FSourceTypeName});
      else if (tracing)
        Trace(K::ekCmdPrepare, St::esProgress, u"Col add",
              {u"Index", columns->GetCount(), u"SrcName", info.FSourceName, u"@SrcType",
               String(C_QX_DataTypeNames[Ord(info.FSourceType)]), u"SrcSize", info.FLen, u"SrcPrec", info.FPrec,
               u"SrcScale", info.FScale, u"@Type", String(C_QX_DataTypeNames[Ord(info.FType)]), u"Size",
               static_cast<int>(col->GetSize()), u"Prec", col->GetPrecision(), u"Scale", col->GetScale(),
               u"OrigTabName", col->GetOriginTabName(), u"OrigColName", col->GetOriginColName()});
      if (rowSet && colNew) {
        // The nested rows point back at their parent row through a column of their own.
        TQXDatSColumnList* nestedColumns = nested->GetColumns();
        auto* parentRef = new TQXDatSColumn();
        try {
          parentRef->SetName(nestedColumns->BuildUniqueName(C_ParentRefPrefix + table->GetName()));
          parentRef->SetDataType(DT::dtParentRowRef);
          parentRef->SetSourceDataType(DT::dtUnknown);
          parentRef->SetSourceID(-1);
          TQXDataAttributes refAttrs = attrs;
          refAttrs.Include(A::caInternal);
          parentRef->SetAttributes(refAttrs);
        } catch (...) {
          delete parentRef;
          throw;
        }
        addColumn(nestedColumns, parentRef);
        // The nested relation ties the two columns. A caller's table outside the manager gets
        // none (nor does a nested table outside it): the manager would keep a relation to a
        // table whose removal it never hears of.
        if (table->GetManager() == manager && nested->GetManager() == manager) {
          TQXDatSRelationList* relations = manager->GetRelations();
          AWork.Created(relations->Add(
              relations->BuildUniqueName(C_ParentRefPrefix + table->GetName() + u"#" + nested->GetName()), col,
              parentRef, true, false));
        }
      }
    }

    if (table && !rely) {
      // 5. Which columns an update may write, and which come from the update table.
      const bool single = oneTable && (meta->GetColumnOriginProvided() || !originTable.empty());
      const bool nonBaseReadOnly = single && !updOpts->GetUpdateNonBaseFields();
      const bool generators = meta->GetGeneratorSupported();
      const String& autoIncFields = updOpts->GetAutoIncFields();
      bool keyKnown = false;
      for (int i = 0; i < columns->GetCount(); ++i) {
        auto* col = static_cast<TQXDatSColumn*>(columns->GetItemsI(i));
        if (!oneTable || col->GetOriginColName().empty()) {
          col->SetOriginTabName(String());
          col->SetOriginColName(encodeObject(col->GetSourceName()));
        }
        TQXDataAttributes attrs = col->GetAttributes();
        if (!driverClassified) {
          if (single) {
            if (col->GetOriginTabName().empty() && !attrs.Contains(A::caBase))
              attrs += TQXDataAttributes{A::caReadOnly, A::caExpr};
            else if (SameText(col->GetOriginTabName(), originTable))
              attrs.Include(A::caBase);
          } else {
            attrs.Include(A::caBase);
          }
          col->SetAttributes(attrs);
        }
        TQXDataOptions opts = col->GetOptions();
        if (attrs.Contains(A::caReadOnly) && attrs.Contains(A::caCalculated)) {
          opts = opts * TQXDataOptions{O::coAllowNull, O::coUnique};
          opts += TQXDataOptions{O::coReadOnly, O::coAfterInsChanged, O::coAfterUpdChanged};
          col->SetOptions(opts);
        }
        if (!nonBaseReadOnly || attrs.Contains(A::caBase)) {
          if (!keyFields.empty()) {
            if (QXFieldInFieldNames(keyFields, col->GetSourceName()))
              opts.Include(O::coInKey);
            else
              opts.Exclude(O::coInKey);
            col->SetOptions(opts);
          }
          if (opts.Contains(O::coInKey)) keyKnown = true;
          if (attrs.Contains(A::caAutoInc)) {
            col->SetServerAutoIncrement(true);
          } else if (!autoIncFields.empty() && QXFieldInFieldNames(autoIncFields, col->GetSourceName())) {
            const bool inUpdate = col->GetOptions().Contains(O::coInUpdate);
            col->SetServerAutoIncrement(true);
            if (inUpdate && generators) col->SetOptions(col->GetOptions() + TQXDataOptions{O::coInUpdate});
          }
          attrs = col->GetAttributes();
          opts = col->GetOptions();
        }
        if (!attrs.Contains(A::caROWID) && !attrs.Contains(A::caInternal) && !attrs.Contains(A::caCalculated) &&
            !attrs.Contains(A::caBase)) {
          if (nonBaseReadOnly) {
            attrs.Exclude(A::caAutoInc);
            col->SetAttributes(attrs);
            opts = (col->GetOptions() * TQXDataOptions{O::coUnique, O::coAfterInsChanged, O::coAfterUpdChanged}) +
                   TQXDataOptions{O::coAllowNull, O::coReadOnly};
          } else if (!driverClassified && attrs.Contains(A::caExpr)) {
            opts = col->GetOptions();
            opts.Exclude(O::coReadOnly);
          }
          if (single) opts.Exclude(O::coInKey);
          opts += TQXDataOptions{O::coAfterInsChanged, O::coAfterUpdChanged};
          col->SetOptions(opts);
        }
      }

      // 6. The key: from the metadata, else a row identifier.
      if (!keyKnown && pkView) {
        String names;
        const int nameCol = pkView->GetTable()->GetColumns()->ColumnByName(u"COLUMN_NAME")->GetIndex();
        TQXDatSRowListBase* pkRows = pkView->GetRows();
        for (int i = 0; i < pkRows->GetCount(); ++i) {
          if (!names.empty()) names += u";";
          names += pkRows->GetItemsI(i)->GetData(nameCol).AsString();
        }
        if (tracing) Trace(K::ekCmdPrepare, St::esProgress, u"Primary key", {u"Cols", names});
        for (int i = 0; i < columns->GetCount(); ++i) {
          auto* col = static_cast<TQXDatSColumn*>(columns->GetItemsI(i));
          if (QXFieldInFieldNames(names, col->GetName())) {
            col->SetOptions(col->GetOptions() + TQXDataOptions{O::coInKey});
            keyKnown = true;
          }
        }
      }
      if (!keyKnown && rowIdColumn) rowIdColumn->SetOptions(rowIdColumn->GetOptions() + TQXDataOptions{O::coInKey});
    }
    releaseKeyRows();
    return table;
  } catch (...) {
    try {
      releaseKeyRows();
    } catch (...) {
      // The definition's failure is what the caller hears of.
    }
    throw;
  }
}

// =============================================================================================
// Fetch into a manager

void TQXPhysCommand::Fetch(TQXDatSManager* ADatSManager, TQXPhysMetaInfoMergeMode AMetaInfoMergeMode) {
  IPtr<IQXPhysCommand> self(this);
  CheckAsyncProgress();
  if (FState == CS::csInactive) Prepare(String(), true);
  if (AMetaInfoMergeMode == MM::mmReset) {
    ADatSManager->Reset();
    // A metadata command's table is defined by mmReset only (328 otherwise).
    if (FMetaInfoKind == TQXPhysMetaInfoKind::mkNone) AMetaInfoMergeMode = MM::mmOverride;
  }
  int total = 0;
  // After the last set the command is prepared and the next open runs the statement again.
  auto finish = [&] {
    FRowsAffected = total;
    FNextRecordSet = false;
    FRecordSetIndex = -1;
  };
  try {
    while (OpenBlocked()) {
      TQXDatSTable* table = Define(ADatSManager, nullptr, AMetaInfoMergeMode);
      // Set before the fetch: a close on AutoClose at the end of data must keep the index, or
      // the next open would run the statement again instead of moving to the next set.
      FNextRecordSet = true;
      Fetch(table, true, true);
      total += FRowsAffected;
      Close();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace Quonix
