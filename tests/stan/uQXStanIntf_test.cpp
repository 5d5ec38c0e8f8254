// The shared constant tables must stay aligned with the enumerations that index them: a value
// inserted into an enumeration without its table entry shifts every later name.
#include <gtest/gtest.h>

#include "RtlString.h"
#include "uQXGUIxIntf.h"
#include "uQXPhysIntf.h"
#include "uQXStanConst.h"
#include "uQXStanError.h"
#include "uQXStanTestDoubles_fixture.h"

using namespace Quonix;

TEST(SharedTables, IndexedByTheirEnumerations) {
  // Data type names: the value names without "dt", for every value.
  ASSERT_EQ(EnumCount<TQXDataType>(), 41);
  for (int i = 0; i < EnumCount<TQXDataType>(); ++i)
    EXPECT_EQ(String(u"dt") + String(C_QX_DataTypeNames[i]), GetEnumName(static_cast<TQXDataType>(i)));
  EXPECT_EQ(S_QX_Bools[false], u"False");
  EXPECT_EQ(S_QX_Bools[true], u"True");

  struct Row {
    TQXRDBMSKind Kind;
    const char16_t* Id;
    const char16_t* KindName;
  };
  const Row rows[] = {
      {TQXRDBMSKind::mkUnknown, u"", u""},           {TQXRDBMSKind::mkOracle, u"Ora", u"ORACLE"},
      {TQXRDBMSKind::mkMSSQL, u"MSSQL", u"MSSQL"},   {TQXRDBMSKind::mkMSAccess, u"MSAcc", u"MSACCESS"},
      {TQXRDBMSKind::mkMySQL, u"MySQL", u"MYSQL"},   {TQXRDBMSKind::mkDB2, u"DB2", u"DB2"},
      {TQXRDBMSKind::mkASA, u"ASA", u"ASA"},         {TQXRDBMSKind::mkADS, u"ADS", u"ADS"},
      {TQXRDBMSKind::mkInterbase, u"IB", u"INTRBASE"}, {TQXRDBMSKind::mkSQLite, u"SQLite", u"SQLITE"},
      {TQXRDBMSKind::mkPostgreSQL, u"PG", u"POSTGRESQL"}, {TQXRDBMSKind::mkNexus, u"Nexus", u"NEXUS"},
      {TQXRDBMSKind::mkDataSnap, u"DataSnap", u"DATASNAP"}, {TQXRDBMSKind::mkOther, u"", u"OTHER"},
  };
  ASSERT_EQ(std::size(rows), static_cast<size_t>(EnumCount<TQXRDBMSKind>()));
  for (const Row& r : rows) {
    EXPECT_EQ(C_QX_PhysRDBMSIds[Ord(r.Kind)], r.Id) << Utf8Encode(GetEnumName(r.Kind));
    EXPECT_EQ(C_QX_PhysRDBMSKinds[Ord(r.Kind)], r.KindName) << Utf8Encode(GetEnumName(r.Kind));
  }
}

TEST(SharedTables, OrdinalsThatStoredDataDependsOn) {
  // Storage writes some enumerations by ordinal: spot checks at the ends of the longer ones.
  EXPECT_EQ(Ord(TQXDataType::dtObject), 40);
  EXPECT_EQ(Ord(TQXCommandExceptionKind::ekInvalidParams), 14);
  EXPECT_EQ(EnumCount<TQXPhysEscapeFunction>(), 70);
  EXPECT_EQ(GetEnumName(TQXPhysEscapeFunction::efNONE), u"efNONE");
  EXPECT_EQ(EnumCount<TQXPhysCommandKind>(), 22);
  // Sets over more than 64 values work.
  TQXSet<TQXPhysEscapeFunction> s{TQXPhysEscapeFunction::efNONE, TQXPhysEscapeFunction::efASCII};
  EXPECT_EQ(SetToString(s), u"[efASCII, efNONE]");
  EXPECT_EQ(SetToString(TQXGUIxScriptOptions{TQXGUIxScriptOption::ssAutoHide}), u"[ssAutoHide]");
}

// ---------------------------------------------------------------------------------------------
// Monitor adapter helper and component proxy

namespace {

using QuonixTest::TCallLogMoniClient;
using QuonixTest::TTestObject;

class TApplication : public TComponent {
  QX_COMPONENT_CLASS(TApplication, TComponent)
 public:
  using TComponent::TComponent;
};

// A traced object whose name, parent and handle come from its helper.
struct TracedObject {
  IPtr<TTestObject> Obj{new TTestObject()};
  std::unique_ptr<TQXMoniAdapterHelper> Helper;
  explicit TracedObject(TObject* AParent = nullptr)
      : Helper(std::make_unique<TQXMoniAdapterHelper>(Obj.Get(), AParent)) {
    Obj->Offers = {IQXStanObject::IID, IQXMoniAdapter::IID};
    Obj->Helper = Helper.get();
  }
};

String AddressOf(const void* p) { return QXObjectAddressText(p); }

}  // namespace

TEST(MoniAdapterHelper, RegistersOnlyWithATracingClient) {
  IPtr<TCallLogMoniClient> client(new TCallLogMoniClient());
  {
    TracedObject traced;
    client->Tracing = false;
    traced.Helper->RegisterClient(client.Get());
    EXPECT_FALSE(traced.Helper->GetIsRegistered());
    EXPECT_EQ(traced.Helper->GetHandle(), 0u);
    traced.Helper->RegisterClient(nullptr);
    EXPECT_FALSE(traced.Helper->GetIsRegistered());
  }
  EXPECT_TRUE(client->Calls.empty());  // nothing registered, nothing unregistered on destruction

  client->Tracing = true;
  {
    TracedObject traced;
    traced.Helper->RegisterClient(client.Get());
    EXPECT_TRUE(traced.Helper->GetIsRegistered());
    EXPECT_EQ(traced.Helper->GetHandle(), 7u);
    traced.Helper->RegisterClient(client.Get());  // already registered: nothing happens
  }
  // The client still sees the handle while it unregisters.
  EXPECT_EQ(client->Calls, (std::vector<std::string>{"register", "changed", "unregister 7"}));

  // A client without a registry answers 0: asked to trace, yet not registered.
  client->Calls.clear();
  client->NextHandle = 0;
  {
    TracedObject traced;
    traced.Helper->RegisterClient(client.Get());
    EXPECT_FALSE(traced.Helper->GetIsRegistered());
  }
  EXPECT_EQ(client->Calls, (std::vector<std::string>{"register", "changed"}));
}

TEST(MoniAdapterHelper, UnregisteringClearsTheHandleEvenWhenTheClientFails) {
  IPtr<TCallLogMoniClient> client(new TCallLogMoniClient());
  TracedObject traced;
  traced.Helper->RegisterClient(client.Get());
  client->FailUnregister = true;
  EXPECT_THROW(traced.Helper->UnRegisterClient(), Exception);
  EXPECT_FALSE(traced.Helper->GetIsRegistered());
  // A failing client on destruction does not escape the destructor.
  traced.Helper->RegisterClient(client.Get());
  EXPECT_NO_THROW(traced.Helper.reset());
}

TEST(MoniAdapterHelper, NamesAndParentsForErrorsAndTraces) {
  // Without a component owner: the role, the class name and the 16-digit address.
  IPtr<TTestObject> manager = QuonixTest::MakeNamed(u"Manager");
  TracedObject traced(manager.Get());
  traced.Helper->SetOwner(manager.Get(), u"Cmd");
  EXPECT_EQ(traced.Helper->GetName(), u"Cmd: TTestObject(" + AddressOf(traced.Obj.Get()) + u")");
  EXPECT_EQ(AddressOf(traced.Obj.Get()).size(), 17u);
  EXPECT_EQ(traced.Helper->GetParent().Get(), static_cast<IQXStanObject*>(manager.Get()));

  EQXException e(1, u"");
  e.SetQXObjectName(traced.Obj.Get());
  EXPECT_EQ(e.GetQXObjName(), u"Manager.Cmd: TTestObject(" + AddressOf(traced.Obj.Get()) + u")");

  // Owned by a component: named after the component; the chain stops below the application.
  TApplication app;
  auto* module = new TComponent(&app);
  module->SetName(u"DataModule1");
  auto* conn = new TQXComponent(module);
  conn->SetName(u"Conn1");
  traced.Helper->SetOwner(conn, u"");
  EXPECT_EQ(traced.Helper->GetName(), u"Conn1");
  e.SetQXObjectName(traced.Obj.Get());
  EXPECT_EQ(e.GetQXObjName(), u"DataModule1.Conn1");
  traced.Helper->SetOwner(conn, u"Tx");
  e.SetQXObjectName(traced.Obj.Get());
  EXPECT_EQ(e.GetQXObjName(), u"DataModule1.Tx: Conn1");

  // An unnamed component is shown by class and address.
  auto* unnamed = new TQXComponent(nullptr);
  traced.Helper->SetOwner(unnamed, u"");
  EXPECT_EQ(traced.Helper->GetName(), u"TQXComponent(" + AddressOf(unnamed) + u")");
  EXPECT_EQ(traced.Helper->GetParent(), nullptr);
  traced.Helper->SetOwner(nullptr, u"");
  delete unnamed;
}
