// The data mover's tests: datasets made from field definitions (rows put straight into their
// tables), text written into and read from memory streams through the mover's layout and mappings.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RtlStream.h"
#include "uQXCompDataMove.h"
#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {

struct TFieldSpec {
  const char16_t* Name;
  TFieldType Type;
  int Size = 0;
};

// A dataset made from definitions, open and empty.
inline std::unique_ptr<TTestDataSet> MakeDataSet(const String& AName, std::initializer_list<TFieldSpec> AFields) {
  auto ds = std::make_unique<TTestDataSet>();
  ds->SetName(AName);
  for (const TFieldSpec& f : AFields) ds->GetFieldDefs()->Add(f.Name, f.Type, f.Size);
  ds->CreateDataSet();
  return ds;
}

// Adds a row of values in field order.
inline void AddRow(TQXDataSet& ADataSet, const TQXVariantArray& AValues) {
  TQXDatSTable* table = ADataSet.GetTable();
  TQXDatSRow* row = table->NewRow();
  for (size_t i = 0; i < AValues.size(); ++i) {
    const String& name = ADataSet.GetFields()->GetFields(static_cast<int>(i))->GetFieldName();
    row->SetData(table->GetColumns()->ColumnByName(name)->GetIndex(), AValues[i]);
  }
  table->GetRows()->Add(row);
}

// Runs AWrite with the dataset's fields writing a new row of its table (force-row mode: editing
// comes with the destination's server-side operations), then adds the row.
template <class F>
TQXDatSRow* WriteNewRow(TTestDataSet& ADataSet, F AWrite) {
  TQXDatSRow* row = ADataSet.GetTable()->NewRow();
  ADataSet.BeginForceRow(row, true, false);
  try {
    AWrite();
  } catch (...) {
    ADataSet.EndForceRow();
    throw;
  }
  ADataSet.EndForceRow();
  ADataSet.GetTable()->GetRows()->Add(row);
  return row;
}

// Writes every row of the mover's source as text (header first when the layout asks for it).
inline std::string WriteText(TQXDataMove& AMove) {
  TMemoryStream stream;
  {
    TQXTextFile file(&stream, false, false, false, AMove.GetTextFileEncoding(), AMove.GetTextDataDef()->GetEndOfLine());
    TQXMappings* maps = AMove.GetMappings();
    maps->Prepare();
    try {
      AMove.GetTextDataDef()->CheckSetup();
      if (AMove.GetTextDataDef()->GetWithFieldNames()) AMove.GetTextDataDef()->WriteHeader(file);
      TDataSet* src = AMove.GetSource();
      for (src->First(); !src->GetEOF(); src->Next()) {
        maps->Move(false);
        AMove.GetTextDataDef()->WriteRecord(file, *maps);
      }
    } catch (...) {
      maps->Unprepare();
      throw;
    }
    maps->Unprepare();
  }
  return std::string(static_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
}

// Reads every record of ABytes into the mover's mappings (text to its destination) and collects
// the values read, item by item.
inline std::vector<TQXVariantArray> ReadText(TQXDataMove& AMove, const std::string& ABytes) {
  TMemoryStream stream;
  stream.WriteBuffer(ABytes.data(), ABytes.size());
  stream.SetPosition(0);
  TQXTextFile file(&stream, false, true, false, AMove.GetTextFileEncoding(), AMove.GetTextDataDef()->GetEndOfLine());
  TQXMappings* maps = AMove.GetMappings();
  std::vector<TQXVariantArray> rows;
  maps->Prepare();
  try {
    AMove.GetTextDataDef()->CheckSetup();
    TQXTextRecordReader reader(*AMove.GetTextDataDef(), file);
    if (AMove.GetTextDataDef()->GetWithFieldNames()) reader.SkipHeader();
    while (!reader.Eof()) {
      reader.ReadRecord(*maps);
      TQXVariantArray row;
      for (int i = 0; i < maps->GetCount(); ++i) row.push_back(maps->GetItems(i)->GetSourceValue());
      rows.push_back(row);
    }
  } catch (...) {
    maps->Unprepare();
    throw;
  }
  maps->Unprepare();
  return rows;
}

// A destination for text: one field per text field of the layout, made as a mover makes a new
// table of its own (TQXTextField::DefineFieldDef).
inline std::unique_ptr<TTestDataSet> DataSetForLayout(const TQXTextDataDef& ADef, TQXEncoding AEncoding) {
  auto ds = std::make_unique<TTestDataSet>();
  ds->SetName(u"FromText");
  for (int i = 0; i < ADef.GetFields()->GetCount(); ++i)
    ADef.GetFields()->GetItems(i)->DefineFieldDef(ds->GetFieldDefs()->AddFieldDef(), AEncoding);
  ds->CreateDataSet();
  return ds;
}

// Pins the thread's format settings while it lives (a layout copies them when it is made).
struct TPinnedFormat {
  TFormatSettings Saved = FormatSettings();
  explicit TPinnedFormat(const TFormatSettings& AValue) { SetThreadFormatSettings(AValue); }
  ~TPinnedFormat() { SetThreadFormatSettings(Saved); }
  TPinnedFormat(const TPinnedFormat&) = delete;
  TPinnedFormat& operator=(const TPinnedFormat&) = delete;
};

}  // namespace Quonix::Testing
