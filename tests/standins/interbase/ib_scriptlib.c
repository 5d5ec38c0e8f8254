/* A scripted InterBase 7/8 client without a database, linked with ib_stublib.c (whose entries are
   weak: those defined here take their place) and without any fb_* entry, so that a driver takes
   its paths for InterBase: isc_interprete for error texts, a ping by an information request.

   It takes only second-version descriptors, describes and serves what a test registered for a SQL
   text (ib_script.h), and logs each prepare, describe, execution, fetch, batch execution, free
   and information request. A batch execution logs every parameter value of every row as it reads
   them through its own declaration of the second-version layout below, so that a wrongly sized
   array of per-row entries is read past its end (and found by the address sanitizer). */
#include <ibase.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ib_script.h"

/* The second descriptor version, as the vendor's interface publishes it. */
#define SA_NAME_LEN 68
/* Descriptors the driver passes as XSQLDA are cast to this layout, so field order and widths
   decide where each value is read. The name arrays carry their length in the field before them and
   need no zero at the end. */
typedef struct sa_xsqlvar {
  short sqltype;
  short sqlscale;
  short sqlprecision;
  short sqlsubtype;
  short sqllen;
  char* sqldata;
  short* sqlind;
  short sqlname_length;
  char sqlname[SA_NAME_LEN];
  short relname_length;
  char relname[SA_NAME_LEN];
  short ownname_length;
  char ownname[SA_NAME_LEN];
  short aliasname_length;
  char aliasname[SA_NAME_LEN];
} sa_xsqlvar;

/* The trailing array is declared with one entry but stands for sqln entries in memory the caller
   allocated. sqln is the room, sqld the number of columns or parameters in use. */
typedef struct sa_xsqlda {
  short version;
  char sqldaid[8];
  int sqldabc;
  short sqln;
  short sqld;
  sa_xsqlvar sqlvar[1];
} sa_xsqlda;

/* Bounds both the registered texts and the handles given out between two resets. */
#define SA_MAX_STMTS 32
#define SA_MAX_VARS 16
#define SA_MAX_ROWS 16
#define SA_MAX_BATCH 256
#define SA_ISC_BOOLEAN 590

/* The bytes are raw and carry no terminator, so len alone tells where a value ends. */
typedef struct sa_value {
  int len; /* -1: NULL */
  char bytes[256];
} sa_value;

/* names[0] holds the column names and names[1] the parameter names, so describe can index it with
   its AParams flag. They are copies: the name pointers kept inside cols and params are the
   caller's and are not read after registration. */
typedef struct sa_stmt {
  char sql[512];
  int type;
  int ncols, nparams;
  qx_ib_var cols[SA_MAX_VARS], params[SA_MAX_VARS];
  char names[2][SA_MAX_VARS][SA_NAME_LEN];
  int nrows;
  sa_value rows[SA_MAX_ROWS][SA_MAX_VARS];
} sa_stmt;

/* Entries never move, so handles can point straight into this array until a reset clears both
   together. */
static sa_stmt stmts[SA_MAX_STMTS];
static int nstmts;
/* Statement handles are 1-based indexes into these; 0 in a slot: not prepared. */
static sa_stmt* handles[SA_MAX_STMTS + 1];
/* The next row a fetch serves, per handle: -1 after a prepare, 0 after an execution without an
   output descriptor, then one more with each row fetched. */
static int fetched[SA_MAX_STMTS + 1];
/* Only a reset lowers this. Dropping a statement empties its slot but does not give its number
   back. */
static int nhandles;
static long batch_counts[SA_MAX_BATCH];
static int batch_rows;
static int batch_failing = -1;
static char* log_text;
static size_t log_len, log_room;
/* The status vector carries addresses, not copies, so texts handed to fail must outlive the call.
   The callers here pass literals. */
static const char* failure_text[2];

static void say(const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  /* vsnprintf answers the length the whole line would have had, so a line over 2047 characters is
     cut to what the buffer really holds. */
  if ((size_t)n >= sizeof line) n = sizeof line - 1;
  /* The 2 is for the newline and the closing zero. Doubling keeps reallocations rare: a first line
     of 10 characters needs 12 bytes and gets 24. */
  if (log_len + (size_t)n + 2 > log_room) {
    log_room = (log_len + (size_t)n + 2) * 2;
    log_text = realloc(log_text, log_room);
  }
  memcpy(log_text + log_len, line, (size_t)n);
  log_len += (size_t)n;
  log_text[log_len++] = '\n';
  log_text[log_len] = 0;
}

/* A failure of code ACode with up to two texts, as a vector of two clusters when AOther is set. */
static ISC_STATUS fail(ISC_STATUS* AStatus, ISC_STATUS ACode, const char* AText, ISC_STATUS AOther, const char* AText2) {
  /* The vector is a run of tag and value pairs closed by isc_arg_end: five slots for one cluster,
     nine for two. The first code is also the return value. */
  int i = 0;
  failure_text[0] = AText;
  failure_text[1] = AText2;
  AStatus[i++] = isc_arg_gds;
  AStatus[i++] = ACode;
  AStatus[i++] = isc_arg_string;
  AStatus[i++] = (ISC_STATUS)failure_text[0];
  if (AOther) {
    AStatus[i++] = isc_arg_gds;
    AStatus[i++] = AOther;
    AStatus[i++] = isc_arg_string;
    AStatus[i++] = (ISC_STATUS)failure_text[1];
  }
  AStatus[i] = isc_arg_end;
  return ACode;
}

static ISC_STATUS ok(ISC_STATUS* AStatus) {
  AStatus[0] = isc_arg_gds;
  AStatus[1] = 0;
  AStatus[2] = isc_arg_end;
  return 0;
}

/* ---------------------------------------------------------------------------------------------
   Control */

void qx_ib_script_reset(void);
/* The log's buffer is kept for reuse and only emptied. Old batch_counts may stay, because
   batch_rows at 0 hides them, and old fetched positions may stay, because a prepare sets them
   anew. */
void qx_ib_script_reset(void) {
  memset(stmts, 0, sizeof stmts);
  nstmts = 0;
  memset(handles, 0, sizeof handles);
  nhandles = 0;
  batch_rows = 0;
  batch_failing = -1;
  log_len = 0;
  if (log_text) log_text[0] = 0;
}

/* The match is byte for byte, so case and spacing count. The length is passed in because a
   prepared text need not end in a zero. When a text was registered twice, the first entry is the
   one found. */
static sa_stmt* find(const char* ASql, size_t ALen) {
  for (int i = 0; i < nstmts; ++i)
    if (strlen(stmts[i].sql) == ALen && memcmp(stmts[i].sql, ASql, ALen) == 0) return &stmts[i];
  return NULL;
}

void qx_ib_script_statement(const char* ASql, int AStmtType, int ANCols, const qx_ib_var* ACols, int ANParams,
                            const qx_ib_var* AParams);
void qx_ib_script_statement(const char* ASql, int AStmtType, int ANCols, const qx_ib_var* ACols, int ANParams,
                            const qx_ib_var* AParams) {
  /* A script beyond the fixed arrays stops the test process at once instead of overrunning them. */
  if (nstmts == SA_MAX_STMTS || ANCols > SA_MAX_VARS || ANParams > SA_MAX_VARS) abort();
  sa_stmt* s = &stmts[nstmts++];
  snprintf(s->sql, sizeof s->sql, "%s", ASql);
  s->type = AStmtType;
  s->ncols = ANCols;
  s->nparams = ANParams;
  for (int i = 0; i < ANCols; ++i) {
    s->cols[i] = ACols[i];
    snprintf(s->names[0][i], SA_NAME_LEN, "%s", ACols[i].name ? ACols[i].name : "");
  }
  for (int i = 0; i < ANParams; ++i) {
    s->params[i] = AParams[i];
    snprintf(s->names[1][i], SA_NAME_LEN, "%s", AParams[i].name ? AParams[i].name : "");
  }
}

void qx_ib_script_row(const char* ASql, const char* const* AValues, const int* ALens);
void qx_ib_script_row(const char* ASql, const char* const* AValues, const int* ALens) {
  /* The statement has to be registered before its rows, as the text is looked up here and an
     unknown one aborts. */
  sa_stmt* s = find(ASql, strlen(ASql));
  if (!s || s->nrows == SA_MAX_ROWS) abort();
  sa_value* row = s->rows[s->nrows++];
  for (int i = 0; i < s->ncols; ++i) {
    if (ALens[i] > (int)sizeof row[i].bytes) abort();
    row[i].len = ALens[i];
    /* For NULL (-1) and for an empty value nothing is copied, so the matching AValues entry is not
       read and may be null. */
    if (ALens[i] > 0) memcpy(row[i].bytes, AValues[i], (size_t)ALens[i]);
  }
}

void qx_ib_script_batch(int ANRows, const long* ACounts, int AFailingRow);
/* The script stays in force for each later batch execution until it is replaced or reset.
   AFailingRow may lie beyond ANRows; the unscripted rows before it then affect 1 row each. */
void qx_ib_script_batch(int ANRows, const long* ACounts, int AFailingRow) {
  if (ANRows > SA_MAX_BATCH) abort();
  batch_rows = ANRows;
  for (int i = 0; i < ANRows; ++i) batch_counts[i] = ACounts[i];
  batch_failing = AFailingRow;
}

const char* qx_ib_script_log(void);
/* The pointer goes straight into the growing buffer, so a later logged call may move it; copy the
   text to keep it. */
const char* qx_ib_script_log(void) { return log_text ? log_text : ""; }

/* ---------------------------------------------------------------------------------------------
   Descriptors and values */

static int second_version(ISC_STATUS* AStatus, const XSQLDA* ADa, ISC_STATUS* AResult) {
  /* A null descriptor passes, since several calls allow none. AResult is written only when the
     version is refused. */
  if (ADa && ADa->version != 2) {
    *AResult = fail(AStatus, isc_dsql_sqlda_err, "only descriptors of the second version", 0, NULL);
    return 0;
  }
  return 1;
}

static void describe(sa_xsqlda* ADa, const sa_stmt* AStmt, int AParams) {
  const int n = AParams ? AStmt->nparams : AStmt->ncols;
  const qx_ib_var* vars = AParams ? AStmt->params : AStmt->cols;
  /* sqld reports the full count even when the descriptor is too small, so the caller can allocate
     more and describe again. With 5 columns and sqln 1, sqld becomes 5 and one entry is filled. */
  ADa->sqld = (short)n;
  for (int i = 0; i < n && i < ADa->sqln; ++i) {
    sa_xsqlvar* v = &ADa->sqlvar[i];
    v->sqltype = vars[i].sqltype;
    v->sqlscale = vars[i].sqlscale;
    v->sqlsubtype = vars[i].sqlsubtype;
    v->sqllen = vars[i].sqllen;
    v->sqlprecision = 0;
    const char* name = AStmt->names[AParams][i];
    v->sqlname_length = (short)strlen(name);
    /* Copied without a closing zero: the reader has to go by the length field. */
    memcpy(v->sqlname, name, strlen(name));
    v->aliasname_length = (short)strlen(name);
    memcpy(v->aliasname, name, strlen(name));
  }
}

/* A value as the stand-in reads it from an entry of the second version. */
static void read_value(const sa_xsqlvar* AVar, char* AOut, size_t ARoom) {
  /* The lowest bit only says the value can be NULL, so it is masked off before comparing types:
     449 and 448 are both SQL_VARYING. */
  const int type = AVar->sqltype & ~1;
  /* NULL needs all three: the nullable bit, an indicator address and -1 in it. Otherwise the data
     is read, whatever the indicator says. */
  if ((AVar->sqltype & 1) && AVar->sqlind && *AVar->sqlind == -1) {
    snprintf(AOut, ARoom, "NULL");
    return;
  }
  const char* d = AVar->sqldata;
  if (!d) {
    snprintf(AOut, ARoom, "<no data>");
    return;
  }
  short s;
  int l;
  long long q;
  switch (type) {
    case SQL_VARYING: {
      unsigned short n;
      memcpy(&n, d, 2);
      /* The two-byte length in front of the text is held to the declared size, so a wrong one does
         not carry the read past the buffer. */
      if (n > AVar->sqllen) n = (unsigned short)AVar->sqllen;
      snprintf(AOut, ARoom, "'%.*s'", (int)n, d + 2);
      break;
    }
    /* Fixed text is logged at its full declared length, padding included. */
    case SQL_TEXT: snprintf(AOut, ARoom, "'%.*s'", (int)AVar->sqllen, d); break;
    case SQL_SHORT: memcpy(&s, d, 2); snprintf(AOut, ARoom, "%d", s); break;
    case SA_ISC_BOOLEAN: memcpy(&s, d, 2); snprintf(AOut, ARoom, "bool %d", s); break;
    case SQL_LONG: memcpy(&l, d, 4); snprintf(AOut, ARoom, "%d", l); break;
    case SQL_INT64: memcpy(&q, d, 8); snprintf(AOut, ARoom, "%lld", q); break;
    default: snprintf(AOut, ARoom, "<type %d>", type); break;
  }
}

/* Entries are stepped by this file's own entry size. The result reads like 1 | 'a' | NULL. */
static void read_values(const sa_xsqlvar* AVars, int ACount, char* AOut, size_t ARoom) {
  size_t used = 0;
  AOut[0] = 0;
  /* snprintf adds the uncut length, so used can pass ARoom. This test then ends the loop before
     ARoom - used could wrap around. */
  for (int i = 0; i < ACount && used + 1 < ARoom; ++i) {
    char value[300];
    read_value(&AVars[i], value, sizeof value);
    used += (size_t)snprintf(AOut + used, ARoom - used, "%s%s", i ? " | " : "", value);
  }
}

/* Row ARow of the statement into the output descriptor. */
static void serve(sa_xsqlda* ADa, const sa_stmt* AStmt, int ARow) {
  for (int i = 0; i < AStmt->ncols && i < ADa->sqld; ++i) {
    sa_xsqlvar* v = &ADa->sqlvar[i];
    const sa_value* value = &AStmt->rows[ARow][i];
    /* For a NULL only the indicator changes; the data buffer keeps what the previous row left
       there. */
    if (v->sqlind) *v->sqlind = value->len < 0 ? -1 : 0;
    if (value->len < 0 || !v->sqldata) continue;
    /* A value longer than the caller's buffer is cut without any warning. Both the length and the
       type come from the caller's descriptor, not from the registered column. */
    int n = value->len < v->sqllen ? value->len : v->sqllen;
    switch (v->sqltype & ~1) {
      case SQL_VARYING: {
        unsigned short len = (unsigned short)n;
        memcpy(v->sqldata, &len, 2);
        memcpy(v->sqldata + 2, value->bytes, (size_t)n);
        break;
      }
      case SQL_TEXT:
        /* Blanks first, then the value over them: "ab" in a column of length 5 arrives as "ab" and
           three blanks. */
        memset(v->sqldata, ' ', (size_t)v->sqllen);
        memcpy(v->sqldata, value->bytes, (size_t)n);
        break;
      /* Numbers go over as raw bytes, so a test registers them in the machine's own byte order and
         width. */
      default: memcpy(v->sqldata, value->bytes, (size_t)n); break;
    }
  }
}

/* Null for a handle out of range, never prepared or already dropped. */
static sa_stmt* statement(const isc_stmt_handle* AHandle) {
  const unsigned h = (unsigned)*AHandle;
  return h >= 1 && h <= SA_MAX_STMTS ? handles[h] : NULL;
}

/* ---------------------------------------------------------------------------------------------
   The client's entries */

ISC_STATUS isc_attach_database(ISC_STATUS* AStatus, short ALen, const ISC_SCHAR* AName, isc_db_handle* ADb, short ADpbLen,
                               const ISC_SCHAR* ADpb) {
  say("isc_attach_database");
  *ADb = 1;
  return ok(AStatus);
}

ISC_STATUS isc_detach_database(ISC_STATUS* AStatus, isc_db_handle* ADb) {
  say("isc_detach_database");
  *ADb = 0;
  return ok(AStatus);
}

ISC_STATUS isc_database_info(ISC_STATUS* AStatus, isc_db_handle* ADb, short AItemLen, const ISC_SCHAR* AItems,
                             short ALen, ISC_SCHAR* ABuffer) {
  say("isc_database_info %d", AItemLen > 0 ? AItems[0] : -1);
  /* One reply item: the first code asked for, a two-byte length of 1 with the low byte first, one
     data byte of 0, and the end mark. */
  const char reply[] = {AItemLen > 0 ? AItems[0] : 0, 1, 0, 0, isc_info_end};
  memset(ABuffer, 0, (size_t)ALen);
  memcpy(ABuffer, reply, ALen < (short)sizeof reply ? (size_t)ALen : sizeof reply);
  return ok(AStatus);
}

ISC_STATUS isc_start_multiple(ISC_STATUS* AStatus, isc_tr_handle* ATr, short ACount, void* ATeb) {
  *ATr = 1;
  return ok(AStatus);
}

ISC_STATUS isc_commit_transaction(ISC_STATUS* AStatus, isc_tr_handle* ATr) {
  *ATr = 0;
  return ok(AStatus);
}

ISC_STATUS isc_rollback_transaction(ISC_STATUS* AStatus, isc_tr_handle* ATr) {
  *ATr = 0;
  return ok(AStatus);
}

ISC_STATUS isc_dsql_allocate_statement(ISC_STATUS* AStatus, isc_db_handle* ADb, isc_stmt_handle* AStmt) {
  if (nhandles == SA_MAX_STMTS) return fail(AStatus, isc_virmemexh, "too many statements", 0, NULL);
  *AStmt = (isc_stmt_handle)(uintptr_t)(++nhandles);
  return ok(AStatus);
}

ISC_STATUS isc_dsql_prepare(ISC_STATUS* AStatus, isc_tr_handle* ATr, isc_stmt_handle* AStmt, unsigned short ALen,
                            const ISC_SCHAR* ASql, unsigned short ADialect, XSQLDA* ADa) {
  ISC_STATUS r;
  /* A length of 0 means the text ends in a zero. */
  const size_t len = ALen ? ALen : strlen(ASql);
  /* Logged before the checks, so a refused prepare shows in the log too. */
  say("isc_dsql_prepare %.*s", (int)len, ASql);
  if (!second_version(AStatus, ADa, &r)) return r;
  sa_stmt* s = find(ASql, len);
  if (!s) return fail(AStatus, isc_dsql_error, "no statement of this text was registered", 0, NULL);
  handles[(unsigned)*AStmt] = s;
  /* No cursor yet: a fetch before an execution answers the end of the rows. */
  fetched[(unsigned)*AStmt] = -1;
  if (ADa) describe((sa_xsqlda*)ADa, s, 0);
  return ok(AStatus);
}

ISC_STATUS isc_dsql_describe(ISC_STATUS* AStatus, isc_stmt_handle* AStmt, unsigned short ADialect, XSQLDA* ADa) {
  ISC_STATUS r;
  say("isc_dsql_describe");
  if (!second_version(AStatus, ADa, &r)) return r;
  describe((sa_xsqlda*)ADa, statement(AStmt), 0);
  return ok(AStatus);
}

ISC_STATUS isc_dsql_describe_bind(ISC_STATUS* AStatus, isc_stmt_handle* AStmt, unsigned short ADialect, XSQLDA* ADa) {
  ISC_STATUS r;
  say("isc_dsql_describe_bind");
  if (!second_version(AStatus, ADa, &r)) return r;
  describe((sa_xsqlda*)ADa, statement(AStmt), 1);
  return ok(AStatus);
}

ISC_STATUS isc_dsql_sql_info(ISC_STATUS* AStatus, isc_stmt_handle* AStmt, short AItemLen, const ISC_SCHAR* AItems,
                             short ALen, ISC_SCHAR* ABuffer) {
  const sa_stmt* s = statement(AStmt);
  memset(ABuffer, 0, (size_t)ALen);
  /* The reply takes exactly 8 bytes: the item, a two-byte length of 4, four bytes of value with
     the low byte first, and the end mark. Other items, or a smaller buffer, get only the end mark. */
  if (AItemLen > 0 && AItems[0] == isc_info_sql_stmt_type && ALen >= 8) {
    const int type = s ? s->type : 0;
    const char reply[] = {isc_info_sql_stmt_type, 4, 0, (char)type, 0, 0, 0, isc_info_end};
    memcpy(ABuffer, reply, sizeof reply);
  } else if (ALen > 0) {
    ABuffer[0] = isc_info_end;
  }
  return ok(AStatus);
}

static ISC_STATUS execute(ISC_STATUS* AStatus, isc_stmt_handle* AStmt, XSQLDA* AIn, XSQLDA* AOut, const char* AName) {
  ISC_STATUS r;
  if (!second_version(AStatus, AIn, &r) || !second_version(AStatus, AOut, &r)) return r;
  sa_stmt* s = statement(AStmt);
  char values[4096] = "";
  if (AIn) read_values(((sa_xsqlda*)AIn)->sqlvar, ((sa_xsqlda*)AIn)->sqld, values, sizeof values);
  say("%s %s", AName, values);
  /* With an output descriptor this is a singleton: the first registered row is delivered at once
     and no cursor position is set. Without registered rows it still succeeds and leaves the
     descriptor as it was. Without an output descriptor the cursor is set to the first row, so
     executing again rewinds it. */
  if (AOut) {
    if (s && s->nrows > 0) serve((sa_xsqlda*)AOut, s, 0);
  } else {
    fetched[(unsigned)*AStmt] = 0;
  }
  return ok(AStatus);
}

ISC_STATUS isc_dsql_execute(ISC_STATUS* AStatus, isc_tr_handle* ATr, isc_stmt_handle* AStmt, unsigned short ADialect,
                            const XSQLDA* AIn) {
  return execute(AStatus, AStmt, (XSQLDA*)AIn, NULL, "isc_dsql_execute");
}

ISC_STATUS isc_dsql_execute2(ISC_STATUS* AStatus, isc_tr_handle* ATr, isc_stmt_handle* AStmt, unsigned short ADialect,
                             const XSQLDA* AIn, const XSQLDA* AOut) {
  return execute(AStatus, AStmt, (XSQLDA*)AIn, (XSQLDA*)AOut, "isc_dsql_execute2");
}

ISC_STATUS isc_dsql_fetch(ISC_STATUS* AStatus, isc_stmt_handle* AStmt, unsigned short ADialect, const XSQLDA* AOut) {
  ISC_STATUS r;
  if (!second_version(AStatus, AOut, &r)) return r;
  const sa_stmt* s = statement(AStmt);
  int* at = &fetched[(unsigned)*AStmt];
  say("isc_dsql_fetch");
  /* 100 is the client's answer for no more rows, and the status vector is not written then. With
     two rows, positions 0 and 1 are served and position 2 ends the cursor. */
  if (!s || *at < 0 || *at >= s->nrows) return 100;
  serve((sa_xsqlda*)AOut, s, (*at)++);
  return ok(AStatus);
}

ISC_STATUS isc_dsql_free_statement(ISC_STATUS* AStatus, isc_stmt_handle* AStmt, unsigned short AOption) {
  say("isc_dsql_free_statement option=%u", AOption);
  /* Any other option, such as closing the cursor, leaves the statement prepared and its position
     unchanged. */
  if (AOption == DSQL_drop) {
    handles[(unsigned)*AStmt] = NULL;
    *AStmt = 0;
  }
  return ok(AStatus);
}

ISC_STATUS isc_dsql_execute_immediate(ISC_STATUS* AStatus, isc_db_handle* ADb, isc_tr_handle* ATr, unsigned short ALen,
                                      const ISC_SCHAR* ASql, unsigned short ADialect, const XSQLDA* AIn) {
  /* The text is only logged. It need not be registered, and the call succeeds for any text. */
  say("isc_dsql_execute_immediate %.*s", (int)(ALen ? ALen : strlen(ASql)), ASql);
  return ok(AStatus);
}

/* InterBase's batch execution, declared as its interface publishes it. */
ISC_STATUS isc_dsql_batch_execute(ISC_STATUS* AStatus, isc_tr_handle* ATr, isc_stmt_handle* AStmt,
                                  unsigned short ADialect, XSQLDA* AIn, unsigned short ARows, XSQLVAR** ARowVars,
                                  ISC_STATUS* AAffected);
ISC_STATUS isc_dsql_batch_execute(ISC_STATUS* AStatus, isc_tr_handle* ATr, isc_stmt_handle* AStmt,
                                  unsigned short ADialect, XSQLDA* AIn, unsigned short ARows, XSQLVAR** ARowVars,
                                  ISC_STATUS* AAffected) {
  ISC_STATUS r;
  say("isc_dsql_batch_execute rows=%u", ARows);
  if (!second_version(AStatus, AIn, &r)) return r;
  sa_xsqlda* in = (sa_xsqlda*)AIn;
  const int n = in ? in->sqld : 0;
  for (int row = 0; row < ARows; ++row) {
    char values[4096] = "";
    if (n > 0) read_values((const sa_xsqlvar*)ARowVars[row], n, values, sizeof values);
    say("row %d: %s", row, values);
    /* The failing row's values are already logged at this point. Its count becomes -1, and the
       entries of AAffected after it are not written. */
    if (row == batch_failing) {
      AAffected[row] = -1;
      return fail(AStatus, isc_unique_key_violation, "\"PK_T\"", isc_random, "a row of the batch was refused");
    }
    /* With counts {1, 2} scripted and 3 rows sent, the caller gets 1, 2 and 1. */
    AAffected[row] = row < batch_rows ? batch_counts[row] : 1;
  }
  /* The call leaves the descriptor's allocated count as it used it: for every row. */
  if (in) in->sqln = (short)(n * ARows);
  return ok(AStatus);
}

/* Gives the text of one cluster per call and moves the caller's pointer to the next, so the caller
   repeats it until it answers 0. A refused batch row yields two texts, the first ending in the
   key's name. */
ISC_LONG isc_interprete(ISC_SCHAR* ABuffer, ISC_STATUS** AVector) {
  ISC_STATUS* v = *AVector;
  if (v[0] != isc_arg_gds || v[1] == 0) return 0;
  int n = sprintf(ABuffer, "stand-in error %ld", (long)v[1]);
  v += 2;
  while (v[0] != isc_arg_end && v[0] != isc_arg_gds) {
    if (v[0] == isc_arg_string) n += sprintf(ABuffer + n, ": %s", (const char*)v[1]);
    /* Stepping by two relies on each argument being one tag and one value, as fail writes them. */
    v += 2;
  }
  *AVector = v;
  return n;
}

/* Looks at the first cluster only, so the unique-key code has to lead the vector to be told as
   -803. */
ISC_LONG isc_sqlcode(const ISC_STATUS* AVector) { return AVector[1] == isc_unique_key_violation ? -803 : -901; }

/* Leaves the text empty, so an error's wording comes from isc_interprete alone. */
void isc_sql_interprete(short ACode, ISC_SCHAR* ABuffer, short ALen) {
  if (ALen > 0) ABuffer[0] = 0;
}
