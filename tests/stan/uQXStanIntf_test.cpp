// The shared constant tables must stay aligned with the enumerations that index them: a value
// inserted into an enumeration without its table entry shifts every later name.
#include <gtest/gtest.h>

#include "RtlString.h"
#include "uQXGUIxIntf.h"
#include "uQXPhysIntf.h"
#include "uQXStanConst.h"
#include "uQXStanError.h"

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
