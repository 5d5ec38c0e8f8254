// The Oracle Call Interface as the driver uses it: scalar types, opaque handles, the constants
// and the prototypes of the client library's entry points, written from the vendor's public OCI
// documentation. No vendor header exists on this machine, and the functions are never linked: the
// wrapper binds them by name at run time (TOCILib), typed after these prototypes.
//
// Values marked "U" come from the documentation alone and cannot be checked here (no real client
// exists to compare with); the stand-in client of the tests declares its own values independently,
// so a value wrong on one side shows as a refused call there. Review U values against a real
// client before relying on them in new code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Scalar types (fixed widths on every platform the client ships for)

using ub1 = uint8_t;
using sb1 = int8_t;
using ub2 = uint16_t;
using sb2 = int16_t;
using ub4 = uint32_t;
using sb4 = int32_t;
using ub8 = uint64_t;
using sb8 = int64_t;
using sword = int;
using uword = unsigned int;
using OraText = unsigned char;
using boolean = int;
using OCIDuration = ub2;

// Of the three sizes checked, sword is the one that could vary, because it is a plain int while
// ub4 and sb4 are exact-width types. uword and boolean are int-sized too, so the check covers
// them. A different width would make each call through a run-time-bound pointer pass or return the
// wrong size.
static_assert(sizeof(ub4) == 4 && sizeof(sb4) == 4 && sizeof(sword) == 4, "the client's 32-bit types");

// ---------------------------------------------------------------------------------------------
// Opaque handles and descriptors

struct OCIEnv;
// These types stay incomplete on purpose: code can hold a pointer to one but cannot create, copy
// or size it. The client allocates them and hands them back through void**. Distinct types let the
// compiler reject an OCIStmt* where a prototype wants an OCIError*, a check that is lost wherever
// a parameter is void*.
struct OCIError;
struct OCISvcCtx;
struct OCIStmt;
struct OCIBind;
struct OCIDefine;
struct OCIDescribe;
struct OCIServer;
struct OCISession;
struct OCITrans;
struct OCISnapshot;
struct OCIParam;
struct OCIResult;
struct OCILobLocator;
// One C++ type stands for several descriptor kinds, such as OCI_DTYPE_TIMESTAMP and
// OCI_DTYPE_TIMESTAMP_TZ. The pointer does not tell which, so the owner must remember the kind
// used at allocation and pass the same one to OCIDescriptorFree. OCIInterval has the same rule for
// its year-month and day-second kinds.
struct OCIDateTime;
struct OCIInterval;
struct OCIDirPathCtx;
struct OCIDirPathColArray;
struct OCIDirPathStream;

// ---------------------------------------------------------------------------------------------
// The X/Open distributed-transaction identifier as the client expects it: the global transaction
// id followed directly by the branch qualifier in `data`. A null identifier has formatID -1.

constexpr int XIDDATASIZE = 128;
// The two limits add up to XIDDATASIZE (64 + 64 = 128), so both parts at full length exactly fill
// the data array.
constexpr int MAXGTRIDSIZE = 64;
constexpr int MAXBQUALSIZE = 64;

// The branch qualifier starts at data + gtrid_length, not at a fixed offset of 64. With
// gtrid_length 10 and bqual_length 4, the global id takes bytes 0 to 9 and the qualifier bytes 10
// to 13. Neither part needs a terminator, since the lengths alone bound them. The members have no
// initialisers, so fill in all three numbers before use.
struct TXID {
  sb4 formatID;
  sb4 gtrid_length;
  sb4 bqual_length;
  char data[XIDDATASIZE];
};
// Three 4-byte integers and 128 characters make 140 with no padding. The client reads the
// structure as raw memory through OCI_ATTR_XID, so an added member or changed packing would shift
// what it sees.
static_assert(sizeof(TXID) == 140, "an identifier is 140 bytes");

// ---------------------------------------------------------------------------------------------
// Status codes

constexpr sword OCI_SUCCESS = 0;
// The call did its work but left a diagnostic to read. Code that compares with OCI_SUCCESS alone
// would take this for a failure.
constexpr sword OCI_SUCCESS_WITH_INFO = 1;
// A piecewise operation is waiting for its next piece: OCIStmtGetPieceInfo tells which bind or
// define wants it, OCIStmtSetPieceInfo supplies the buffer, and the interrupted execute or fetch
// is then called again.
constexpr sword OCI_NEED_DATA = 99;
// This is positive, so a test for negative status does not catch it. It ends a fetch loop, and it
// also ends a loop over OCIErrorGet records.
constexpr sword OCI_NO_DATA = 100;
constexpr sword OCI_ERROR = -1;
// The handle itself was refused, so there is no error record to fetch from it.
constexpr sword OCI_INVALID_HANDLE = -2;
// In non-blocking mode the call has not finished. Repeat the same call with the same arguments
// until another status comes back.
constexpr sword OCI_STILL_EXECUTING = -3123;
// Callbacks return this to let the client carry on. It is negative, yet it is not an error, so a
// plain "less than zero" test misreads it.
constexpr sword OCI_CONTINUE = -24200;

// ---------------------------------------------------------------------------------------------
// Modes

constexpr ub4 OCI_DEFAULT = 0;
constexpr ub4 OCI_THREADED = 1;
constexpr ub4 OCI_OBJECT = 2;  // U; OCI_THREADED | OCI_OBJECT is 3
// This is a character set id, typed ub2 to fit the charset arguments of OCIEnvNlsCreate. OCI_UTF16
// below is a mode bit for ub4 mode arguments; the two are not interchangeable.
constexpr ub2 OCI_UTF16ID = 1000;
constexpr ub4 OCI_UTF16 = 0x4000;

// Handle types.
constexpr ub4 OCI_HTYPE_ENV = 1;            // U
// Handles travel as void* through OCIHandleAlloc, OCIHandleFree and the attribute calls, so this
// number is all that tells the client what the pointer is. The compiler cannot notice a mismatch
// between number and pointer.
constexpr ub4 OCI_HTYPE_ERROR = 2;          // U
constexpr ub4 OCI_HTYPE_SVCCTX = 3;         // U
constexpr ub4 OCI_HTYPE_STMT = 4;
constexpr ub4 OCI_HTYPE_BIND = 5;           // U
constexpr ub4 OCI_HTYPE_DEFINE = 6;         // U
constexpr ub4 OCI_HTYPE_DESCRIBE = 7;
constexpr ub4 OCI_HTYPE_SERVER = 8;         // U
constexpr ub4 OCI_HTYPE_SESSION = 9;        // U
constexpr ub4 OCI_HTYPE_TRANS = 10;         // U
constexpr ub4 OCI_HTYPE_DIRPATH_CTX = 14;
constexpr ub4 OCI_HTYPE_DIRPATH_COLUMN_ARRAY = 15;
constexpr ub4 OCI_HTYPE_DIRPATH_STREAM = 16;
constexpr ub4 OCI_HTYPE_PROC = 17;          // U

// Descriptor types.
constexpr ub4 OCI_DTYPE_LOB = 50;
constexpr ub4 OCI_DTYPE_SNAP = 51;          // U
constexpr ub4 OCI_DTYPE_RSET = 52;          // U
constexpr ub4 OCI_DTYPE_PARAM = 53;
constexpr ub4 OCI_DTYPE_ROWID = 54;         // U
constexpr ub4 OCI_DTYPE_FILE = 56;
constexpr ub4 OCI_DTYPE_INTERVAL_YM = 62;
constexpr ub4 OCI_DTYPE_INTERVAL_DS = 63;
constexpr ub4 OCI_DTYPE_DATE = 65;          // U
constexpr ub4 OCI_DTYPE_TIMESTAMP = 68;     // U
constexpr ub4 OCI_DTYPE_TIMESTAMP_TZ = 69;
constexpr ub4 OCI_DTYPE_TIMESTAMP_LTZ = 70;  // U

// Attributes.
constexpr ub4 OCI_ATTR_DATA_SIZE = 1;       // U
constexpr ub4 OCI_ATTR_DATA_TYPE = 2;       // U
constexpr ub4 OCI_ATTR_DISP_SIZE = 3;
// Attribute numbers are unique only within a handle or descriptor type: 3 is also
// OCI_ATTR_DISP_SIZE, and 7 is both OCI_ATTR_SESSION and OCI_ATTR_IS_NULL. The type passed beside
// the attribute decides the meaning, so never map a bare number back to a name.
constexpr ub4 OCI_ATTR_NONBLOCKING_MODE = 3;
constexpr ub4 OCI_ATTR_NAME = 4;
constexpr ub4 OCI_ATTR_ENV = 5;
// Set on the service context once the server is attached and before OCISessionBegin.
// OCI_ATTR_SESSION follows on the same context after the session has begun, so that later calls
// run under that user.
constexpr ub4 OCI_ATTR_SERVER = 6;
constexpr ub4 OCI_ATTR_SESSION = 7;
constexpr ub4 OCI_ATTR_IS_NULL = 7;
constexpr ub4 OCI_ATTR_TRANS = 8;
constexpr ub4 OCI_ATTR_ROW_COUNT = 9;
constexpr ub4 OCI_ATTR_SQLFNCODE = 10;
constexpr ub4 OCI_ATTR_PREFETCH_ROWS = 11;
constexpr ub4 OCI_ATTR_PREFETCH_MEMORY = 13;
constexpr ub4 OCI_ATTR_CHAR_COUNT = 15;
constexpr ub4 OCI_ATTR_PDSCL = 16;
constexpr ub4 OCI_ATTR_PDPRC = 17;
constexpr ub4 OCI_ATTR_PARAM_COUNT = 18;
constexpr ub4 OCI_ATTR_USERNAME = 22;
constexpr ub4 OCI_ATTR_PASSWORD = 23;
constexpr ub4 OCI_ATTR_STMT_TYPE = 24;
// The value is a TXID, passed by address with its size, and it goes on the transaction handle
// before OCITransStart.
constexpr ub4 OCI_ATTR_XID = 27;
constexpr ub4 OCI_ATTR_TRANS_NAME = 29;
constexpr ub4 OCI_ATTR_CHARSET_ID = 31;
constexpr ub4 OCI_ATTR_CHARSET_FORM = 32;
constexpr ub4 OCI_ATTR_MAXDATA_SIZE = 33;
constexpr ub4 OCI_ATTR_NUM_DML_ERRORS = 73;
constexpr ub4 OCI_ATTR_PROXY_CREDENTIALS = 99;
constexpr ub4 OCI_ATTR_MAXCHAR_SIZE = 163;
constexpr ub4 OCI_ATTR_CERTIFICATE = 169;
constexpr ub4 OCI_ATTR_APPCTX_NAME = 275;
constexpr ub4 OCI_ATTR_APPCTX_ATTR = 276;
constexpr ub4 OCI_ATTR_APPCTX_VALUE = 277;
constexpr ub4 OCI_ATTR_CLIENT_IDENTIFIER = 278;
constexpr ub4 OCI_ATTR_CHAR_USED = 285;
constexpr ub4 OCI_ATTR_DISTINGUISHED_NAME = 300;
constexpr ub4 OCI_ATTR_MODULE = 366;
constexpr ub4 OCI_ATTR_ACTION = 367;
constexpr ub4 OCI_ATTR_CLIENT_INFO = 368;

// Credentials and session modes.
constexpr ub4 OCI_CRED_RDBMS = 1;
constexpr ub4 OCI_CRED_EXT = 2;
// This shares the value 2 with OCI_CRED_EXT, but it belongs in the mode argument of
// OCISessionBegin while the credential kind goes in credt. Swapping the two compiles without
// complaint.
constexpr ub4 OCI_SYSDBA = 2;
constexpr ub4 OCI_SYSOPER = 4;

// Statement preparation, execution and fetch.
constexpr ub4 OCI_NTV_SYNTAX = 1;
constexpr ub4 OCI_DESCRIBE_ONLY = 16;
constexpr ub4 OCI_COMMIT_ON_SUCCESS = 32;
// Four constants from here to OCI_DYNAMIC_FETCH have the value 2 and serve different arguments:
// execute mode, fetch orientation, bind mode and define mode. Choose by the argument being filled,
// not by the value.
constexpr ub4 OCI_EXACT_FETCH = 2;
constexpr ub2 OCI_FETCH_NEXT = 2;
constexpr ub4 OCI_DATA_AT_EXEC = 2;
constexpr ub4 OCI_DYNAMIC_FETCH = 2;
constexpr ub1 OCI_ONE_PIECE = 0;    // U
constexpr ub1 OCI_FIRST_PIECE = 1;  // U
constexpr ub1 OCI_NEXT_PIECE = 2;   // U
constexpr ub1 OCI_LAST_PIECE = 3;   // U

// Transactions.
constexpr ub4 OCI_TRANS_NEW = 1;
constexpr ub4 OCI_TRANS_RESUME = 4;
// The start flags occupy separate bits so that one of each group can be joined with OR. For
// example OCI_TRANS_NEW | OCI_TRANS_SERIALIZABLE | OCI_TRANS_TIGHT is 0x1 + 0x400 + 0x20000 =
// 0x20401.
constexpr ub4 OCI_TRANS_READONLY = 0x100;
constexpr ub4 OCI_TRANS_READWRITE = 0x200;
constexpr ub4 OCI_TRANS_SERIALIZABLE = 0x400;
constexpr ub4 OCI_TRANS_LOOSE = 0x10000;
constexpr ub4 OCI_TRANS_TIGHT = 0x20000;
// This is 0x1000000, a single bit above the start flags. It is for OCITransCommit, to commit a
// transaction that OCITransPrepare has already prepared.
constexpr ub4 OCI_TRANS_TWOPHASE = 16777216;

// LOBs and character sets.
constexpr ub1 OCI_TEMP_BLOB = 1;
constexpr ub1 OCI_TEMP_CLOB = 2;
constexpr OCIDuration OCI_DURATION_SESSION = 10;
constexpr ub1 SQLCS_IMPLICIT = 1;
constexpr ub1 SQLCS_NCHAR = 2;
// This and the next constant are item numbers for OCINlsEnvironmentVariableGet, not character set
// ids. The call writes the id itself to valp as a ub2.
constexpr ub2 OCI_NLS_CHARSET_ID = 93;
constexpr ub2 OCI_NLS_NCHARSET_ID = 94;

// External data types.
constexpr ub2 SQLT_CHR = 1;
constexpr ub2 SQLT_NUM = 2;    // U
constexpr ub2 SQLT_INT = 3;
constexpr ub2 SQLT_FLT = 4;
constexpr ub2 SQLT_STR = 5;    // U
// The number is in the database's own format with a leading length byte, so the buffer needs no
// separate length to be understood.
constexpr ub2 SQLT_VNU = 6;
constexpr ub2 SQLT_LNG = 8;
constexpr ub2 SQLT_VCS = 9;    // U
// Seven bytes: century and year each plus 100, month, day, then hour, minute and second each plus
// 1. So 2024-03-05 14:30:00 is 120, 124, 3, 5, 15, 31, 1.
constexpr ub2 SQLT_DAT = 12;
constexpr ub2 SQLT_BIN = 23;
constexpr ub2 SQLT_LBI = 24;
constexpr ub2 SQLT_UIN = 68;   // U
constexpr ub2 SQLT_AFC = 96;   // U
constexpr ub2 SQLT_AVC = 97;   // U
constexpr ub2 SQLT_IBFLOAT = 100;   // U
constexpr ub2 SQLT_IBDOUBLE = 101;  // U
constexpr ub2 SQLT_CUR = 102;  // U
constexpr ub2 SQLT_RDD = 104;  // U
// For the locator types the bind or define buffer holds an OCILobLocator*, not the data, so valuep
// is the address of that pointer and the descriptor must be allocated beforehand.
constexpr ub2 SQLT_CLOB = 112;
constexpr ub2 SQLT_BLOB = 113;
constexpr ub2 SQLT_BFILEE = 114;
constexpr ub2 SQLT_CFILEE = 115;
constexpr ub2 SQLT_RSET = 116;
constexpr ub2 SQLT_TIMESTAMP = 187;     // U
// External data types and descriptor types are separate numberings: this column type needs a
// descriptor allocated as OCI_DTYPE_TIMESTAMP_TZ, which is 69.
constexpr ub2 SQLT_TIMESTAMP_TZ = 188;
constexpr ub2 SQLT_INTERVAL_YM = 189;
constexpr ub2 SQLT_INTERVAL_DS = 190;
constexpr ub2 SQLT_TIMESTAMP_LTZ = 232;  // U

// ---------------------------------------------------------------------------------------------
// Callbacks

using OCIMallocFunc = void* (*)(void* ctxp, size_t size);
using OCIReallocFunc = void* (*)(void* ctxp, void* memptr, size_t newsize);
using OCIFreeFunc = void (*)(void* ctxp, void* memptr);
using OCICallbackInBind = sb4 (*)(void* ictxp, OCIBind* bindp, ub4 iter, ub4 index, void** bufpp, ub4* alenp,
                                  ub1* piecep, void** indp);
using OCICallbackOutBind = sb4 (*)(void* octxp, OCIBind* bindp, ub4 iter, ub4 index, void** bufpp, ub4** alenp,
                                   ub1* piecep, void** indp, ub2** rcodep);
using OCICallbackLobRead = sb4 (*)(void* ctxp, const void* bufp, ub4 len, ub1 piece);
using OCICallbackLobWrite = sb4 (*)(void* ctxp, void* bufp, ub4* lenp, ub1* piece);

// ---------------------------------------------------------------------------------------------
// Entry points (declared only, for their types)

extern "C" {

// Environment and character sets.
sword OCIInitialize(ub4 mode, void* ctxp, OCIMallocFunc malocfp, OCIReallocFunc ralocfp, OCIFreeFunc mfreefp);
sword OCIEnvInit(OCIEnv** envp, ub4 mode, size_t xtramem_sz, void** usrmempp);
// Does the work of OCIInitialize and OCIEnvInit in one call, so use either that pair or this, not
// both for one environment.
sword OCIEnvCreate(OCIEnv** envhpp, ub4 mode, void* ctxp, OCIMallocFunc malocfp, OCIReallocFunc ralocfp,
                   OCIFreeFunc mfreefp, size_t xtramem_sz, void** usrmempp);
sword OCIEnvNlsCreate(OCIEnv** envhpp, ub4 mode, void* ctxp, OCIMallocFunc malocfp, OCIReallocFunc ralocfp,
                      OCIFreeFunc mfreefp, size_t xtramem_sz, void** usrmempp, ub2 charset, ub2 ncharset);
// Returns the id itself rather than a status; 0 means the name is unknown. Do not compare the
// result with OCI_SUCCESS, which is also 0.
ub2 OCINlsCharSetNameToId(void* envhp, const OraText* name);
sword OCINlsCharSetIdToName(void* envhp, OraText* buf, size_t buflen, ub2 id);
sword OCINlsEnvironmentVariableGet(void* valp, size_t size, ub2 item, ub2 charset, size_t* rsize);
// Present in clients from 10.2 on; older ones are told by the file's version suffix.
void OCIClientVersion(sword* major_version, sword* minor_version, sword* update_num, sword* patch_num,
                      sword* port_update_num);

// Handles, descriptors, attributes, errors.
sword OCIHandleAlloc(const void* parenth, void** hndlpp, ub4 type, size_t xtramem_sz, void** usrmempp);
// Freeing a parent also frees the handles allocated under it, so release children first or drop
// their pointers; freeing a child after its environment touches dead memory.
sword OCIHandleFree(void* hndlp, ub4 type);
// What attributep holds depends on the attribute: a handle is passed as the pointer itself, a
// number by its address, and text as a pointer with its length in bytes in size.
sword OCIAttrSet(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size, ub4 attrtype, OCIError* errhp);
// For text attributes attributep receives a pointer into memory the client owns, with the length
// in sizep. Do not free it, rely on a terminator or keep it beyond the life of the handle.
sword OCIAttrGet(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep, ub4 attrtype,
                 OCIError* errhp);
sword OCIDescriptorAlloc(const void* parenth, void** descpp, ub4 type, size_t xtramem_sz, void** usrmempp);
sword OCIDescriptorFree(void* descp, ub4 type);
// Records count from 1; raise recordno until OCI_NO_DATA to collect them all. hndlp may be an
// environment, with type to match, for failures that happen before an error handle exists.
sword OCIErrorGet(void* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep, OraText* bufp, ub4 bufsiz, ub4 type);

// Server, session, transaction.
sword OCIServerAttach(OCIServer* srvhp, OCIError* errhp, const OraText* dblink, sb4 dblink_len, ub4 mode);
sword OCIServerDetach(OCIServer* srvhp, OCIError* errhp, ub4 mode);
sword OCIServerVersion(void* hndlp, OCIError* errhp, OraText* bufp, ub4 bufsz, ub1 hndltype);
sword OCIBreak(void* hndlp, OCIError* errhp);
// Follows OCIBreak on a non-blocking connection, to bring the protocol back in step before the
// next call.
sword OCIReset(void* hndlp, OCIError* errhp);
sword OCIPing(OCISvcCtx* svchp, OCIError* errhp, ub4 mode);
sword OCISessionBegin(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt, ub4 mode);
sword OCISessionEnd(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 mode);
sword OCIPasswordChange(OCISvcCtx* svchp, OCIError* errhp, const OraText* user_name, ub4 usernm_len,
                        const OraText* opasswd, ub4 opasswd_len, const OraText* npasswd, ub4 npasswd_len, ub4 mode);
sword OCITransStart(OCISvcCtx* svchp, OCIError* errhp, uword timeout, ub4 flags);
sword OCITransCommit(OCISvcCtx* svchp, OCIError* errhp, ub4 flags);
sword OCITransRollback(OCISvcCtx* svchp, OCIError* errhp, ub4 flags);
// Leaves the global transaction alive on the server, so that OCITransStart with OCI_TRANS_RESUME
// and the same identifier can pick it up again.
sword OCITransDetach(OCISvcCtx* svchp, OCIError* errhp, ub4 flags);
// OCI_SUCCESS_WITH_INFO here means the branch changed nothing and needs no commit, so the caller
// must tell it apart from OCI_SUCCESS.
sword OCITransPrepare(OCISvcCtx* svchp, OCIError* errhp, ub4 flags);
sword OCITransForget(OCISvcCtx* svchp, OCIError* errhp, ub4 flags);

// Statements, binds and defines.
sword OCIStmtPrepare(OCIStmt* stmtp, OCIError* errhp, const OraText* stmt, ub4 stmt_len, ub4 language, ub4 mode);
// For a query, iters may be 0, which runs it without fetching. For other statements rowoff is the
// first row used in the bind arrays and iters the end: iters 500 with rowoff 200 processes rows
// 200 to 499.
sword OCIStmtExecute(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters, ub4 rowoff,
                     const OCISnapshot* snap_in, OCISnapshot* snap_out, ub4 mode);
// OCI_NO_DATA can arrive together with a last partial batch. With nrows 100 and 250 rows, the
// third call returns it with 50 rows in the buffers; OCI_ATTR_ROW_COUNT then says 250, because it
// counts over all fetches.
sword OCIStmtFetch(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2 orientation, ub4 mode);
sword OCIStmtGetPieceInfo(OCIStmt* stmtp, OCIError* errhp, void** hndlpp, ub4* typep, ub1* in_outp, ub4* iterp,
                          ub4* idxp, ub1* piecep);
sword OCIStmtSetPieceInfo(void* hndlp, ub4 type, OCIError* errhp, const void* bufp, ub4* alenp, ub1 piece,
                          const void* indp, ub2* rcodep);
// Positions count from 1. The descriptor returned is the caller's to release with
// OCIDescriptorFree.
sword OCIParamGet(const void* hndlp, ub4 htype, OCIError* errhp, void** parmdpp, ub4 pos);
sword OCIResultSetToStmt(OCIResult* rsetdp, OCIError* errhp);
// Positions count from 1. The client keeps the addresses of the value, indicator, length and code
// buffers and writes to them at fetch time, so they must stay in place until fetching is over.
sword OCIDefineByPos(OCIStmt* stmtp, OCIDefine** defnp, OCIError* errhp, ub4 position, void* valuep, sb4 value_sz,
                     ub2 dty, void* indp, ub2* rlenp, ub2* rcodep, ub4 mode);
// Each skip is the distance in bytes from one row's item to the next. For an array of 48-byte
// structures holding value, indicator, length and code, all four are 48.
sword OCIDefineArrayOfStruct(OCIDefine* defnp, OCIError* errhp, ub4 pvskip, ub4 indskip, ub4 rlskip, ub4 rcskip);
// As with defines, the buffers are read or written at execution, not here, so they must outlive
// it. maxarr_len and curelep serve PL/SQL arrays; for ordinary binds they are 0 and null.
sword OCIBindByPos(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp, ub4 position, void* valuep, sb4 value_sz,
                   ub2 dty, void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len, ub4* curelep, ub4 mode);
sword OCIBindByName(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp, const OraText* placeholder, sb4 placeh_len,
                    void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len,
                    ub4* curelep, ub4 mode);
// Applies to a bind made with OCI_DATA_AT_EXEC; the callbacks then supply or receive the values
// during execution, so their contexts must live that long.
sword OCIBindDynamic(OCIBind* bindp, OCIError* errhp, void* ictxp, OCICallbackInBind icbfp, void* octxp,
                     OCICallbackOutBind ocbfp);

// LOB locators. A file locator (BFILE) is a LOB locator too.
sword OCILobAppend(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* dst_locp, OCILobLocator* src_locp);
sword OCILobAssign(OCIEnv* envhp, OCIError* errhp, const OCILobLocator* src_locp, OCILobLocator** dst_locpp);
sword OCILobCopy(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* dst_locp, OCILobLocator* src_locp, ub4 amount,
                 ub4 dst_offset, ub4 src_offset);
sword OCILobCharSetForm(OCIEnv* envhp, OCIError* errhp, const OCILobLocator* locp, ub1* csfrm);
sword OCILobEnableBuffering(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp);
sword OCILobDisableBuffering(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp);
sword OCILobErase(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* amount, ub4 offset);
sword OCILobFileExists(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* filep, boolean* flag);
sword OCILobFileGetName(OCIEnv* envhp, OCIError* errhp, const OCILobLocator* filep, OraText* dir_alias,
                        ub2* d_length, OraText* filename, ub2* f_length);
sword OCILobFileSetName(OCIEnv* envhp, OCIError* errhp, OCILobLocator** filepp, const OraText* dir_alias,
                        ub2 d_length, const OraText* filename, ub2 f_length);
sword OCILobFlushBuffer(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4 flag);
sword OCILobGetLength(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* lenp);
sword OCILobLoadFromFile(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* dst_locp, OCILobLocator* src_filep,
                         ub4 amount, ub4 dst_offset, ub4 src_offset);
sword OCILobLocatorIsInit(OCIEnv* envhp, OCIError* errhp, const OCILobLocator* locp, boolean* is_initialized);
// amtp is both input and output: the amount wanted, then the amount read. It counts characters for
// a CLOB and bytes for a BLOB, whereas bufl is in bytes throughout. Offsets start at 1.
sword OCILobRead(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* amtp, ub4 offset, void* bufp,
                 ub4 bufl, void* ctxp, OCICallbackLobRead cbfp, ub2 csid, ub1 csfrm);
sword OCILobTrim(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4 newlen);
sword OCILobWrite(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub4* amtp, ub4 offset, void* bufp,
                  ub4 buflen, ub1 piece, void* ctxp, OCICallbackLobWrite cbfp, ub2 csid, ub1 csfrm);
sword OCILobFileClose(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* filep);
sword OCILobFileIsOpen(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* filep, boolean* flag);
sword OCILobFileOpen(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* filep, ub1 mode);
sword OCILobClose(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp);
sword OCILobIsOpen(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, boolean* flag);
sword OCILobOpen(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub1 mode);
sword OCILobCreateTemporary(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub2 csid, ub1 csfrm,
                            ub1 lobtype, boolean cache, OCIDuration duration);
// Frees the storage made by OCILobCreateTemporary but not the locator, which still needs
// OCIDescriptorFree.
sword OCILobFreeTemporary(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp);
sword OCILobIsTemporary(OCIEnv* envhp, OCIError* errhp, OCILobLocator* locp, boolean* is_temporary);

// Describe.
sword OCIDescribeAny(OCISvcCtx* svchp, OCIError* errhp, void* objptr, ub4 objnm_len, ub1 objptr_typ,
                     ub1 info_level, ub1 objtyp, OCIDescribe* dschp);

// Direct path loading.
sword OCIDirPathAbort(OCIDirPathCtx* dpctx, OCIError* errhp);
sword OCIDirPathDataSave(OCIDirPathCtx* dpctx, OCIError* errhp, ub4 action);
sword OCIDirPathFinish(OCIDirPathCtx* dpctx, OCIError* errhp);
sword OCIDirPathFlushRow(OCIDirPathCtx* dpctx, OCIError* errhp);
// Comes after the context's attributes are set and before rows are loaded. The load then fills a
// column array, converts it to a stream and sends the stream, ending in OCIDirPathFinish to keep
// the rows or OCIDirPathAbort to give up.
sword OCIDirPathPrepare(OCIDirPathCtx* dpctx, OCISvcCtx* svchp, OCIError* errhp);
sword OCIDirPathLoadStream(OCIDirPathCtx* dpctx, OCIDirPathStream* dpstr, OCIError* errhp);
sword OCIDirPathColArrayEntryGet(OCIDirPathColArray* dpca, OCIError* errhp, ub4 rownum, ub2 colIdx, ub1** cvalpp,
                                 ub4* clenp, ub1* cflgp);
sword OCIDirPathColArrayEntrySet(OCIDirPathColArray* dpca, OCIError* errhp, ub4 rownum, ub2 colIdx, ub1* cvalp,
                                 ub4 clen, ub1 cflg);
sword OCIDirPathColArrayRowGet(OCIDirPathColArray* dpca, OCIError* errhp, ub4 rownum, ub1*** cvalppp,
                               ub4** clenpp, ub1** cflgpp);
sword OCIDirPathColArrayReset(OCIDirPathColArray* dpca, OCIError* errhp);
// OCI_CONTINUE means the stream filled up before all rows were converted. Load the stream, reset
// it, and convert again from the first row not yet done.
sword OCIDirPathColArrayToStream(OCIDirPathColArray* dpca, OCIDirPathCtx* dpctx, OCIDirPathStream* dpstr,
                                 OCIError* errhp, ub4 rowcnt, ub4 rowoff);
sword OCIDirPathStreamReset(OCIDirPathStream* dpstr, OCIError* errhp);
// U: only clients 8.1 to 9.0.1 export it; its arguments follow the stream calls around it.
sword OCIDirPathStreamToStream(OCIDirPathStream* istr, OCIDirPathStream* ostr, OCIDirPathCtx* dpctx,
                               OCIError* errhp, ub4 rowcnt, ub4 rowoff);

// Date-time and interval descriptors.
sword OCIDateTimeGetDate(void* hndl, OCIError* err, const OCIDateTime* date, sb2* yr, ub1* mnth, ub1* dy);
// fsec is in nanoseconds, so half a second is 500000000.
sword OCIDateTimeGetTime(void* hndl, OCIError* err, OCIDateTime* datetime, ub1* hr, ub1* mm, ub1* ss, ub4* fsec);
sword OCIDateTimeConstruct(void* hndl, OCIError* err, OCIDateTime* datetime, sb2 yr, ub1 mnth, ub1 dy, ub1 hr,
                           ub1 mm, ub1 ss, ub4 fsec, OraText* timezone, size_t timezone_length);
// Both parts carry the sign: an offset of -03:30 comes back as hour -3 and min -30.
sword OCIDateTimeGetTimeZoneOffset(void* hndl, OCIError* err, const OCIDateTime* datetime, sb1* hour, sb1* min);
sword OCIDateTimeAssign(void* hndl, OCIError* err, const OCIDateTime* from, OCIDateTime* to);
sword OCIIntervalAssign(void* hndl, OCIError* err, const OCIInterval* ininter, OCIInterval* outinter);
// The verdict is in valid, not in the status: 0 means a good interval, and other values are bits
// naming what is out of range.
sword OCIIntervalCheck(void* hndl, OCIError* err, const OCIInterval* interval, ub4* valid);
sword OCIIntervalSetYearMonth(void* hndl, OCIError* err, sb4 yr, sb4 mnth, OCIInterval* result);
sword OCIIntervalGetYearMonth(void* hndl, OCIError* err, sb4* yr, sb4* mnth, const OCIInterval* result);
sword OCIIntervalSetDaySecond(void* hndl, OCIError* err, sb4 dy, sb4 hr, sb4 mm, sb4 ss, sb4 fsec,
                              OCIInterval* result);
sword OCIIntervalGetDaySecond(void* hndl, OCIError* err, sb4* dy, sb4* hr, sb4* mm, sb4* ss, sb4* fsec,
                              const OCIInterval* result);

}  // extern "C"

}  // namespace Quonix
