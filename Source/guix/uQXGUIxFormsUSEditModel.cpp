/*
 * Collects the columns of a table with their key, update and refetch marks and has a command
 * generator write the update statements from them. The constructor acquires a connection, held
 * until the destructor, and lays private options over those of the dataset or command.
 * DescribeFromDB fills FColumns from the database, RevertToDefaults sets the marks again from the
 * dataset's fields, and GenCommands turns them into column options of a freshly defined table.
 * GenCommands looks up each name of FColumns in that table, so both must concern the same one.
 */
#include "uQXGUIxFormsUSEditModel.h"

#include "uQXDatSManager.h"
#include "uQXStanError.h"
#include "uQXStanOption.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using TViewPtr = std::unique_ptr<TQXDatSView>;
using DA = TQXDataAttribute;
using DO = TQXDataOption;

// A text in the table name box that is not one object name of the connection's dialect.
inline constexpr int C_QX_USEditBadTableName = 2101;

String MetaText(TQXDatSRow* ARow, const char16_t* AColumn) {
  return TQXCustomConnection::CnvMetaValue(ARow->GetData(String(AColumn)));
}

TQXDataAttributes MetaAttributes(TQXDatSRow* ARow) {
  const Variant v = ARow->GetData(String(u"COLUMN_ATTRIBUTES"));
  // The database may give Null here, which counts as no attributes.
  return VarIsNull(v) ? TQXDataAttributes() : TQXDataAttributes::FromBits(static_cast<uint32_t>(v.AsInteger()));
}

// Takes the options away when AOn is false, so a cleared mark also removes what the table
// definition had set; options not listed stay as they are.
void Mark(TQXDatSColumn* ACol, bool AOn, std::initializer_list<DO> AOptions) {
  TQXDataOptions opts = ACol->GetOptions();
  for (DO o : AOptions)
    if (AOn)
      opts.Include(o);
    else
      opts.Exclude(o);
  ACol->SetOptions(opts);
}

}  // namespace

TQXGUIxFormsUSEditModel::TQXGUIxFormsUSEditModel(TQXUpdateSQL* AUpdateSQL)
    : FUpdateSQL(AUpdateSQL),
      FDataSet(AUpdateSQL->GetDataSet()),
      FCommand(AUpdateSQL->GetCommand(TQXActionRequest::arInsert)),
      FTableNames(std::make_unique<TStringList>()) {
  const String name = FUpdateSQL->GetName();
  if (!FUpdateSQL->GetConnectionName().empty()) {
    FConnection = QXManager()->AcquireConnection(FUpdateSQL->GetConnectionName(), name);
  } else {
    // Without a connection name the first one found wins: the update object's own, then the
    // dataset's, then the insert command's.
    TQXCustomConnection* conn = FUpdateSQL->GetConnection();
    if (!conn && FDataSet) conn = FDataSet->GetPointedConnection();
    if (!conn && FCommand) conn = FCommand->GetConnection();
    if (conn) FConnection = QXManager()->AcquireConnection(conn, name);
  }
  if (!FConnection) throw EQXException(0, S_QX_USEditCantEdit);
  try {
    FConnection->CheckActive();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the connection has to be given
    // back here.
    QXManager()->ReleaseConnection(FConnection);
    throw;
  }
  FOwnerOpts = FDataSet ? IPtr<IQXStanOptions>(FDataSet->GetOptionsIntf()) : FCommand->GetOptionsIntf();
  // The lambda below captures this copy and not the object itself.
  IPtr<IQXStanOptions> parent = FOwnerOpts;
  FOpts = IPtr<IQXStanOptions>(new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                       TQXUpdateOptions::StaticClass(),
                                                       TQXTopResourceOptions::StaticClass(),
                                                       [parent](IPtr<IQXStanOptions>& AOpts) { AOpts = parent; }));
  // The editor changes this copy and leaves the owner's options alone.
  FOpts->GetUpdateOptions()->Assign(FOwnerOpts->GetUpdateOptions());
}

TQXGUIxFormsUSEditModel::~TQXGUIxFormsUSEditModel() {
  if (FConnection) QXManager()->ReleaseConnection(FConnection);
}

bool TQXGUIxFormsUSEditModel::CanOpenDataSet() const {
  // Only a closed dataset with a command text that is not blank can be opened from here.
  if (!FDataSet || FDataSet->GetActive()) return false;
  TQXCustomCommand* cmd = FDataSet->GetCommand();
  return cmd && !Trim(cmd->GetCommandText()->GetText()).empty();
}

void TQXGUIxFormsUSEditModel::OpenDataSet() { FDataSet->Open(); }

String TQXGUIxFormsUSEditModel::InitialTableName() const {
  // The table name set in the update options comes first, then the origin of the dataset's table;
  // with neither the result is empty.
  String name;
  if (auto* bottom = dynamic_cast<TQXBottomUpdateOptions*>(FOwnerOpts->GetUpdateOptions()))
    name = bottom->GetUpdateTableName();
  if (name.empty() && FDataSet && FDataSet->GetTable()) name = FDataSet->GetTable()->GetActualOriginName();
  return name;
}

const TStrings* TQXGUIxFormsUSEditModel::GetTableNames() {
  if (!FTableNamesRead) {
    using K = TQXPhysTableKind;
    // Clears what a failed earlier read may have left. The flag is set only after the read, so a
    // failure is tried again, while a successful list, even an empty one, is not read anew.
    FTableNames->Clear();
    FConnection->GetTableNames(String(), String(), String(), FTableNames.get(), {TQXPhysObjectScope::osMy},
                               {K::tkSynonym, K::tkTable, K::tkView}, true);
    FTableNamesRead = true;
  }
  return FTableNames.get();
}

// ---------------------------------------------------------------------------------------------
// Lists

bool TQXGUIxFormsUSEditModel::UsedByDataSet(const String& AName) const {
  // Without a dataset or fields there is nothing to filter by, so every column counts as used.
  if (!FDataSet || FDataSet->GetFields()->GetCount() == 0) return true;
  return FDataSet->FindField(AName) != nullptr;
}

// Compares exactly, case included, so callers strip the quotes from a name first.
int TQXGUIxFormsUSEditModel::IndexOf(const String& AName) const {
  for (size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i].FName == AName) return static_cast<int>(i);
  return -1;
}

void TQXGUIxFormsUSEditModel::DescribeFromDB(const String& ATable) {
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->GetConnectionIntf()->CreateMetadata(meta);
  TViewPtr fields(meta->GetTableFields(String(), String(), ATable, String()));
  FColumns.clear();
  // A missing view counts as one without rows, which leaves the column list empty.
  const int count = fields ? fields->GetRows()->GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    TQXDatSRow* row = fields->GetRows()->GetItemsI(i);
    TColumn col;
    col.FName = MetaText(row, u"COLUMN_NAME");
    const bool named = !col.FName.empty();
    // The number is the column's index from 0: an unnamed third column becomes "_2". Such a column
    // is never marked for update.
    if (!named) col.FName = u"_" + IntToStr(static_cast<int>(FColumns.size()));
    if (UsedByDataSet(col.FName)) {
      const TQXDataAttributes attrs = MetaAttributes(row);
      col.FUpdate = named && !attrs.Contains(DA::caInternal) && !attrs.Contains(DA::caCalculated) &&
                    !attrs.Contains(DA::caUnnamed);
      // These attributes mark values the database may set or change itself, so they have to be
      // read back after a post.
      for (DA a : {DA::caAutoInc, DA::caROWID, DA::caDefault, DA::caRowVersion, DA::caCalculated, DA::caVolatile})
        if (attrs.Contains(a)) col.FRefetch = true;
    }
    // A column the dataset does not use is listed as well, only without marks.
    FColumns.push_back(col);
  }
  // Has to follow the loop above, since the keys are looked up in the finished list.
  TViewPtr keys(meta->GetTablePrimaryKeyFields(String(), String(), ATable, String()));
  const int keyCount = keys ? keys->GetRows()->GetCount() : 0;
  for (int i = 0; i < keyCount; ++i) {
    const String name = meta->UnQuoteObjName(MetaText(keys->GetRows()->GetItemsI(i), u"COLUMN_NAME"));
    const int at = IndexOf(name);
    if (at >= 0 && UsedByDataSet(name)) FColumns[at].FKey = true;
  }
}

String TQXGUIxFormsUSEditModel::FieldColumn(TField* AField, IQXPhysConnectionMetadata* AMeta) const {
  // The origin goes first because the field name may be an alias from the query.
  String name = AField->GetOrigin().empty() ? AField->GetFieldName() : AField->GetOrigin();
  if (AMeta) name = AMeta->UnQuoteObjName(name);
  return name;
}

// The marks may change even when the result is false: they need only fields, while the option
// reset and the result true also need an adapter.
bool TQXGUIxFormsUSEditModel::RevertToDefaults() {
  if (!FDataSet) return false;
  TFields* fields = FDataSet->GetFields();
  if (fields->GetCount() > 0) {
    IPtr<IQXPhysConnectionMetadata> meta;
    if (FConnection->GetConnectionIntf()) FConnection->GetConnectionIntf()->CreateMetadata(meta);
    // Cleared for all columns first, so a column that no field maps to ends without marks.
    for (TColumn& col : FColumns) col.FKey = col.FUpdate = col.FRefetch = false;
    for (int i = 0; i < fields->GetCount(); ++i) {
      TField* field = fields->GetFields(i);
      const int at = IndexOf(FieldColumn(field, meta.Get()));
      if (at < 0) continue;
      const TProviderFlags flags = field->GetProviderFlags();
      FColumns[at].FKey = flags.Contains(TProviderFlag::pfInKey);
      FColumns[at].FUpdate = flags.Contains(TProviderFlag::pfInUpdate);
      FColumns[at].FRefetch = field->GetAutoGenerateValue() != TAutoRefreshFlag::arNone;
    }
  }
  if (!FDataSet->GetAdapter()) return false;
  // With its own values dropped, the private set answers with the owner's options again.
  FOpts->GetUpdateOptions()->RestoreDefaults();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Generation

String TQXGUIxFormsUSEditModel::NormalizeTableName(const String& ATable) {
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->GetConnectionIntf()->CreateMetadata(meta);
  TQXPhysParsedName name;
  // The name is put behind "select * from", so the text must decode to a single object. Blank
  // text, text the dialect cannot decode and a name with a link are refused.
  const bool parsed = !Trim(ATable).empty() &&
                      meta->DecodeObjName(Trim(ATable), name, nullptr, {TQXPhysDecodeOption::doNotRaise}) &&
                      (!name.FObject.empty() || !name.FBaseObject.empty()) && name.FLink.empty();
  if (!parsed)
    throw EQXException(C_QX_USEditBadTableName,
                       Format(u"[Quonix][GUIx]-%d. [%s] is not the name of one table", {C_QX_USEditBadTableName, ATable}));
  return meta->EncodeObjName(name, nullptr, {TQXPhysEncodeOption::eoBeautify});
}

void TQXGUIxFormsUSEditModel::GenCommands(const String& ATable, bool AQuoteColumns, bool AQuoteTable,
                                          TQXUSEditTexts& ATexts, TQXUSEditGenerated& AGenerated) {
  // Cleared before the name check can throw, so no flag of an earlier run remains. The texts are
  // not cleared: one that is not generated keeps its old content, and the flag tells them apart.
  AGenerated.fill(false);
  const String tableName = NormalizeTableName(ATable);
  IQXPhysConnection* conn = FConnection->GetConnectionIntf();
  auto table = std::make_unique<TQXDatSTable>();
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  IPtr<IQXPhysCommandGenerator> gen;
  conn->CreateCommandGenerator(gen, nullptr);

  // The command reads every option through the private sets (so their values as the dataset's
  // chain answers them, not only those set at the editor's level); only the fetch is its own.
  IPtr<IQXStanOptions> opts = cmd->GetOptions();
  opts->SetParentOptions(FOpts);
  TQXFetchOptions* fetch = opts->GetFetchOptions();
  // Only the structure is wanted, so the command is kept from fetching rows by itself.
  fetch->SetRowsetSize(0);
  fetch->SetMode(TQXFetchMode::fmManual);
  TQXFetchItems items = fetch->GetItems();
  items.Include(TQXFetchItem::fiMeta);
  fetch->SetItems(items);
  // Prepare comes before Define, which fills the table with the columns that the marks are then
  // put on.
  cmd->Prepare(u"select * from " + tableName, true);
  cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
  table->SetSourceName(tableName);

  TQXDatSColumnList* columns = table->GetColumns();
  if (FDataSet) {
    TFields* fields = FDataSet->GetFields();
    for (int i = 0; i < columns->GetCount(); ++i) {
      TQXDatSColumn* col = columns->GetItemsI(i);
      // This pass only takes coInWhere away: a column keeps it when a field with the same origin,
      // in any case of letters, has pfInWhere.
      if (!col->GetOptions().Contains(DO::coInWhere)) continue;
      bool inWhere = false;
      for (int j = 0; j < fields->GetCount() && !inWhere; ++j) {
        TField* field = fields->GetFields(j);
        const String origin = field->GetOrigin().empty() ? field->GetFieldName() : field->GetOrigin();
        inWhere = SameText(origin, col->GetName()) && field->GetProviderFlags().Contains(TProviderFlag::pfInWhere);
      }
      Mark(col, inWhere, {DO::coInWhere});
    }
  }
  // Runs after the pass over the fields, so for columns in the list the marks have the last word.
  for (const TColumn& c : FColumns) {
    TQXDatSColumn* col = columns->ColumnByName(c.FName);
    Mark(col, c.FKey, {DO::coInKey, DO::coInWhere});
    Mark(col, c.FUpdate, {DO::coInUpdate, DO::coInWhere});
    Mark(col, c.FRefetch, {DO::coAfterInsChanged, DO::coAfterUpdChanged});
  }

  using FO = TQXPhysFillRowOption;
  using GO = TQXPhysCommandGeneratorOption;
  gen->SetFillRowOptions({FO::foBlobs, FO::foDetails, FO::foData, FO::foClear});
  TQXPhysCommandGeneratorOptions genOpts{GO::goBeautify};
  // One option of each pair is always set, so quoting follows the two arguments alone.
  genOpts.Include(AQuoteColumns ? GO::goForceQuoteCol : GO::goForceNoQuoteCol);
  genOpts.Include(AQuoteTable ? GO::goForceQuoteTab : GO::goForceNoQuoteTab);
  gen->SetGenOptions(genOpts);
  gen->SetOptions(opts.Get());
  gen->SetTable(table.get());

  TQXUpdateOptions* upd = opts->GetUpdateOptions();
  // Writes the text and its flag together, and only for a statement that is switched on. The
  // indexes are 0 insert, 1 update, 2 delete, 3 lock, 4 unlock and 5 select.
  auto put = [&](int AIndex, bool AOn, auto AGenerate) {
    if (!AOn) return;
    ATexts[AIndex] = AGenerate();
    AGenerated[AIndex] = true;
  };
  put(0, upd->GetEnableInsert(), [&] { return gen->GenerateInsert(); });
  put(1, upd->GetEnableUpdate(), [&] { return gen->GenerateUpdate(); });
  put(2, upd->GetEnableDelete(), [&] { return gen->GenerateDelete(); });
  // Lock and unlock go together; without a lock mode neither is generated.
  const bool lock = upd->GetLockMode() != TQXLockMode::lmNone;
  put(3, lock, [&] { return gen->GenerateLock(); });
  put(4, lock, [&] { return gen->GenerateUnLock(); });
  // Must stay last: it widens the generator's fill options for the select, and statements
  // generated after it would get them too.
  put(5, true, [&] {
    TQXPhysFillRowOptions fill = gen->GetFillRowOptions();
    fill.Include(FO::foAfterIns);
    fill.Include(FO::foAfterUpd);
    gen->SetFillRowOptions(fill);
    return gen->GenerateSelect(false);
  });
  // The table belongs to this method, so the generator must let go of it before it is destroyed.
  gen->SetTable(nullptr);
}

}  // namespace Quonix
