// The table component: one database table opened by name. Part of unit uQXCompClient (include
// uQXCompClient.h).
//
// Two modes, chosen at each open (SetupTable):
// - client cursor: a query over "SELECT" of the whole table, rows fetched into the local table
//   and navigated there;
// - live window: the local table holds only a window of rows around the current position.
//   Every navigation request (first, last, page up and down, record number, count, locate, key
//   search, refresh) becomes a window statement of the command generator, ordered by the
//   current index merged with the key, whose boundary values are bound as parameters. Paging on
//   in the direction of the last request continues the open cursor where the database keeps
//   one.
//
// Live bookmarks carry key values, so a bookmark finds its row after the window moved:
//   0   16  the row part (row identifier, row index, result-set number)
//   16  4   L: byte length of the key column list, signed 32-bit
//   20  L   the key column list (the actual index columns, ";"-separated, UTF-16)
//   20+L    one slot per listed column, in list order: a signed 32-bit value length in bytes
//           (-1: NULL), then the value bytes. A slot holds the column's storage size, or the
//           format options' inline data size for an out-of-line column; a value longer than
//           its slot cannot be kept whole, so taking the bookmark fails (526) rather than keep
//           a prefix another row may share.
#pragma once

#include <memory>

#include "uQXCompClient_Query.h"

namespace Quonix {

class TQXTable : public TQXCustomQuery {
  QX_COMPONENT_CLASS(TQXTable, TQXCustomQuery)
  QX_PUBLISHED()
 public:
  explicit TQXTable(TComponent* AOwner = nullptr);
  ~TQXTable() override;

  // ---- The table. Changing a name needs an inactive dataset; it unprepares, forgets the key,
  // the SQL, the indexes and the definitions.
  const String& GetTableName() const { return FTableName; }
  void SetTableName(const String& AValue);
  const String& GetCatalogName() const { return FCatalogName; }
  void SetCatalogName(const String& AValue);
  const String& GetSchemaName() const { return FSchemaName; }
  void SetSchemaName(const String& AValue);
  // Stored only; no driver uses it.
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool AValue) { FExclusive = AValue; }
  // Whether the connection lists the table (synonyms, tables and views, own and other objects);
  // false also when the lookup fails.
  bool GetExists();
  // The index columns merged with the key columns: the order of the window.
  String GetActualIndexFieldNames();
  // ";"-separated key columns the window uses (known once open in live window mode).
  const String& GetPrimaryKeyFields() const { return FPrimaryKeyFields; }
  // Window size in packets of RowsetSize rows.
  int GetWindowSize() const { return FWindowSize; }

  using TQXRdbmsDataSet::Open;
  // Closes, takes the name when given, opens.
  void Open(const String& ATableName);
  // Inactive: the SQL is cleared; active: reopened with the new statement, controls disabled.
  void RefireSQL();
  // The window statement for the request in FTableParams (the connection acquired).
  String GenerateSQL();

  bool IsSequenced() const override { return GetClientCursor(); }
  bool BookmarkValid(const TBookmark& ABookmark) override;
  int CompareBookmarks(const TBookmark& ABookmark1, const TBookmark& ABookmark2) override;
  int GetRecNo() const override;
  void SetRecNo(int AValue) override;
  int GetRecordCount() const override;
  void Disconnect(bool AAbortJob = false) override;
  bool LocateEx(const String& AKeyFields, const Variant& AKeyValues, TQXDataSetLocateOptions AOptions,
                int* ApRecordIndex) override;
  bool LocateEx(const String& AExpression, TQXDataSetLocateOptions AOptions, int* ApRecordIndex) override;
  Variant LookupEx(const String& AKeyFields, const Variant& AKeyValues, const String& AResultFields,
                   TQXDataSetLocateOptions AOptions, int* ApRecordIndex) override;
  Variant LookupEx(const String& AExpression, const String& AResultFields, TQXDataSetLocateOptions AOptions,
                   int* ApRecordIndex) override;
  void UpdateIndexDefs() override;

  // ---- Provider answers: the table name is the command.
  String PSGetCommandText() override { return FTableName; }
  TPSCommandType PSGetCommandType() override { return TPSCommandType::ctTable; }
  String PSGetTableName() override { return FTableName; }
  void PSSetCommandText(const String& ACommandText) override;

 protected:
  // An extra condition for every window statement (none here).
  virtual String GetCustomWhere() { return String(); }

  void DoCachedUpdatesChanged() override;
  bool DoIsSourceOpen() override;
  void DoCloseSource() override;
  void OpenCursor(bool AInfoQuery) override;
  void ReleaseBase(bool AUnprepare) override;
  int CalcBookmarkSize() override;
  void GetBookmarkData(TRecordBuffer ABuffer, uint8_t* AData) const override;
  void InternalGotoBookmark(const uint8_t* ABookmark) override;
  String DoAdjustSortFields(const String& AFields, const String& AExpression, TQXSortOptions& AOptions) override;
  void DoSortOrderChanging() override;
  void DoSortOrderChanged() override;
  void DoFilteringUpdated(bool AResync) override;
  int DoPurge(TQXDatSView* AView, TQXFetchDirection ADirection) override;
  int DoFetch(TQXDatSTable* ATable, bool AAll, TQXFetchDirection ADirection) override;
  using TQXAdaptedDataSet::DoFetch;
  void InternalFirst() override;
  void InternalLast() override;
  int InternalDefaultKeyFieldCount(TQXKeyBuffer* ABuffer, int ADefault) override;
  bool InternalGotoKey(bool ANearest) override;
  void InternalRefresh() override;
  void InternalDelete() override;
  void SetFieldData(TField* AField, const void* ABuffer, size_t ASize) override;
  void InternalAddRecord(TRecordBuffer ABuffer, bool AAppend) override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalResetRange() override;
  void InternalSetRecNo(int ARecNo) override;
  void DoMasterDefined() override;
  void DoMasterReset() override;
  void MasterChanged(TObject* ASender) override;
  void CheckMasterRange() override;

 private:
  using TC = TQXPhysTableCommand;
  struct TIndexColumns {
    String Fields, DescFields, NoCaseFields, Expression;
  };
  bool Live() const { return !GetClientCursor(); }
  // The name changed: unprepared, key, SQL, indexes and definitions forgotten.
  void TableChanged();
  // The command's text and the window statement last given are cleared.
  void ClearSQL();
  // Mode and key (the connection acquired).
  void SetupTable();
  String FindKeyColumns(TQXCustomConnection* AConn);
  TIndexColumns ParseIndexFields();
  // Fetches the request in FTableParams into ATarget (nil: the dataset's own table); answers
  // the rows fetched. With ASQLOnly the statement is prepared and bound, nothing fetched.
  int FetchWindow(TC ARequest, bool ASQLOnly = false, TQXDatSTable* ATarget = nullptr, bool AClearTarget = false);
  // FetchWindow into the search table, emptied first; its rows are valid until the next call.
  TQXDatSTable* FetchTemp(TC ARequest);
  // The search table goes: its columns may no longer be the table's.
  void ForgetSearchTable();
  bool ReuseCursor(TC ARequest, int& ACount);
  void BindWindowParams();
  // The window's rows become those of ASource; the record index becomes 0.
  void ReplaceWindow(TQXDatSTable* ASource);
  // The rows leave the window without change records.
  void RemoveRows(const std::vector<TQXDatSRow*>& ARows);
  // Every row of the window except the current one goes; the last request is forgotten.
  void ClearTableButCurrent();
  void ForgetLastRequest() { FTableParams.FLastTableCommand = TC::tcUnknown; }
  // The window statements the command keeps prepared go: the table closed, or its order, range,
  // filter or master definition changed, which gives every request a statement of its own.
  void ForgetKeptStatements();
  // The texts GenerateSQL keeps go (dropped with the kept statements).
  void ForgetGeneratedSQL();
  // What a window text takes from the rows it is made with (the boundary row, the range's and
  // the locate row): each row's table and, for every key and locate column, whether the row
  // holds a blank value there.
  void RowShape(TQXCustomConnection* AConn, TQXDatSRow* ABoundary, std::vector<uintptr_t>& AShape);
  // The first, last or current row of the source view as a window boundary (nil without rows).
  TQXDatSRow* ViewRow(int AIndex) const;
  TQXDatSRow* BoundaryRow(TC ARequest) const;
  // The row at the record index, nil when there is none.
  TQXDatSRow* CurrentWindowRow() const;
  // Server search: locate row or expression, options; rows come into a temporary table.
  TQXDatSTable* InternalSearch(TQXDatSRow* ALocateRow, const String& AFields, const String& AExpression,
                               TQXDataSetLocateOptions AOptions, const String& ASelectFields = String());
  TQXDatSRow* MakeLocateRow(const String& AKeyFields, const Variant& AKeyValues);
  bool ServerLocate(const String& AKeyFields, const Variant& AKeyValues, const String& AExpression,
                    TQXDataSetLocateOptions AOptions, int* ApRecordIndex);
  Variant ServerLookup(const String& AKeyFields, const Variant& AKeyValues, const String& AExpression,
                       const String& AResultFields, TQXDataSetLocateOptions AOptions);
  // A count statement's first value; -1 when it was not sent.
  int CountBy(TC ARequest) const;
  bool Paranoic() { return GetFetchOptions()->GetLiveWindowParanoic(); }
  TQXDatSColumn* Column(const String& AName) const;
  // Bookmarks: the slot size of a column, the layout of a bookmark handed in.
  uint32_t SlotSize(const TQXDatSColumn* AColumn) const;
  struct TBmkKey {
    String Columns;
    std::vector<std::pair<const uint8_t*, int32_t>> Values;  // bytes and length (-1 NULL)
  };
  bool ReadBookmark(const uint8_t* ABookmark, size_t ASize, TBmkKey& AKey) const;
  Variant BookmarkValue(const TQXDatSColumn* AColumn, const uint8_t* AData, int32_t ALen) const;
  int CompareKeys(const TBmkKey& A, const TBmkKey& B) const;
  [[noreturn]] void DSRaise(int ACode, TVarRecList AArgs) const;

  int FWindowSize = 2;
  bool FServerCursor = false;
  String FTableName;
  bool FExclusive = false;
  String FCatalogName, FSchemaName;
  TQXPhysTableParams FTableParams;
  bool FWindowOperation = false;
  String FPrimaryKeyFields;
  bool FResetIndexFieldNames = false;
  bool FIndexFieldChanged = false;
  // The row of a request that binds the current row, or the key buffer's.
  TQXDatSRow* FRequestRow = nullptr;
  // The columns the bookmark layout was calculated for.
  String FBookmarkColumns;
  // The select list of a lookup's search (empty: every column).
  String FSelectFieldsForSearch;
  // The window statement the command was given last (kept prepared while it repeats).
  String FWindowSQL;
  // The texts GenerateSQL made last, each with the parameters and the rows' shape it was made of
  // (RowShape); the oldest gives way to a new one.
  struct TGeneratedSQL {
    TQXPhysTableParams Params;
    std::vector<uintptr_t> Shape;
    String Text;
    bool Matches(const TQXPhysTableParams& AParams, const std::vector<uintptr_t>& AShape);
  };
  std::vector<TGeneratedSQL> FGeneratedSQL;
  size_t FNextGenerated = 0;
  // Whether FTableParams holds the decoded table name (forgotten with the texts).
  bool FNameDecoded = false;
  // The unquoted key and locate columns RowShape reads, and the lists they were taken from.
  struct TShapeColumns {
    String IndexFields, PrimaryKeyFields, LocateFields;
    std::vector<String> Names;
    bool Valid = false;
  };
  TShapeColumns FShapeColumns;
  // Searches and counts fetch into this table, defined for the statement FSearchSQL; it lives
  // while the table is open.
  std::unique_ptr<TQXDatSTable> FSearchTable;
  String FSearchSQL;
};

}  // namespace Quonix
