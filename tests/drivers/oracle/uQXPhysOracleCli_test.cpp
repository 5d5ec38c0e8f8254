// The client declarations against the stand-in client's own, written apart from them: handle and
// descriptor types, status codes and the transaction identifier, through the loaded entries.
#include <cstring>

#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

TEST(OCIDeclarations, HandleTypesDescriptorTypesAndStatusesAgreeWithTheStandIn) {
  TOCIStandinControl control;
  TOCIScene scene;
  TQXLog log;
  TOCILib lib(&log, nullptr);
  lib.SetModuleFolder(scene.Path("nothing-here"));
  lib.Load(String(), scene.InstantClient("ic"), String(), String());

  OCIEnv* env = nullptr;
  ASSERT_EQ(lib.FOCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr), OCI_SUCCESS);
  EXPECT_EQ(control.HandleKind(env), "OCI_HTYPE_ENV");
  struct TType {
    ub4 Value;
    const char* Name;
  };
  const TType handles[] = {
      {OCI_HTYPE_ERROR, "OCI_HTYPE_ERROR"},
      {OCI_HTYPE_SVCCTX, "OCI_HTYPE_SVCCTX"},
      {OCI_HTYPE_STMT, "OCI_HTYPE_STMT"},
      {OCI_HTYPE_BIND, "OCI_HTYPE_BIND"},
      {OCI_HTYPE_DEFINE, "OCI_HTYPE_DEFINE"},
      {OCI_HTYPE_DESCRIBE, "OCI_HTYPE_DESCRIBE"},
      {OCI_HTYPE_SERVER, "OCI_HTYPE_SERVER"},
      {OCI_HTYPE_SESSION, "OCI_HTYPE_SESSION"},
      {OCI_HTYPE_TRANS, "OCI_HTYPE_TRANS"},
      {OCI_HTYPE_DIRPATH_CTX, "OCI_HTYPE_DIRPATH_CTX"},
      {OCI_HTYPE_DIRPATH_COLUMN_ARRAY, "OCI_HTYPE_DIRPATH_COLUMN_ARRAY"},
      {OCI_HTYPE_DIRPATH_STREAM, "OCI_HTYPE_DIRPATH_STREAM"},
      {OCI_HTYPE_PROC, "OCI_HTYPE_PROC"},
  };
  for (const TType& t : handles) {
    void* h = nullptr;
    ASSERT_EQ(lib.FOCIHandleAlloc(env, &h, t.Value, 0, nullptr), OCI_SUCCESS) << t.Name;
    EXPECT_EQ(control.HandleKind(h), t.Name);
    EXPECT_EQ(lib.FOCIHandleFree(h, t.Value), OCI_SUCCESS) << t.Name;
  }
  const TType descriptors[] = {
      {OCI_DTYPE_LOB, "OCI_DTYPE_LOB"},
      {OCI_DTYPE_SNAP, "OCI_DTYPE_SNAP"},
      {OCI_DTYPE_RSET, "OCI_DTYPE_RSET"},
      {OCI_DTYPE_PARAM, "OCI_DTYPE_PARAM"},
      {OCI_DTYPE_ROWID, "OCI_DTYPE_ROWID"},
      {OCI_DTYPE_FILE, "OCI_DTYPE_FILE"},
      {OCI_DTYPE_INTERVAL_YM, "OCI_DTYPE_INTERVAL_YM"},
      {OCI_DTYPE_INTERVAL_DS, "OCI_DTYPE_INTERVAL_DS"},
      {OCI_DTYPE_DATE, "OCI_DTYPE_DATE"},
      {OCI_DTYPE_TIMESTAMP, "OCI_DTYPE_TIMESTAMP"},
      {OCI_DTYPE_TIMESTAMP_TZ, "OCI_DTYPE_TIMESTAMP_TZ"},
      {OCI_DTYPE_TIMESTAMP_LTZ, "OCI_DTYPE_TIMESTAMP_LTZ"},
  };
  // Descriptors have their own pair of entries, and their numbers are separate from the handle
  // types.
  for (const TType& t : descriptors) {
    void* d = nullptr;
    ASSERT_EQ(lib.FOCIDescriptorAlloc(env, &d, t.Value, 0, nullptr), OCI_SUCCESS) << t.Name;
    EXPECT_EQ(control.HandleKind(d), t.Name);
    EXPECT_EQ(lib.FOCIDescriptorFree(d, t.Value), OCI_SUCCESS) << t.Name;
  }

  // Statuses: a handle freed twice, an entry not built yet, the end of the records.
  void* err = nullptr;
  ASSERT_EQ(lib.FOCIHandleAlloc(env, &err, OCI_HTYPE_ERROR, 0, nullptr), OCI_SUCCESS);
  auto* errhp = static_cast<OCIError*>(err);
  // The failing call leaves its diagnostic on errhp, which the next two calls read back.
  EXPECT_EQ(lib.FOCIResultSetToStmt(nullptr, errhp), OCI_ERROR);
  sb4 code = 0;
  OraText text[512] = {};
  // Records count from 1: the failure left exactly one, so record 2 answers OCI_NO_DATA.
  EXPECT_EQ(lib.FOCIErrorGet(err, 1, nullptr, &code, text, sizeof text, OCI_HTYPE_ERROR), OCI_SUCCESS);
  EXPECT_EQ(lib.FOCIErrorGet(err, 2, nullptr, &code, text, sizeof text, OCI_HTYPE_ERROR), OCI_NO_DATA);

  // The transaction identifier travels whole.
  void* trans = nullptr;
  ASSERT_EQ(lib.FOCIHandleAlloc(env, &trans, OCI_HTYPE_TRANS, 0, nullptr), OCI_SUCCESS);
  // Zeroed first, so that the comparison of whole structures below meets no undefined bytes.
  TXID xid{};
  xid.formatID = 0x1234;
  xid.gtrid_length = 3;
  xid.bqual_length = 2;
  // The two parts lie end to end without a terminator: gtr is the 3 bytes of gtrid_length and bq
  // the 2 of bqual_length.
  std::memcpy(xid.data, "gtrbq", 5);
  // Marks the last byte, far beyond the 5 in use, so that a transfer of only the used part would
  // be noticed.
  xid.data[XIDDATASIZE - 1] = 'z';
  ASSERT_EQ(lib.FOCIAttrSet(trans, OCI_HTYPE_TRANS, &xid, sizeof xid, OCI_ATTR_XID, errhp), OCI_SUCCESS);
  TXID back{};
  ub4 size = 0;
  ASSERT_EQ(lib.FOCIAttrGet(trans, OCI_HTYPE_TRANS, &back, &size, OCI_ATTR_XID, errhp), OCI_SUCCESS);
  // Three 4-byte numbers and 128 bytes of data make 140. Were the numbers declared as 8 bytes
  // wide, the structure would no longer match the client's layout.
  EXPECT_EQ(size, 140u);
  EXPECT_EQ(std::memcmp(&back, &xid, sizeof xid), 0);

  // Freeing the environment also releases the error and transaction handles made from it, which is
  // why they are not freed singly.
  ASSERT_EQ(lib.FOCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
  EXPECT_EQ(lib.FOCIHandleFree(env, OCI_HTYPE_ENV), OCI_INVALID_HANDLE);
}

}  // namespace
}  // namespace QuonixTest
