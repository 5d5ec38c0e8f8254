// A dataset over a counted manager of its own for the persistence, clone and copy tests: the
// fields ID, Name, Price, Notes, a few rows, and a folder of its own for files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "RtlFiles.h"
#include "RtlStream.h"
#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {

struct TManagerRef {
  TQXDatSManager* Manager;
  TManagerRef() : Manager(new TQXDatSManager()) { Manager->CountRef(1); }
  ~TManagerRef() { Manager->RemRef(); }
  TManagerRef(const TManagerRef&) = delete;
  TManagerRef& operator=(const TManagerRef&) = delete;
  TQXDatSManager* operator->() const { return Manager; }
};

// A dataset named AName, over a manager of its own; manager; Define adds the four fields.
struct TStoredDataSet {
  TManagerRef Manager;
  TTestDataSet DS;
  explicit TStoredDataSet(const char16_t* AName = u"Goods") {
    DS.SetName(AName);
    DS.Manager = Manager.Manager;
  }
  void Define() {
    TFieldDefs* defs = DS.GetFieldDefs();
    defs->Add(u"ID", TFieldType::ftInteger);
    defs->Add(u"Name", TFieldType::ftWideString, 20);
    defs->Add(u"Price", TFieldType::ftFloat);
    defs->Add(u"Notes", TFieldType::ftWideMemo);
  }
  // Opened over the four fields with the rows 1 .. ACount ("n<id>", id * 1.5, "memo <id>").
  void Fill(int ACount) {
    Define();
    DS.CreateDataSet();
    for (int i = 1; i <= ACount; ++i) AppendRow(i);
    DS.GetTable()->AcceptChanges();
  }
  void AppendRow(int AID) {
    DS.Append();
    F(u"ID")->SetAsInteger(AID);
    F(u"Name")->SetAsString(u"n" + IntToStr(AID));
    F(u"Price")->SetAsFloat(AID * 1.5);
    F(u"Notes")->SetAsString(u"memo " + IntToStr(AID));
    DS.Post();
  }
  TField* F(const char16_t* AName) { return DS.FieldByName(AName); }
  // The IDs in the dataset's order, with "+", "*", "-" for inserted, modified and deleted rows.
  String Rows() {
    String out;
    DS.First();
    while (!DS.GetEOF()) {
      if (!out.empty()) out += u",";
      out += F(u"ID")->GetAsString();
      switch (DS.UpdateStatus()) {
        case TUpdateStatus::usInserted: out += u"+"; break;
        case TUpdateStatus::usModified: out += u"*"; break;
        case TUpdateStatus::usDeleted: out += u"-"; break;
        default: break;
      }
      DS.Next();
    }
    return out;
  }
};

// A folder of the test's own, removed with its files.
struct TTestFolder {
  std::filesystem::path Path;
  TTestFolder() {
    std::string tmpl = Utf8Encode(GetTempDir()) + "/qxdsstore.XXXXXX";
    Path = ::mkdtemp(tmpl.data());
  }
  ~TTestFolder() { std::filesystem::remove_all(Path); }
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;
  String File(const std::string& AName) const { return Utf8ToString((Path / AName).string()); }
};

inline std::string StreamBytes(TMemoryStream& AStream) {
  return std::string(static_cast<const char*>(AStream.GetMemory()), static_cast<size_t>(AStream.GetSize()));
}

}  // namespace Quonix::Testing
