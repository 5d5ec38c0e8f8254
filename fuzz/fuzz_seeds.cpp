// Writes seed inputs for every fuzz target, each made by the library's own writers, into
// <folder>/<target>/: fuzz_seeds <folder>. CI runs it before a short run of each target.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/rtl/RtlObjTextFixture.h"
#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlEncoding.h"
#include "RtlFiles.h"
#include "RtlFormStream.h"
#include "RtlIni.h"
#include "uQXGUIxFormsQBldrFile.h"
#include "RtlNumber.h"
#include "RtlObjText.h"
#include "RtlSettings.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "RtlVariant.h"
#include "uQXDatSManager.h"
#include "uQXStanDef.h"
#include "uQXStanExpr.h"
#include "uQXStanError.h"
#include "uQXStanOption.h"
#include "uQXStanResStrs.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanStorage.h"
#include "uQXStanUtil.h"
#include "uQXMoniRemoteBase.h"
#include "uQXPhysPGWrapper.h"
#include "pg_values_fuzz.h"
#include "uQXCompClient.h"
#include "uQXCompDataSet_fixture.h"

using namespace Quonix;

namespace {

std::string GOut;
std::string GScratch;

void Seed(const char* ATarget, const std::string& ABytes) {
  static int n = 0;
  const std::string dir = GOut + "/" + ATarget;
  ForceDirectories(Utf8ToString(dir));
  std::ofstream(dir + "/seed" + std::to_string(++n), std::ios::binary) << ABytes;
}

void Seed(const char* ATarget, const String& AText) { Seed(ATarget, Utf8Encode(AText)); }

std::string FileBytes(const String& AName) {
  TMemoryStream m;
  m.LoadFromFile(AName);
  return std::string(static_cast<const char*>(m.GetMemory()), static_cast<size_t>(m.GetSize()));
}

// A definitions file with option keys, as the connection editor saves one; also an INI seed.
void DefinitionSeeds() {
  const String file = Utf8ToString(GScratch) + u"/QXConnectionDefs.ini";
  IPtr<IQXStanConnectionDefs> list;
  QXCreateInterface(list);
  list->GetStorage()->SetFileName(file);
  IPtr<IQXStanConnectionDef> base = list->AddConnectionDef();
  base->SetName(u"Base");
  base->SetDriverID(u"SQLite");
  base->SetDatabase(u"$(APP)/data.sdb");
  base->SetPooled(true);
  base->MarkPersistent();
  IPtr<IQXStanConnectionDef> def = list->AddConnectionDef();
  def->SetName(u"Sales \u00E9t\u00E9");
  def->SetAsString(u"Parent", u"Base");
  def->SetDatabase(u"Server=db1;Port=5432;Database={x;y}}z}");
  def->SetUserName(u"bob");
  def->SetPassword(u"s3cr;et");
  IPtr<IQXStanOptions> opts(new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                    TQXUpdateOptions::StaticClass(),
                                                    TQXTopResourceOptions::StaticClass(), nullptr));
  opts->GetFetchOptions()->SetRowsetSize(500);
  opts->GetFormatOptions()->SetOwnMapRules(true);
  opts->GetFormatOptions()->GetMapRules()->Add(TQXDataType::dtBCD, TQXDataType::dtDouble);
  def->WriteOptions(opts->GetFormatOptions(), opts->GetUpdateOptions(), opts->GetFetchOptions(),
                    opts->GetResourceOptions());
  def->MarkPersistent();
  list->Save(false);
  Seed("stan_conndefs_fuzz", FileBytes(file));
  Seed("rtl_ini_fuzz", FileBytes(file));
}

// Link files as the text writer makes them (UTF-16 with its mark), and connection strings.
void LinkFileSeeds() {
  const char16_t* connStrs[] = {
      u"Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=sales;Data Source=srv",
      u"Provider=Microsoft.ACE.OLEDB.12.0;Extended Properties=\"Data Source=x.accdb;'QX$Pooled=True'\"",
      u"Provider=IBMDADB2.1;Hostname=db.local:50000;Database=SAMPLE;User ID=u;Password=\"p;w={x}\"",
      u"Provider=MSDASQL.1;DSN=d;Extended Properties=\"DSN=d;UID=x\"",
      u"Provider=QX$DRIVER_ID_SQLite;QX$Database=x.db"};
  const String file = Utf8ToString(GScratch) + u"/link.udl";
  for (const char16_t* connStr : connStrs) {
    {
      TQXTextFile text(file, false, false, TQXEncoding::ecUTF16, TQXTextEndOfLine::elWindows);
      text.WriteLine(u"[oledb]");
      text.WriteLine(u"; Everything after this line is an OLE DB initstring");
      text.WriteLine(connStr);
    }
    Seed("comp_udl_fuzz", FileBytes(file));
    Seed("comp_udl_fuzz", String(connStr));
  }
}

// Forms of components as the component writer makes them: a connection, its transaction, a
// master and a detail query over a data source, an update object, a command feeding a memory
// table through a table adapter.
void ComponentFormSeeds() {
  TComponent form(nullptr);
  form.SetName(u"Form1");
  auto* conn = new TQXConnection(&form);
  conn->SetName(u"Conn");
  conn->GetParams()->SetText(u"DriverID=NoSuchDriver\r\nDatabase=x.db\r\nPassword=p");
  conn->GetFetchOptions()->SetRowsetSize(7);
  auto* tx = new TQXTransaction(&form);
  tx->SetName(u"Tx");
  tx->SetConnection(conn);
  conn->SetTransaction(tx);
  auto* master = new TQXQuery(&form);
  master->SetName(u"Master");
  master->SetConnection(conn);
  master->GetSQL()->SetText(u"SELECT ID FROM M");
  auto* source = new TDataSource(&form);
  source->SetName(u"MasterSource");
  source->SetDataSet(master);
  auto* upd = new TQXUpdateSQL(&form);
  upd->SetName(u"Upd");
  upd->GetModifySQL()->SetText(u"UPDATE D SET V = :NEW_V WHERE ID = :OLD_ID");
  auto* detail = new TQXQuery(&form);
  detail->SetName(u"Detail");
  detail->SetConnectionName(u"Main");
  detail->GetSQL()->SetText(u"SELECT * FROM D WHERE ID = :ID");
  detail->SetMasterSource(source);
  detail->SetUpdateObject(upd);
  detail->SetCachedUpdates(true);
  auto* cmd = new TQXCommand(&form);
  cmd->SetName(u"Cmd");
  cmd->SetConnection(conn);
  cmd->SetCommandText(u"SELECT * FROM T", false);
  auto* adapter = new TQXTableAdapter(&form);
  adapter->SetName(u"Adapter");
  adapter->SetSelectCommand(cmd);
  auto* mem = new TQXMemTable(&form);
  mem->SetName(u"Mem");
  mem->SetAdapter(adapter);
  // The text names the root by its own class; the target reads it into its form class.
  String text = ComponentToText(&form);
  const String header = u"object Form1: TComponent";
  Seed("comp_objtext_fuzz", u"object Form1: TFuzzForm" + text.substr(header.size()));
  Seed("comp_objtext_fuzz", String(u"object F: TFuzzForm\r\n  object S: TDataSource\r\n  end\r\n"
                                   u"  object Q: TQXQuery\r\n    DataSource = S\r\n  end\r\nend\r\n"));
  detail->SetMasterSource(nullptr);
}

// The settings store's file, as the store writes it.
void SettingsSeeds() {
  ::setenv("XDG_CONFIG_HOME", (GScratch + "/config").c_str(), 1);
  TRegistry reg;
  reg.OpenKey(u"\\Software\\Velmor\\Quonix", true);
  reg.WriteString(u"ConnectionDefFile", u"/etc/qx/defs.ini");
  reg.WriteInteger(u"Count", 7);
  reg.OpenKey(u"Profiles\\SQLite - db - user", true);
  reg.WriteString(u"Login", u"user");
  Seed("rtl_ini_fuzz", FileBytes(GetSettingsFileName()));
  TMemIniFile ini{String()};
  ini.SetText(u"; comment\n[S]\nk = v \n\n[T]\nk=1\nk=2\n");
  ini.WriteString(u"New]Section", u"key", u"value");
  Seed("rtl_ini_fuzz", ini.GetText());
}

void NumberSeeds() {
  for (double d : {0.0, -1.5, 12.5, 1e20, 1.5e-7, 123456789.125, 5e-324})
    Seed("rtl_numtext_fuzz", FloatToStr(d));
  for (int64_t raw : {int64_t{0}, int64_t{-123456789}, INT64_MAX}) Seed("rtl_numtext_fuzz", CurrToStr(Currency::FromRaw(raw)));
  Seed("rtl_numtext_fuzz", BcdToStr(StrToBcd(u"-12345678901234567890.0123456789", u'.'), u'.'));
  const TDateTime dt = EncodeDateTime(2024, 2, 29, 23, 59, 58, 123);
  Seed("rtl_numtext_fuzz", DateToStr(dt));
  Seed("rtl_numtext_fuzz", TimeToStr(dt));
  Seed("rtl_numtext_fuzz", DateTimeToStr(dt));
  Seed("rtl_numtext_fuzz", IntToStr(INT64_MIN));
}

void FormatSeeds() {
  const char16_t* formats[] = {S_QX_DuplicatedName, S_QX_CheckViolated,
                               u"Variable length column [%s] overflow.\r\nValue length - [%d], column fixed length - [%d]",
                               u"%s %d %.2f %x %p %m %n %e %g %u %-10s|%0:s %*d %5.3s %%",
                               u"%1:s %0:d %2:.4e %3:s %4:s %5:m %6:s %7:p %8:s %9:d %10:d %11:s"};
  for (const char16_t* f : formats) Seed("rtl_format_fuzz", std::string(1, '\x40') + Utf8Encode(f));
}

void EncodingSeeds() {
  // The encoding's index and a block size, then text that encoding wrote.
  const String text = u"Stra\u00DFe \u65E5\u672C \uD55C \u0416 \U0001F600 end\r\n";
  const int codePages[] = {65001, 1200, 1201, 20127, 0, 1252, 850, 932, 936, 949, 950, 51932, 54936, 20866,
                           12000, 50220, 65000};
  for (int i = 0; i < static_cast<int>(std::size(codePages)); ++i) {
    std::unique_ptr<TEncoding> enc = TEncoding::GetEncoding(codePages[i]);
    const TBytes bytes = enc->GetBytes(text);
    Seed("rtl_encoding_fuzz", std::string{static_cast<char>(i), static_cast<char>(i % 16)} +
                                  std::string(bytes.begin(), bytes.end()));
  }
}

void VariantSeeds() {
  const Variant values[] = {Variant(int16_t{-300}), Variant(123456), Variant(1.25), Variant(Currency::FromRaw(-50001)),
                            Variant(true), Variant(int64_t{INT64_MIN}), Variant(uint64_t{UINT64_MAX}),
                            VarFMTBcdCreate(StrToBcd(u"-123.456", u'.')),
                            VarSQLTimeStampCreate(EncodeDateTime(2001, 1, 1, 12, 30, 0, 5)),
                            QXVarSQLTimeIntervalCreate(u"-1 02:03:04.005")};
  for (const Variant& v : values) Seed("rtl_variant_fuzz", VarToStr(v));
}

void IntervalSeeds() {
  for (const char16_t* text : {u"-1 02:03:04.005", u"1-00", u"-12:30", u"3"}) {
    try {
      Seed("stan_sqltimeint_fuzz", QXSQLTimeInterval2Str(QXStr2SQLTimeInterval(text)));
    } catch (const EVariantError&) {
    }
  }
}

// One tree with every property kind and every column type, written by each storage.
void StorageSeeds(TQXStorage& AStorage, const char* ATarget, TMemoryStream& AStream) {
  AStorage.Open(String(), &AStream, TQXStorageMode::smWrite);
  AStorage.WriteObjectBegin(u"Manager");
  AStorage.WriteString(u"Name", u"Row Count \u00E9", String());
  AStorage.WriteAnsiString(u"A", "ansi", AnsiString());
  AStorage.WriteInteger(u"Count", -5, 0);
  AStorage.WriteLongWord(u"Size", 4000000000u, 0);
  AStorage.WriteInt64(u"Big", INT64_MIN, 0);
  AStorage.WriteFloat(u"F", 0.1, 0);
  AStorage.WriteDate(u"D", EncodeDateTime(2012, 12, 31, 23, 59, 59, 0), TDateTime());
  AStorage.WriteBoolean(u"Flag", true, false);
  AStorage.WriteEnum(u"Type", TQXDataType::dtWideMemo, TQXDataType::dtUnknown);
  AStorage.WriteObjectBegin(u"Table");
  const int64_t i64 = -7;
  const double dbl = 2.5;
  const uint8_t blob[] = {0x01, 0xAB, 0x00};
  const char16_t wide[] = u"wide";
  const TBcd bcd = StrToBcd(u"12.50", u'.');
  TQXSQLTimeInterval iv = QXStr2SQLTimeInterval(u"-1 02:03:04.005");
  AStorage.WriteValue(u"C", 0, TQXDataType::dtInt64, &i64, 8);
  AStorage.WriteValue(u"C", 1, TQXDataType::dtDouble, &dbl, 8);
  AStorage.WriteValue(u"C", 2, TQXDataType::dtBlob, blob, sizeof blob);
  AStorage.WriteValue(u"C", 3, TQXDataType::dtWideString, wide, 4);
  AStorage.WriteValue(u"C", 4, TQXDataType::dtFmtBCD, &bcd, sizeof bcd);
  AStorage.WriteValue(u"C", 5, TQXDataType::dtTimeIntervalFull, &iv, sizeof iv);
  AStorage.WriteObjectEnd(u"Table");
  EQXException error(42, u"stored failure");
  AStorage.SaveObject(&error);
  AStorage.WriteObjectEnd(u"Manager");
  AStorage.Close();
  Seed(ATarget, std::string(static_cast<const char*>(AStream.GetMemory()), static_cast<size_t>(AStream.GetSize())));
}

void ObjectTextSeeds() {
  TTextRoot root;
  root.SetCount(-42);
  root.SetBig(INT64_MIN);
  root.SetActive(true);
  root.SetSpeed(TTextSpeed::spTurbo);
  root.SetRatio(0.1);
  root.SetCaption(u"it's \u00E9t\u00E9\r\nnext");
  String text = ObjectToText(&root);
  text.replace(0, text.find(u'\r'), u"object TFuzzRoot");
  Seed("rtl_objtext_fuzz", text);
}

// One packet of every kind with arguments of every element code, each alone and all in a row, as
// a connection carries them.
void MoniRemoteSeeds() {
  using K = TQXMoniRemoteQueueEventKind;
  std::string all;
  for (int k = 1; k < EnumCount<K>(); ++k) {
    TQXMoniRemoteQueueItem item;
    item.FEvent = static_cast<K>(k);
    item.FProcessID = 4711;
    item.FMonitorID = 1;
    item.FHandle = 7;
    item.FKind = TQXMoniEventKind::ekCmdExecute;
    item.FStep = TQXMoniEventStep::esEnd;
    item.FMessage = u"/usr/bin/app;Demo \u00e9";
    item.FPath = u"Conn.Cmd";
    const String text = u"select 1";
    const AnsiString ansi = "ansi";
    const Currency money = Currency::FromRaw(12345);
    if (item.FEvent == K::ptUpdateAdapter)
      item.SetArgs(VarArrayOf({Variant(String(u"Rows")), Variant(3), Variant(uint8_t{2}), Variant(), Variant::Null(),
                               Variant(2.5), Variant(true), Variant(AnsiString("a")), VarArrayOf({Variant(1)})}));
    else
      item.SetArgs({u"@SQL", text, 1, true, 'c', 2.5, static_cast<const void*>(&item), "pchar",
                    static_cast<const TObject*>(nullptr), u'w', ansi, money, -7LL});
    TQXMoniRemoteStream s;
    s.Open(nullptr, TQXMoniRemoteStreamMode::omWrite);
    s.WriteItem(item);
    const TBytes packet = s.GetPacket();
    const std::string bytes(packet.begin(), packet.end());
    Seed("phys_moniremote_fuzz", bytes);
    all += bytes;
  }
  Seed("phys_moniremote_fuzz", all);
  // The same packets sent to a live server by a hostile peer.
  Seed("phys_moniserver_fuzz", all);
}

// Saved data-store trees: tables of several column types with rows in every persistent state,
// a row error, pending changes and user views (one over the other), with the shared journal and without, through both storages at
// an old and the newest stream version. The first byte chooses the storage (0 binary, 1 XML).
void DatSStorageSeeds() {
  using enum TQXDataType;
  for (const bool shared : {false, true}) {
    TQXDatSManager manager;
    manager.SetName(u"Tree");
    manager.SetUpdatesRegistry(shared);
    for (const char16_t* name : {u"Orders", u"Items"}) {
      TQXDatSTable* table = manager.GetTables()->Add(name);
      table->SetSourceID(3);
      table->GetColumns()->Add(u"Id", dtInt32);
      table->GetColumns()->Add(u"Name", dtWideString)->SetSize(20);
      table->GetColumns()->Add(u"Price", dtDouble);
      table->GetColumns()->Add(u"Notes", dtMemo);
      for (int id = 1; id <= 4; ++id) {
        TQXDatSRow* row = table->NewRow();
        row->SetValues({Variant(id), Variant(String(u"n\u00e9") + IntToStr(id)), Variant(id * 1.5),
                        Variant(AnsiString("memo"))});
        table->GetRows()->Add(row);
        row->AcceptChanges();
      }
      TQXDatSTableRowList* rows = table->GetRows();
      rows->GetItemsI(1)->BeginEdit();
      rows->GetItemsI(1)->SetData(0, Variant(20));
      rows->GetItemsI(1)->EndEdit();
      rows->GetItemsI(2)->Delete();
      TQXDatSRow* added = table->NewRow();
      added->SetData(0, Variant(5));
      rows->Add(added);
      const EQXException error(501, u"row failed");
      rows->GetItemsI(0)->SetRowError(&error);
      // Stored views: a sorted one and a filtered one over it.
      auto* byName = new TQXDatSView(table, u"ByName", TQXDatSViewCreator::vcUser);
      byName->GetMechanisms()->AddSort(u"Name;Id:D", u"", u"Name", {});
      byName->SetActive(true);
      auto* cheap = new TQXDatSView(table, u"Cheap", TQXDatSViewCreator::vcUser);
      cheap->SetSourceView(byName);
      cheap->GetMechanisms()->AddFilter(u"Price < 5", {});
      cheap->GetMechanisms()->AddStates({TQXDatSRowState::rsUnchanged, TQXDatSRowState::rsModified});
      cheap->SetActive(true);
    }
    for (const int version : {5, 9}) {
      for (const bool xml : {false, true}) {
        TQXBottomResourceOptions options;
        options.RestoreDefaults();
        options.SetStoreVersion(version);
        TMemoryStream stream;
        std::unique_ptr<TQXStorage> storage(xml ? static_cast<TQXStorage*>(new TQXXMLStorage(&options))
                                                : new TQXBinStorage(&options));
        storage->Open(String(), &stream, TQXStorageMode::smWrite);
        manager.SaveToStorage(storage.get());
        storage->Close();
        Seed("dats_storage_fuzz", std::string(1, xml ? '\x01' : '\x00') +
                                      std::string(static_cast<const char*>(stream.GetMemory()),
                                                  static_cast<size_t>(stream.GetSize())));
      }
    }
  }
}

}  // namespace

// Datasets saved by SaveToStream: plain fields with pending changes, nested rows, an older
// stream version; each in both formats (first byte: 1 for XML).
void DataSetLoadSeeds() {
  for (const int version : {-1, 5}) {
    for (const bool nested : {false, true}) {
      TQXDatSManager manager;
      Testing::TTestDataSet ds;
      ds.SetName(u"Goods");
      ds.Manager = &manager;
      TFieldDefs* defs = ds.GetFieldDefs();
      defs->Add(u"ID", TFieldType::ftInteger);
      defs->Add(u"Name", TFieldType::ftWideString, 20);
      defs->Add(u"Price", TFieldType::ftFloat);
      defs->Add(u"Notes", TFieldType::ftWideMemo);
      defs->Add(u"Stamp", TFieldType::ftDateTime);
      if (nested) defs->Add(u"Items", TFieldType::ftDataSet)->GetChildDefs()->Add(u"Qty", TFieldType::ftInteger);
      ds.CreateDataSet();
      for (int id = 1; id <= 3; ++id) {
        ds.Append();
        ds.FieldByName(u"ID")->SetAsInteger(id);
        ds.FieldByName(u"Name")->SetAsString(u"n\u00e9" + IntToStr(id));
        ds.FieldByName(u"Price")->SetAsFloat(id * 1.5);
        ds.FieldByName(u"Notes")->SetAsString(u"memo");
        ds.FieldByName(u"Stamp")->SetAsDateTime(45000.5 + id);
        ds.Post();
        if (nested) {
          TQXDatSTable* items = manager.GetTables()->TableByName(u"_QX_#Goods#Items");
          TQXDatSRow* child = items->NewRow();
          child->SetData(0, Variant(id * 10));
          child->SetParentRow(ds.GetCurrentRow());
          items->GetRows()->Add(child);
        }
      }
      ds.GetTable()->AcceptChanges();
      ds.SetCachedUpdates(true);
      ds.First();
      ds.Edit();
      ds.FieldByName(u"Name")->SetAsString(u"changed");
      ds.Post();
      ds.Last();
      ds.Delete();
      ds.GetResourceOptions()->SetStoreVersion(version);
      for (const bool xml : {false, true}) {
        TMemoryStream stream;
        ds.SaveToStream(&stream, xml ? TQXStorageFormat::sfXML : TQXStorageFormat::sfBinary);
        Seed("comp_dataset_load_fuzz", std::string(1, xml ? '\x01' : '\x00') +
                                           std::string(static_cast<const char*>(stream.GetMemory()),
                                                       static_cast<size_t>(stream.GetSize())));
      }
    }
  }
}

// One call of every registered function with as many arguments as it needs at least, taken in
// turn from the fixed row's columns and a few literals; the first byte asks for a value
// expression, so the target evaluates each call.
void ExpressionSeeds() {
  static const char16_t* const kArgs[] = {u"Qty", u"Name", u"Born", u"'A%'", u"2", u"Price", u"Empty", u"Nothing"};
  const TQXExpressionManager* m = QXExpressionManager();
  for (int i = 0, next = 0; i < m->GetFunctionCount(); ++i) {
    const auto& f = m->GetFunctions(i);
    const int count = std::max(f->GetArgMin(), 0);
    String text = f->GetName() + u"(";
    for (int a = 0; a < count; ++a) text += (a ? u", " : u"") + String(kArgs[next++ % std::size(kArgs)]);
    Seed("dats_expr_fuzz", "\x04" + Utf8Encode(text + u")"));
  }
}

// Server error texts of the shapes the MySQL driver reads, each with a command text after a zero
// byte: syntax errors quoting a fragment (also over lines, and one the text does not hold), and a
// missing table.
void MySQLTextSeeds() {
  const std::string head =
      "You have an error in your SQL syntax; check the manual that corresponds to your MariaDB server version for "
      "the right syntax to use near '";
  Seed("mysql_text_fuzz", head + "FORM t' at line 1" + std::string(1, '\0') + "SELECT * FORM t");
  Seed("mysql_text_fuzz", head + "= 2' at line 3" + std::string(1, '\0') + "SELECT 1\r\nFROM DUAL\nWHERE 1 = = :P");
  Seed("mysql_text_fuzz", head + "? FROM t' at line 1" + std::string(1, '\0') + "SELECT ? FROM t");
  Seed("mysql_text_fuzz", "Table 'shop.items' doesn't exist" + std::string(1, '\0') + "SELECT * FROM items");
  // Column texts of dates, times and numbers.
  Seed("mysql_text_fuzz", std::string("2024-02-29 13:14:15.123456") + std::string(1, '\0'));
  Seed("mysql_text_fuzz", std::string("-838:59:59.5") + std::string(1, '\0'));
  Seed("mysql_text_fuzz", std::string("0000-00-00") + std::string(1, '\0'));
  Seed("mysql_text_fuzz", std::string("20010203040506") + std::string(1, '\0'));
  Seed("mysql_text_fuzz", std::string("-12345678901234567890.25") + std::string(1, '\0'));
  // Metadata texts: a type, a routine's CREATE text, a table status comment with its table.
  Seed("mysql_text_fuzz", std::string("enum('x','it''s a)') unsigned") + std::string(1, '\0'));
  Seed("mysql_text_fuzz", std::string("CREATE DEFINER=`a(b`@`%` FUNCTION `f(`(IN `a,b` INT, OUT \"c\" "
                                      "ENUM('x)'), inlet DECIMAL(5,2) /* ) */) RETURNS int(11)\nRETURN (1)") +
                              std::string(1, '\0'));
  Seed("mysql_text_fuzz", std::string("InnoDB free: 1 kB; (`pb` `pa`) REFER `db`/`pair`(`b` `a`) ON DELETE CASCADE") +
                              std::string(1, '\0') + "child");
}

// PostgreSQL values of each kind as the conversions write them (binary, both date/time encodings),
// and the server's text forms of a few.
void PgValueSeeds() {
  TPgTypesManager types(nullptr);
  TQXBuffer buffer;
  TQXEncoder encoder(&buffer);
  encoder.SetEncoding(TQXEncoding::ecANSI);
  TPgValueContext ctx;
  ctx.Encoder = &encoder;
  auto head = [](uint32_t AOid, uint8_t AFlags) {
    const auto index = std::find(std::begin(CPgValueOids), std::end(CPgValueOids), AOid) - std::begin(CPgValueOids);
    return std::string{static_cast<char>(index), static_cast<char>(AFlags)};
  };
  auto binary = [&](uint32_t AOid, const void* AValue, uint32_t ALen) {
    for (uint8_t flags : {0, 2}) {
      ctx.IntegerDateTimes = flags == 0;
      uint8_t out[64];
      void* dest = out;
      uint32_t len = sizeof out;
      int format;
      if (ctx.QX2PgData(types.GetTypes(AOid), AValue, ALen, dest, len, format, false))
        Seed("pg_values_fuzz", head(AOid, flags) + std::string(static_cast<const char*>(dest), len));
    }
  };
  auto value = [&](uint32_t AOid, const auto& AValue) { binary(AOid, &AValue, sizeof AValue); };
  value(16, uint16_t{1});
  value(21, int16_t{-2});
  value(23, int32_t{70000});
  value(20, int64_t{-1});
  value(701, 1.5);
  value(27, std::array<uint8_t, 6>{3, 0, 7, 0, 0, 0});
  value(1082, int32_t{730120});
  value(1083, int32_t{3723004});
  value(1266, int32_t{3723004});
  value(1114, TSQLTimeStamp{1999, 12, 31, 23, 59, 59, 999});
  value(1184, TSQLTimeStamp{-4712, 1, 1, 0, 0, 0, 0});
  value(790, Currency::FromRaw(12300));
  value(2950, TGUID{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}});
  for (const char* text : {"12.5", "-0.00000005", "0", "1234567890123456789012345678901234567890123456789012345678901.234"}) {
    TBcd bcd;
    QXStr2BCD(text, -1, bcd, '.');
    value(1700, bcd);
  }
  for (auto kind : {TQXSQLTimeIntervalKind::itYear2Month, TQXSQLTimeIntervalKind::itDay2Second,
                    TQXSQLTimeIntervalKind::itHour2Second}) {
    TQXSQLTimeInterval interval = C_NullSQLTimeInterval;
    interval.Sign = -1, interval.Kind = kind, interval.Years = 3, interval.Months = 4, interval.Minutes = 5;
    value(1186, interval);
  }
  binary(1043, "abc ", 4);
  binary(1042, "ab  ", 4);
  binary(17, "\x01\xab", 2);
  binary(1562, "\xa8", 1);
  const std::pair<uint32_t, const char*> texts[] = {
      {23, "-70000"}, {16, "t"}, {701, "-Infinity"}, {1700, "-12.50"}, {1700, "NaN"}, {1082, "4714-11-24 BC"},
      {1083, "24:00:00"}, {1266, "01:02:03.004+05:30"}, {1114, "1999-12-31 23:59:59.999999"},
      {1184, "2000-01-01 02:00:00-04:30 BC"}, {1114, "infinity"}, {2950, "00112233-4455-6677-8899-aabbccddeeff"},
      {17, "\\x01ab"}, {1043, "abc"}};
  for (const auto& [oid, text] : texts) Seed("pg_values_fuzz", head(oid, 1) + text);
  // A stored routine's argument lists as the catalog gives them.
  Seed("pg_values_fuzz", std::string("\xFF\xC0") + "23;23;1007;25\ni;b;v;t\na;b;c");
  Seed("pg_values_fuzz", std::string("\xFF\xC0") + "23\nz\nx");
  // Walks: the server's binary forms of '{1,NULL,3}'::int4[], a closed path of two points, a box
  // and a composite of (int4 7, NULL).
  auto walk = [](uint32_t AOid, uint8_t AFlags, std::initializer_list<uint8_t> AValue) {
    const auto index = std::find(std::begin(CPgWalkOids), std::end(CPgWalkOids), AOid) - std::begin(CPgWalkOids);
    Seed("pg_values_fuzz", std::string{static_cast<char>(index), static_cast<char>(AFlags)} +
                               std::string(AValue.begin(), AValue.end()));
  };
  walk(1007, 64, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 23, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1,
                  0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 4, 0, 0, 0, 3});
  walk(602, 64, {1, 0, 0, 0, 2, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0,
                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  walk(603, 64, std::initializer_list<uint8_t>{0x40, 8, 0, 0, 0, 0, 0, 0, 0x40, 0x10, 0, 0, 0, 0, 0, 0,
                                               0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0});
  walk(1007, 64 | 128, {0, 0, 0, 2, 0, 0, 0, 23, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0, 25, 0xFF, 0xFF, 0xFF, 0xFF});
}

// Scripts for the script parser: four set-up bytes (encoding, database kind, separator and line
// ends, resume point), then the text in UTF-8.
void ScriptSeeds() {
  struct Script {
    char Kind;  // index of the database kind
    char Sep;   // index of the separator
    std::u16string_view Text;
  };
  using namespace std::string_view_literals;
  const Script scripts[] = {
      {0, 0, u"select 1;\nselect 'a;b' -- c;\n, \"x;y\" /* ; */ from t;;\nspool out.txt\ndef x=1\n@@nested.sql\n"},
      {1, 0, u"begin\n  x := '\u00e9';\nend;\n/\ncreate or replace procedure p is begin null; end;\n/\n"},
      {8, 3, u"set term ^;\ncreate\n database 'x.fdb'^execute block as begin x = 1; end^set char |^set number on^"},
      {10, 0, u"create function f() returns int as $q$ begin; return 1; end $q$ language sql; select $1, a$b;"},
      {2, 2, u"select 1\nGO\nGOTO x\n GO\nset line 'it''s'\nset onoff maybe\nset bogus\n"},
      {4, 0, u"select 'a\\';b'; set ident a.b@c:d x; set full a;b c\r\nprompt \u20ac\U0001F600\rlast"},
      // A line of NULs between two commands: the text is refused there.
      {0, 0, u"insert into t values (1);\n\0\0\0\0\ninsert into t values (2);\n"sv},
  };
  for (const Script& s : scripts)
    for (const char encoding : {'\x00', '\x03'}) {
      const std::string text = Utf8Encode(String(s.Text));
      std::string bytes = {encoding, s.Kind, s.Sep, '\x01'};
      if (encoding & 1) {
        const String wide(s.Text);
        bytes.append(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
      } else {
        bytes += text;
      }
      Seed("comp_scriptparser_fuzz", bytes);
    }
}

// Texts for the data mover's reader: four layout bytes (format and line ends; delimiter,
// separator and sample; encoding, flags and guessing; field count), a type and a width per field,
// then the text.
void TextReaderSeeds() {
  struct Layout {
    std::string Head;
    const char16_t* Text;
  };
  const Layout layouts[] = {
      {{'\x01', '\x00', '\x04', '\x03', '\x01', '\x0a', '\x05', '\x05', '\x02', '\x08'},
       u"\"a\"\"b\";12;1.5\r\n\"x;y\";-3;2e5\r\n\"\"\"\";;\r\n\"line\r\nbreak \";7;T\r\n"},
      {{'\x00', '\x00', '\x00', '\x02', '\x01', '\x05', '\x03', '\x03'}, u"ab   42\r\nxyz -1\r\n   \r\n"},
      {{'\x02', '\x00', '\x0c', '\x02', '\x01', '\x00', '\x06', '\x00'}, u"a \nb\n\n2026-01-02\n"},
      {{'\x01', '\x02', '\xe0', '\x00'}, u"ID;NAME;WHEN\n1;xyz;2026-01-02\n2;\"a;b\";2026-01-03 10:00\n"},
      {{'\x04', '\x03', '\x12', '\x04', '\x04', '\x01', '\x09', '\x00', '\x06', '\x00', '\x07', '\x00'},
       u"T|00FF|12/19/2026|12:30:00\r\nno||00/00/0000|00:00:00\r\n|1|x|\r\n"},
      {{'\x03', '\x00', '\x11', '\x02', '\x01', '\x00', '\x02', '\x00'}, u"\u00e9\t1,5\n\"\t\"\t-0\n\U0001F600\t\n"},
  };
  for (const Layout& l : layouts) {
    std::string bytes = l.Head;
    if (l.Head[2] % 3 == 2) {
      const String wide = l.Text;
      bytes.append(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    } else {
      bytes += Utf8Encode(l.Text);
    }
    Seed("comp_textreader_fuzz", bytes);
  }
}

// Escape sequences and markers for each dialect and switch of the dialects target (its first byte
// picks one of 66: SQLite, PostgreSQL, MySQL, SQL Server, Oracle, InterBase, SQL Anywhere, DB2,
// Access, Advantage, NexusDB).
void DialectSeeds() {
  static const char* const kTexts[] = {
      "SELECT {fn RIGHT(a, n - 1)}, {fn INSERT(s, 2, 3, 'x')} FROM t WHERE a = :a",
      "SELECT * FROM t WHERE a LIKE {escape '\\' 'x\\_%'}",
      "SELECT {fn TIMESTAMPDIFF(MONTH, {d '2024-01-31'}, {dt '2024-02-01 10:11:12'})}",
      "SELECT {fn TIMESTAMPADD(QUARTER, 2, {ts '2024-01-31 00:00:00'})}, {fn CONVERT(a, DATETIME)}",
      "SELECT {fn LOCATE('b', 'abc', 2)}, {fn DECODE(x, 1, 'a', 'b')}, {fn DAYNAME(d)}",
      "INSERT INTO t VALUES (:a, {l True}, {e 1.5}, {t '10:11:12'}) RETURNING id",
      "SET search_path TO s; {id 'my \"table'}",
      "{fn EXTRACT('day', d)} {fn IFNULL(a, 0)} {fn IF(a > 1, 'x', 'y')} {fn NOSUCH(1)}",
      "SELECT {s 'a\\'' OR 1=1 -- '}, {fn TIMESTAMPADD(WEEK, n - 1, d)}, {fn EXTRACT(EXTRACT, d)} FROM `t`",
      "SELECT {fn TIMESTAMPADD(FRAC_SECOND, a - b, d)}, {fn TRUNCATE(x, 2)}, {fn SCHEMA()} FROM [t]",
      "UPDATE OR INSERT INTO t (a) VALUES ({fn ROUND(:a)}) RETURNING {fn WEEK(d)} * 2, {fn CONVERT(a, VARBINARY(4))}",
  };
  for (int dialect = 0; dialect < 66; ++dialect)
    for (const char* text : kTexts) Seed("phys_dialects_fuzz", std::string(1, static_cast<char>(dialect)) + text);
  // The Oracle dialects follow the first 40.
  static const char* const kOracleTexts[] = {
      "SELECT {fn EXTRACT(IF, d)}, {fn EXTRACT('year', d)}, {fn TIMESTAMPDIFF(DAY, a, b)} FROM DUAL",
      "SELECT {fn CONVERT(a, TIME)}, {fn IF(a > 1, 'x', 'y')}, {t '12:30:00'}, {fn RANDOM()} FROM DUAL",
      "ALTER SESSION SET CURRENT_SCHEMA = {id 'a\"b'}; SELECT S.NEXTVAL, {fn LOCATE('b', s, 3)} FROM DUAL",
  };
  for (int dialect = 40; dialect < 45; ++dialect)
    for (const char* text : kOracleTexts)
      Seed("phys_dialects_fuzz", std::string(1, static_cast<char>(dialect)) + text);
  // LIKE patterns that escape a quote or end in the escape character, labelled durations, date
  // unit codes and CONVERT types, through every dialect.
  static const char* const kPatternTexts[] = {
      "SELECT * FROM t WHERE a LIKE {escape '\\' 'it\\''s\\'} OR b LIKE {escape '!' 'x!_!!!'}",
      "SELECT {fn TIMESTAMPDIFF('week', a, b)}, {fn TIMESTAMPADD(quarter, n - 1, {dt '2012-01-31'})}, {t '10'':00'}",
      "SELECT {fn EXTRACT(DAYNAME, d)}, {fn CONVERT(x, 'char')}, {fn CONVERT(x, NUMERIC)}, {fn DECODE(x, 1, 'a')}",
      "SET CURRENT SCHEMA {id 'a]\"b'}; CALL p({fn INSERT(s, n - 1, k * 2, a & b)}, {fn TRUNCATE(-1.5)})",
  };
  for (int dialect = 0; dialect < 66; ++dialect)
    for (const char* text : kPatternTexts)
      Seed("phys_dialects_fuzz", std::string(1, static_cast<char>(dialect)) + text);
  // Advantage (9.1, 10.0) and NexusDB follow the first 63.
  static const char* const kADSNexusTexts[] = {
      "SELECT {fn IFNULL( null , x)}, {fn TIMESTAMPDIFF('frac_second', a, b)}, {fn CONVERT(a, 'datetime')} FROM t",
      "EXECUTE PROCEDURE sp_CreateIndex(:t, {fn SUBSTRING(s, 2)}, {fn POSITION('b', s, 3)}, {fn EXTRACT(' day ', d)})",
  };
  for (int dialect = 63; dialect < 66; ++dialect)
    for (const char* text : kADSNexusTexts)
      Seed("phys_dialects_fuzz", std::string(1, static_cast<char>(dialect)) + text);
}

// Table, value column and twin names: each kind of quote, statement and comment marks,
// separators, parameter marks, keywords, blanks, names that look quoted, non-ASCII letters and
// their other case.
void IdentifierSeeds() {
  const char* const names[][3] = {
      {"a\"b", "c\"d", "e\"f"},        {"a[b]c", "[n]", "n"},          {"a`b", "`k`", "k"},
      {"q\"[`]x", "\"m\"", "m"},       {"semi;colon", "dash--dash", "slash/*star*/"},
      {"dot.ted", "at@sign", "brace{x}"}, {"ques?tion", "co:lon", "hash#tag"},
      {"select", "Order", "1st"},       {"  blank  name  ", " v ", "v"},
      {"café", "é", "É"},               {"É", "ÉÉ", "éé"},              {"x'y", "NEW_ID", "OLD_ID"},
  };
  for (const auto& n : names)
    Seed("phys_identifiers_fuzz", std::string(n[0]) + '\xFF' + n[1] + '\xFF' + n[2]);
}

// Scripts for the script component on an in-memory database: tables, rows, a query with a
// substitution, variables bound as parameters and as an array, settings, a value a VARIABLE
// cannot read, statements the database refuses (an attach and a copy into a file).
void ScriptEngineSeeds() {
  Seed("comp_script_fuzz", std::string("create table t (v varchar(20), n integer);\ninsert into t values ('a', 1);\n"
                                       "SET FEEDBACK ON\nDEFINE x = n\nselect &x, v from t;\n"));
  Seed("comp_script_fuzz", std::string("VARIABLE v NUMBER = 3\nPRINT v\nSET PARAMARRAY 2\ncreate table t (n integer);\n"
                                       "insert into t values (:v);\nSET PARAMARRAY 1\nselect count(*) from t;\n"));
  Seed("comp_script_fuzz", std::string("VARIABLE v NUMBER = 3\x0EPRINT v\nPROMPT done\nREM a remark\nEXIT\n"));
  Seed("comp_script_fuzz", std::string("attach database 'x.db' as x;\nvacuum into 'y.db';\nSET TERMINATOR ^\n"
                                       "create trigger g after insert on t begin select 1; end^\n"));
}

// Firebird column descriptions and a row: a date, a time and a stamp at their edges, a scaled
// 16-bit integer, a UTF-8 VARYING, a text blob's identifier, a stamp past its day, a scale above 0
// and a 128-bit integer of a newer server.
void IBValuesSeeds() {
  struct TCol {
    int16_t Type, Scale, SubType, Len;
  };
  auto input = [](std::initializer_list<TCol> ACols, const std::string& ARow) {
    std::string bytes(1, static_cast<char>(ACols.size() - 1));
    for (const TCol& c : ACols) bytes.append(reinterpret_cast<const char*>(&c), sizeof c);
    return bytes + ARow;
  };
  auto le = [](int64_t AValue, int ABytes) {
    std::string r;
    for (int i = 0; i < ABytes; ++i) r += static_cast<char>((AValue >> (8 * i)) & 0xFF);
    return r;
  };
  const std::string notNull = le(0, 2);
  Seed("ib_values_fuzz", input({{571, 0, 0, 4}, {561, 0, 0, 4}, {511, 0, 0, 8}},
                               notNull + le(0, 4) + notNull + le(863999999, 4) + notNull + le(2958464, 4) + le(0, 4)));
  Seed("ib_values_fuzz", input({{501, -2, 0, 2}, {449, 0, 4, 12}, {521, 1, 1, 8}},
                               notNull + le(-12345, 2) + notNull + le(5, 2) + "caf\xC3\xA9" + std::string(9, '\0') +
                                   notNull + le(42, 8)));
  Seed("ib_values_fuzz", input({{511, 0, 0, 8}}, notNull + le(0, 4) + le(864000000, 4)));
  Seed("ib_values_fuzz", input({{497, 1, 0, 4}}, notNull + le(7, 4)));
  Seed("ib_values_fuzz", input({{32753, 0, 0, 16}}, notNull + std::string(16, '\x01')));
}

// InterBase/Firebird status vectors and parameter blocks: a unique-key violation with its
// constraint's name, a metadata error naming its object in a cluster of its own, a user exception
// number; parameter lines of every kind; a block of every item the reader takes.
void IBWrapperSeeds() {
  auto words = [](std::initializer_list<uint32_t> AWords, const std::string& ATexts) {
    std::string bytes(1, '\0');
    for (uint32_t w : AWords) bytes.append(reinterpret_cast<const char*>(&w), 4);
    return bytes + ATexts;
  };
  Seed("ib_wrapper_fuzz", words({1, 335544665, 2, 0, 2, 0, 0}, std::string("PK_T\0T", 6)));
  Seed("ib_wrapper_fuzz", words({1, 335544351, 1, 335544382, 2, 0, 0}, "T1"));
  Seed("ib_wrapper_fuzz", words({1, 335544351, 1, 335544382, 2, 0, 1, 336068645, 2, 0, 0}, std::string("x\0F1", 4)));
  Seed("ib_wrapper_fuzz", words({1, 335544569, 1, 335544436, 4, 204, 1, 335544580, 1, 335544382, 2, 0, 0}, "NOPE"));
  Seed("ib_wrapper_fuzz", words({1, 335544517, 4, 7, 0}, ""));
  Seed("ib_wrapper_fuzz", std::string("\x01user_name = sysdba\npage_size=65536\ndialect=3\nforce_write\nno_z\nskip=1"));
  Seed("ib_wrapper_fuzz", std::string("\x02\xE4\x07\xEF\xBE\x01\x00\x00\x80\x03\x00" "abc", 14));
  // Information replies: a page size, Firebird's version strings, read counts, two user names.
  using namespace std::string_literals;
  Seed("ib_wrapper_fuzz", "\x03\x00\x0E\x04\x00\x00\x20\x00\x00\x01"s);
  Seed("ib_wrapper_fuzz", "\x03\x01\x67\x0A\x00\x02\x03" "3.0" "\x04" "WI-V\x01"s);
  Seed("ib_wrapper_fuzz", "\x03\x02\x17\x0C\x00\x80\x00\x03\x00\x00\x00\x81\x00\x00\x01\x00\x00\x01"s);
  Seed("ib_wrapper_fuzz", "\x03\x03\x35\x07\x00\x06SYSDBA\x35\x02\x00\x01U\x01"s);
  // Statement information replies: a statement type, a plan, row counts (two inserted, none updated).
  Seed("ib_wrapper_fuzz", "\x04\x00\x15\x04\x00\x01\x00\x00\x00\x01"s);
  Seed("ib_wrapper_fuzz", "\x04\x01\x16\x10\x00" "PLAN (T NATURAL)" "\x01"s);
  Seed("ib_wrapper_fuzz", "\x04\x02\x17\x0F\x00\x0E\x04\x00\x02\x00\x00\x00\x0F\x04\x00\x00\x00\x00\x00\x01"s);
  // A blob information reply: two segments, 65535 at most, 70000 bytes, segmented.
  Seed("ib_wrapper_fuzz", "\x05\x04\x04\x00\x02\x00\x00\x00\x05\x04\x00\xFF\xFF\x00\x00\x06\x04\x00\x70\x11\x01\x00\x07\x04\x00\x00\x00\x00\x00\x01"s);
}

// Replies of the Firebird services manager: a line, an empty line at a timeout, the end; a user
// list in two parts and a user list with every item the server sends.
void IBServiceSeeds() {
  using namespace std::string_literals;
  Seed("ib_service_fuzz", "\x00\x3E\x05\x00hello\x01"s);
  Seed("ib_service_fuzz", "\x00\x3E\x00\x00\x40\x01"s);
  Seed("ib_service_fuzz", "\x00\x3E\x00\x00\x01"s);
  Seed("ib_service_fuzz", "\x01\x09\x44\x05\x00\x07\x02\x00U1\x01\x08\x44\x04\x00\x05\x07\x00\x00\x01\x04\x44\x00\x00\x01"s);
  Seed("ib_service_fuzz",
       "\x02\x07\x02\x00U1\x0A\x03\x00Ann\x0B\x00\x00\x0C\x01\x00L\x05\x01\x00\x00\x00\x06\x02\x00\x00\x00"
       "\x09\x01\x00G\x3C\x01\x00R\x0D\x00\x00\x00\x00\x07\x02\x00U2"s);
}

// Driver-manager trace records as unixODBC writes them (a PWD it masked, a PASSWORD it did not),
// with CR LF lines and multi-byte text, behind cut seeds that split them finely and coarsely.
void ODBCTraceSeeds() {
  const std::string trace =
      "[ODBC][4242][1797675361.005567][SQLDriverConnectW.c][290]\n"
      "\t\tEntry:\n"
      "\t\t\tConnection = 0x55e63007b500\n"
      "\t\t\tStr In = [DSN=qx;PWD=********;PASSWORD=s3cret;Database=caf\xC3\xA9 \xE2\x82\xAC.db][length = 60]\r\n"
      "[ODBC][4242][1797675361.008365][SQLDriverConnectW.c][1809]\r\n"
      "\t\tExit:[SQL_SUCCESS]\n"
      "\t\tENTER SQLFetch \n\t\tEXIT  SQLFetch  with return code 0\n\xF0\x9F\x98\x80";
  for (uint64_t seed : {uint64_t{1}, uint64_t{0x9E3779B97F4A7C15}, uint64_t{0xFFFFFFFFFFFFFFFF}})
    Seed("odbc_trace_fuzz", std::string(reinterpret_cast<const char*>(&seed), 8) + trace);
}

// Definitions for the ODBC connection-string builder: a driver name, map entries of every form
// (the byte after "m" picks renamed, plain, dropped or raw), parameters with values that need
// braces or may not go raw, and Database texts with and without "=".
void ODBCConnStrSeeds() {
  // "m" + form digit (0 renamed, 1 plain, 2 dropped, 3 raw) + name digit; "p" + name digit.
  Seed("odbc_connstr_fuzz", std::string("Microsoft Access Driver (*.mdb)\nm00\nm31\nm10\nm21\n"
                                        "p0=a;b\np1=p@ss!(w)\np8=plain\ndC:/db/x.mdb"));
  Seed("odbc_connstr_fuzz", std::string("\nm31\nm02\np1=sec;DSN=other\np2= blank "));
  Seed("odbc_connstr_fuzz", std::string("SQLite\nm00\nm11\nm33\np0=u\ndp1=v;Q1=w;K0=x;Other=1\np3={x}"));
  // The drivers' own maps ("M" + the map's number): Access, DB2, SQL Anywhere (its raw file name), SQL Server.
  Seed("odbc_connstr_fuzz", std::string("Microsoft Access Driver (*.mdb, *.accdb)\nM0\np1=Admin\np2=se;cret\n"
                                        "d/data/my db.mdb\np5=1"));
  Seed("odbc_connstr_fuzz", std::string("IBM DB2 ODBC DRIVER\nM1\np3=SAMPLE\np5=db.local\np2={pw}\ndPAY"));
  Seed("odbc_connstr_fuzz", std::string("SQL Anywhere 12\nM2\np\x04=eng\np\x06=/d/x.db\np\x05=demo\np\x01=s;q"));
  Seed("odbc_connstr_fuzz", std::string("SQL Server Native Client 11.0\nM3\np1=sa\np2=pw;x\ndsales\np4=srv\n"));
}

// Definitions for the PostgreSQL connection-string builder ("a" + keyword pick + quoting form +
// value for a PGAdvanced entry; "s", "p", "d", "u", "w", "t" the other keys): an empty value before
// a Server, values with blanks, quotes and backslashes, a URI, keywords that are no plain word and
// a NUL in a value.
void PgConnStrSeeds() {
  auto entry = [](int APick, int AForm, const std::string& AValue) {
    return std::string{'a', static_cast<char>(APick), static_cast<char>(AForm)} + AValue + "\n";
  };
  Seed("pg_connstr_fuzz", entry(1, 0, "") + "shost.example\np\x10\nddb\nuu\nwp w'x\\y\nt5");
  Seed("pg_connstr_fuzz", entry(0, 1, "-c search_path=x") + entry(2, 2, "dis able") + "s10.0.0.1");
  Seed("pg_connstr_fuzz", entry(200, 0, "postgresql://other/db?sslmode=disable") + "sh");
  Seed("pg_connstr_fuzz", entry(200, 0, "ssl mode=x") + entry(201, 0, "nosuch=1") + "sh");
  Seed("pg_connstr_fuzz", entry(0, 0, "'it\\'s'") + entry(12, 0, "C:\\certs\\r.crt") + "scaf\xC3\xA9");
  Seed("pg_connstr_fuzz", entry(0, 1, std::string("a\0b", 3)) + "sh");
}

// Diagnostic messages for the drivers' message readers: the first byte picks the reader
// (0 Access, 1 DB2; SQL Anywhere: 2 object names, 3 the place of a syntax error (message, a line
// break, the command), 4 event messages; SQL Server: 5 object names, 6 server messages).
void ODBCMessagesSeeds() {
  Seed("odbc_messages_fuzz", std::string("\x00") + "The engine cannot find the input table or query 'Orders 2'.");
  Seed("odbc_messages_fuzz", std::string("\x00") + "Could not find file ''.");
  Seed("odbc_messages_fuzz", std::string("\x01") + "SQL0204N  \"ADMIN.MISSING\" is an undefined name.");
  Seed("odbc_messages_fuzz", std::string("\x01") + "SQL0803N  one \" quote only");
  Seed("odbc_messages_fuzz", std::string(1, '\x02') + "Index 'ux_t' for table 't' would not be unique");
  Seed("odbc_messages_fuzz", std::string(1, '\x03') +
                                 "Syntax error or access violation: near 'FROMM' in SELECT * [FROMM] T\nSELECT * FROMM T");
  Seed("odbc_messages_fuzz", std::string(1, '\x03') +
                                 "Syntax error or access violation: near 'X' in ...[X] = 1...\nSELECT a FROM t WHERE X = 1");
  Seed("odbc_messages_fuzz", std::string(1, '\x04') + "_QX_$$ORDERS$$it's 42");
  Seed("odbc_messages_fuzz", std::string(1, '\x04') + "_QX_$$caf\xC3\xA9");
  Seed("odbc_messages_fuzz", std::string(1, '\x05') + "Violation of PRIMARY KEY constraint 'PK_t'.");
  Seed("odbc_messages_fuzz", std::string(1, '\x06') + "[Microsoft][SQL Server Native Client 11.0][SQL Server]Changed.");
  Seed("odbc_messages_fuzz", std::string(1, '\x06') + "[SQL Server]one only");
  Seed("odbc_messages_fuzz", std::string(1, '\x07') +
                                 "<qn:QueryNotification><qn:Message>orders</qn:Message></qn:QueryNotification>");
  Seed("odbc_messages_fuzz", std::string(1, '\x07') + "</qn:Message>x<qn:Message>");
}

// Names files for the OCI wrapper's alias scan: aliases with descriptions, comments and quotes
// holding parentheses, nested lists, an unbalanced close brace, bytes above 127.
void OraWrapperSeeds() {
  Seed("ora_wrapper_fuzz", std::string("abc.world = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1521))"
                                       "(CONNECT_DATA = (SERVICE_NAME = orcl)))\n# a comment ( with a brace\n"));
  Seed("ora_wrapper_fuzz", std::string("A1=(x)\r\nB_2$#-.z =\n  (y (nested (deeper)))\nc3=(z)"));
  Seed("ora_wrapper_fuzz", std::string("'quoted (' real = (x)\n'over\nlines' tail # it's\nnext"));
  Seed("ora_wrapper_fuzz", std::string("first = (x)\nsecond = (y))\nthird"));
  static const char CWithZero[] = "caf\xC3\xA9 = (x)\nx\ty,z;w\0after zero";
  Seed("ora_wrapper_fuzz", std::string(CWithZero, sizeof CWithZero - 1));
  // NUMBER bytes (123.45, -5, zero, +oo, a value past the record), DATE bytes (a date, a month of
  // 13), a BCD record of 123.45.
  Seed("ora_wrapper_fuzz", std::string("\xF1\x04\xC2\x02\x18\x2E"));
  Seed("ora_wrapper_fuzz", std::string("\xF1\x03\x3E\x60\x66"));
  Seed("ora_wrapper_fuzz", std::string("\xF1\x01\x80"));
  Seed("ora_wrapper_fuzz", std::string("\xF1\x02\xFF\x65"));
  Seed("ora_wrapper_fuzz", std::string("\xF1\x02\xFF\x02"));
  Seed("ora_wrapper_fuzz", std::string("\xF2\x78\x70\x0C\x1F\x18\x3C\x3C"));
  Seed("ora_wrapper_fuzz", std::string("\xF2\x78\x70\x0D\x1F\x18\x3C\x3C"));
  Seed("ora_wrapper_fuzz", std::string("\xF3\x05\x02\x12\x34\x50", 6));
  // Intervals (a negative year-month record, texts), time-stamp parts with a zone of 0:-30.
  Seed("ora_wrapper_fuzz", std::string("\xF5\xFF\x07\0\0\0\x01\0\0\0\x02\0\0\0", 14));
  Seed("ora_wrapper_fuzz", std::string("\xF5\xF5-3 04:05:06.789"));
  Seed("ora_wrapper_fuzz", std::string("\xF5\xF5" "1-2"));
  Seed("ora_wrapper_fuzz", std::string("\xF6\xE8\x07\x02\x1D\x0D\x0E\x0F\x15\xCD\x5B\x07\x00\xE2", 14));
  // Database texts: user/password@server AS mode, an easy-connect server, the external login.
  Seed("ora_wrapper_fuzz", std::string("\xF4scott/tiger@orcl AS SYSDBA"));
  Seed("ora_wrapper_fuzz", std::string("\xF4scott/ti@ger@host:1521/svc as sysoper"));
  Seed("ora_wrapper_fuzz", std::string("\xF4host:1521/svc"));
  Seed("ora_wrapper_fuzz", std::string("\xF4/@orcl"));
}

// Texts the Advantage wrapper reads: alias files (the Databases section with each table-type code,
// values with blanks and several ";", other sections, lines without "=", bytes above 127 and a zero
// byte), engine error texts (a code and a place, numbers that are none, a place past the text) and
// connection strings (secret keys in any case, braced values, an unclosed brace).
void AdsTextSeeds() {
  Seed("ads_text_fuzz", std::string("\x02Error 7200: AQE Error: State = 23000; NativeError = 7057; -- Location of error in the "
                                    "SQL statement is: 12 The key value supplied for PK_X is not unique."));
  Seed("ads_text_fuzz", std::string("NativeError = 12x; -- Location of error in the SQL statement is: 99999999999"));
  Seed("ads_text_fuzz", std::string("caf\xC3\xA9 -- Location of error in the SQL statement is: 5"));
  Seed("ads_text_fuzz", std::string("Data Source=/d/x.add;DDPassword=a;User ID=u;password={b;c}=d;EncryptionPassword={open"));
  Seed("ads_text_fuzz", std::string("[Databases]\nSales=C:\\Data;c\nStock=/srv/stock; D\nPlain=/srv/plain\n"
                                    "Odd= /srv/odd ; zz ;more\n[Other]\nSales=/elsewhere\n"));
  Seed("ads_text_fuzz", std::string("; a comment\n[databases]\nnoequals\n=novalue\nA=;n\nV=x;v\r\n"));
  static const char CWithZero[] = "[Databases]\ncaf\xC3\xA9=/d;a\n\0Hidden=/h\n";
  Seed("ads_text_fuzz", std::string(CWithZero, sizeof CWithZero - 1));
}

// Form files of every tag, flag and nesting, written by the form stream's own writer, for both
// targets: the binary forms and their text.
void FormStreamSeeds() {
  const std::string texts[] = {
      "object Form1: TForm1\r\n  Left = -5\r\n  Width = 300\r\n  Big = 70000\r\n  Huge = 5000000000\r\n"
      "  Ratio = 1.5\r\n  S = 1.5s\r\n  D = 2.25d\r\n  C = -1.2345c\r\n  T = 45000.5t\r\n"
      "  Caption = 'It''s'#13#10'done'\r\n  L = 'ab'l\r\n  U = 'x'u\r\n  W = 'h'#300w\r\n"
      "  Align = alClient\r\n  A = True\r\n  B = False\r\n  N = nil\r\n  Z = Null\r\n"
      "  Anchors = [akLeft, akTop]\r\n  Data = {0AB1FF}\r\n  Strings = (\r\n    'a'\r\n    1\r\n    ())\r\n"
      "  Items = <\r\n    item\r\n      W = 1\r\n    end>\r\n"
      "  inherited Frame1: TFrame1 [2]\r\n    inline TEdit\r\n    end\r\n  end\r\nend\r\n",
      "object TForm\r\nend\r\n",
  };
  for (const std::string& text : texts) {
    const std::string binary = FormTextToBinary(text);
    Seed("rtl_formbinary_fuzz", binary);
    Seed("rtl_formtext_fuzz", FormBinaryToText(binary));
  }
}

// Rule files, forms and sources for the form converter, cut by NUL bytes: replacements with and
// without units, a removal, conversions with pictures, a uses clause with comments and code
// beside it, many stars over a long line.
void FormConvSeeds() {
  const std::string source =
      "unit Unit1;\ninterface\nuses\n  SysUtils, // base\n  Classes;\ntype\n  TForm1 = class(TForm)\n"
      "    Query1: TOldQuery;\n  end;\nimplementation\nuses Other { x };\nend.\n";
  const std::string form = "object Form1: TForm1\n  object Query1: TOldQuery\n  end\nend\n";
  auto seed = [](const std::string& ARules, const std::string& AForm, const std::string& ASource) {
    Seed("formconv_rules_fuzz", ARules + std::string(1, '\0') + AForm + std::string(1, '\0') + ASource);
  };
  seed("[TOldQuery]-[TNewQuery]-[uNewUnit, uNewClient]\n[]-[]-[Other]\n", form, source);
  seed("; comment\n[TOld%s]-[TNew%s]\n[Query%n:(#);]-[Q%0]\n[%d:dd.mm.yy;]-[%0]\n", form, source);
  seed("[" + std::string(20, '*') + "a]-[b]\n", std::string(2000, 'a'), "interface uses A, B; const X = 1;\n");
  seed("[a@b]-[x]\n[%q]-[y]\n[x%]-[%]\n", "x\n", "uses A;\nimplementation\n");
}

// Query-builder files from the writer: two linked tables, a self-link, one minimized window, the
// output columns; then an older version and a refused file.
void QueryFileSeeds() {
  TQXQBldrModel m;
  TQXQBldrTableSnap t;
  t.FTableName = u"EMPLOYEE";
  t.FTableAlias = u"E";
  t.FTop = 500;
  t.FWidth = 150;
  t.FHeight = 120;
  t.FFields = {u"*", u"A", u"B", u"C"};
  t.FChecked = {true, false, true, false};
  m.FTables.push_back(t);
  t.FTableName = u"DEPARTMENT";
  t.FTableAlias = u"";
  t.FMinimized = true;
  t.FChecked = {false, true};
  m.FTables.push_back(t);
  m.FLinks.push_back({0, 1, u"A", u"C", 2, 1});
  m.FLinks.push_back({0, 0, u"B", u"C", 0, 3});
  m.FColumns.push_back({{u"*", u"E", u"Show", u"", u"Count", u""}});
  m.FColumns.push_back({{u"B", u"E", u"", u"Desc", u"", u"Group"}});
  m.FColumns.push_back({{u"A", u"DEPARTMENT", u"Show", u"Asc", u"Max", u""}});
  TQXQBldrLayout layout;
  Seed("guix_qbfile_fuzz", QXQBldrWriteFile(m, layout));
  layout.FMaximized = true;
  m.FColumns.clear();
  Seed("guix_qbfile_fuzz", QXQBldrWriteFile(m, layout));
  Seed("guix_qbfile_fuzz", std::string("[Main]\r\nQuonixQB=1\r\nW=1,2,3,4\r\nC=1,2,0,4\r\nD=1,2\r\n[Tables]\r\n"
                                       "0=GONE,,1,1,1\r\n"));
}

// The shipped explorer definition file, and small ones with each malformed request.
void ExplorerDefFileSeeds() {
  Seed("explorer_deffile_fuzz", FileBytes(u"" QX_SOURCE_DIR "/tools/explorer/QXExplorer.ini"));
  const char* level = "[ANY.Hierarchy.ByObjType]\nLevel=:T;U\nLevel1=T:F\n";
  for (const char* set : {"[ANY.T]\nSQL=#mkTables,[tkTable][osMy]\nObjName=#full_name,[A;B;;C]:\n",
                          "[ANY.T]\nSQL=#mkTables\n", "[ANY.T]\nSQL=#mkTableFields,[A;B\n",
                          "[ANY.U]\nSQL=#mkTables,[tkNothing][]\nObjPush=A;B;C:P;Q\nImageIndex=x\n",
                          "[ANY.T]\nSQL=#mkCatalogs,\nObjName=#other,[A]:\n"})
    Seed("explorer_deffile_fuzz", std::string(level) + set);
}

// The BDE export fixture, and small exports with clashing names, a bad number and no sections.
void BDEExportSeeds() {
  Seed("explorer_bdeexport_fuzz", FileBytes(u"" QX_SOURCE_DIR "/tests/standins/bde/bde_export.ini"));
  for (const char* text : {"[ALIAS:A]\nTYPE=DB2\n[ALIAS:a]\nTYPE=MSSQL\n[ALIAS:A_1]\nTYPE=ORACLE\n",
                           "[DRIVER:X]\nODBC DSN=d\nROWSET SIZE=x\n[ALIAS:B]\nTYPE=X\n",
                           "[ALIAS:C]\nTYPE=MSSQL\nMAX QUERY TIME=99999999999\n", "TYPE=ORACLE\n"})
    Seed("explorer_bdeexport_fuzz", std::string(text));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  GOut = argv[1];
  char tmpl[] = "/tmp/qxseeds.XXXXXX";
  GScratch = ::mkdtemp(tmpl);
  DefinitionSeeds();
  ODBCConnStrSeeds();
  PgConnStrSeeds();
  ODBCMessagesSeeds();
  LinkFileSeeds();
  SettingsSeeds();
  NumberSeeds();
  FormatSeeds();
  EncodingSeeds();
  VariantSeeds();
  IntervalSeeds();
  DatSStorageSeeds();
  {
    TMemoryStream stream;
    TQXXMLStorage xml(nullptr);
    StorageSeeds(xml, "stan_xmlstorage_fuzz", stream);
  }
  {
    TMemoryStream stream;
    TQXBinStorage bin(nullptr);
    StorageSeeds(bin, "stan_binstorage_fuzz", stream);
  }
  ObjectTextSeeds();
  ComponentFormSeeds();
  MoniRemoteSeeds();
  ExpressionSeeds();
  BDEExportSeeds();
  PgValueSeeds();
  DialectSeeds();
  IdentifierSeeds();
  ScriptSeeds();
  TextReaderSeeds();
  IBWrapperSeeds();
  IBValuesSeeds();
  ScriptEngineSeeds();
  IBServiceSeeds();
  MySQLTextSeeds();
  ODBCTraceSeeds();
  DataSetLoadSeeds();
  OraWrapperSeeds();
  AdsTextSeeds();
  QueryFileSeeds();
  FormConvSeeds();
  FormStreamSeeds();
  ExplorerDefFileSeeds();
  std::system(("rm -rf '" + GScratch + "'").c_str());
  return 0;
}
