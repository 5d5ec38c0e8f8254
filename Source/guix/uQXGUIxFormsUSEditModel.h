// What the update-SQL editor decides, apart from its window: the connection it works on
// (acquired for the editor's lifetime and always released), the editor's own option sets (a
// container under the dataset's options whose changes never reach the dataset), the table names
// of the connection (read once), the three column lists with their selections (from the
// database's metadata or from the dataset's fields and provider flags) and the six statements,
// which the connection's command generator writes from a local table described by the database
// itself. The table name the user types is read as one object name of the connection's dialect
// and written again by it, so no text reaches SQL as it was typed.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "uQXCompClient.h"

namespace Quonix {

// The six texts of an update object in their order: insert, modify, delete, lock, unlock,
// fetch row.
inline constexpr int CQXUSEditTextCount = 6;
using TQXUSEditTexts = std::array<String, CQXUSEditTextCount>;
// Which of the six texts a generation wrote (the others keep theirs).
using TQXUSEditGenerated = std::array<bool, CQXUSEditTextCount>;

class TQXGUIxFormsUSEditModel {
 public:
  // Acquires the update object's connection (its name, its component, the dataset's, then the
  // insert command's) and connects it; "Cannot edit TQXUpdateSQL - connection is undefined"
  // without one. The private option sets start as a copy of the owner's update options.
  explicit TQXGUIxFormsUSEditModel(TQXUpdateSQL* AUpdateSQL);
  // Releases the connection.
  ~TQXGUIxFormsUSEditModel();
  TQXGUIxFormsUSEditModel(const TQXGUIxFormsUSEditModel&) = delete;
  TQXGUIxFormsUSEditModel& operator=(const TQXGUIxFormsUSEditModel&) = delete;

  TQXUpdateSQL* GetUpdateSQL() const { return FUpdateSQL; }
  TQXAdaptedDataSet* GetDataSet() const { return FDataSet; }
  TQXCustomConnection* GetConnection() const { return FConnection; }
  // The editor's own option sets; the update options frame edits their update options.
  IQXStanOptions* GetOptions() const { return FOpts.Get(); }

  // True when the dataset exists, is closed and has a statement: worth asking to open it.
  bool CanOpenDataSet() const;
  void OpenDataSet();
  // The owner's update table name, else the origin name of the dataset's local table.
  String InitialTableName() const;
  // The connection's tables, views and synonyms (own objects, full names), read on the first
  // call only; a failure reads again next time.
  const TStrings* GetTableNames();

  // The three lists: one name per column, with a selection each.
  struct TColumn {
    String FName;
    bool FKey = false;
    bool FUpdate = false;
    bool FRefetch = false;
  };
  std::vector<TColumn>& GetColumns() { return FColumns; }

  // Describe From DB: the columns of ATable from the metadata, selected by their attributes and
  // primary key (a quoted key name is matched un-quoted).
  void DescribeFromDB(const String& ATable);
  // Revert To Defaults (only with a dataset): the selections from the dataset's fields, and the
  // private update options following the dataset's again. True when the options were reset.
  bool RevertToDefaults();
  // The six statements for ATable by the command generator; ATexts keeps the texts that are not
  // generated (delete without EnableDelete, lock and unlock with lock mode none). A text that is
  // not one object name raises before anything is prepared.
  void GenCommands(const String& ATable, bool AQuoteColumns, bool AQuoteTable, TQXUSEditTexts& ATexts,
                   TQXUSEditGenerated& AGenerated);
  // ATable read as one object name of the connection's dialect and written again; a text that
  // is not one name raises EQXException.
  String NormalizeTableName(const String& ATable);

 private:
  // True when the dataset uses a column of this name (always without a dataset or fields).
  bool UsedByDataSet(const String& AName) const;
  int IndexOf(const String& AName) const;
  // A field's column name: Origin, else FieldName, un-quoted by the connection's metadata.
  String FieldColumn(TField* AField, IQXPhysConnectionMetadata* AMeta) const;

  TQXUpdateSQL* FUpdateSQL;
  TQXAdaptedDataSet* FDataSet;
  TQXCustomCommand* FCommand;
  TQXCustomConnection* FConnection = nullptr;
  IPtr<IQXStanOptions> FOwnerOpts;
  IPtr<IQXStanOptions> FOpts;
  std::unique_ptr<TStringList> FTableNames;
  bool FTableNamesRead = false;
  std::vector<TColumn> FColumns;
};

}  // namespace Quonix
