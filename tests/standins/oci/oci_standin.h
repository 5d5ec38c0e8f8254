/* The control interface of the stand-in OCI client (libqxoci_fake.so). The tests reach it in the
   instance the loader opened (the same library file opened again answers the same instance) and
   set with it what the client answers: its version, failures injected into calls; and read what it
   recorded: the calls made to it and the handles alive.

   The stand-in is no Oracle client and says so: its version text (qxoci_version_text, and what
   OCIServerVersion answers) names it. Entries whose behaviour is not built yet answer OCI_ERROR
   (-1) with one error record that names the entry (code 3001). */
#ifndef QX_OCI_STANDIN_H
#define QX_OCI_STANDIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the injected failures, the call log and the servers, and reports version 11.2.0.4.0 and
   the default NLS sets again. Handles stay: their count shows what a test left alive. */
void qxoci_reset(void);

/* The version OCIClientVersion reports from now on. */
void qxoci_set_client_version(int major, int minor, int update, int patch, int port_update);
/* "Quonix OCI stand-in, not an Oracle client, version <the version set>". */
const char* qxoci_version_text(void);

/* The value the variable (NLS_LANG or TNS_ADMIN) had when this instance was loaded; "" when it
   was unset or is not recorded. */
const char* qxoci_environment_at_load(const char* name);

/* The stand-in's name of a live handle's or descriptor's type ("OCI_HTYPE_STMT", "OCI_DTYPE_LOB");
   null for anything else. */
const char* qxoci_handle_kind(const void* handle);

/* Handles and descriptors allocated and not yet freed. */
int qxoci_live_handles(void);
int qxoci_live_descriptors(void);

/* The nth call from now (1: the next one) of the entry (e.g. "OCIStmtExecute") answers status
   instead of running; the records ("code|text" lines separated by "\n", possibly none; a line
   that does not start with "code|" continues the text before it) are put on the error handle the
   call was given. Answers 0, or -1 when nth is below 1. */
int qxoci_inject(const char* entry, int nth, int status, const char* records);

/* The call log: every entry called, in order. While quiet (qxoci_set_quiet(1); qxoci_reset ends
   it) nothing is logged: a benchmark's millions of calls keep no log. */
void qxoci_set_quiet(int quiet);
int qxoci_call_count(void);
const char* qxoci_call_name(int index);
int qxoci_calls_of(const char* entry);
/* What a call was given, as "name=value" words ("flags=513 timeout=0", "attr=23 size=10 text=...";
   a bind or define: its place, every argument (pointers as set or null) and its mode):
   of the call at index, or of the last call of the entry; null when there is none. */
const char* qxoci_call_detail(int index);
const char* qxoci_last_detail(const char* entry);

/* Servers, by the name OCIServerAttach is given (without regard to case; "" is the local one):
   each a SQLite file, opened by every session that begins on it. A name not registered fails with
   ORA-12154. Answers 0, or -1 for a null name or file. qxoci_reset forgets every server. */
int qxoci_add_server(const char* name, const char* file, const char* banner);

/* An account of a server: its password, its state and the privileges SYSDBA (mode 2) and SYSOPER
   (mode 4) need. A wrong user or password fails with ORA-01017, an expired password with
   ORA-28001, a privilege missing with ORA-01031; a password about to expire begins the session
   with status 1 and the record ORA-28002. The one EXTERNAL account is the operating system's
   user, begun with external credentials. Answers 0, or -1 for an unknown server. */
enum {
  QXOCI_ACCOUNT_OPEN = 0,
  QXOCI_ACCOUNT_EXPIRED = 1,
  QXOCI_ACCOUNT_WILL_EXPIRE = 2,
  QXOCI_ACCOUNT_EXTERNAL = 3
};
enum { QXOCI_PRIV_SYSDBA = 1, QXOCI_PRIV_SYSOPER = 2 };
int qxoci_add_account(const char* server, const char* user, const char* password, int state, int privileges);
/* The account's password now (a password change sets it); null when there is no such account. */
const char* qxoci_account_password(const char* server, const char* user);

/* While gone, every call on the server's attachments and sessions fails with ORA-03113 (an attach
   with ORA-12560). Answers 0, or -1 for an unknown server. */
int qxoci_server_gone(const char* server, int gone);

/* The client's NLS character sets (items 93 and 94 of OCINlsEnvironmentVariableGet); 873
   (AL32UTF8) and 2000 (AL16UTF16) until set, and again after qxoci_reset. */
void qxoci_set_nls_charsets(int charset_id, int ncharset_id);

/* The account the session of a service context began as; null when none is begun. */
const char* qxoci_session_user(const void* svchp);
/* Runs SQL on the connection of a service context's begun session (what statements will do);
   answers 0, or -1 when there is no begun session or SQLite refuses the text. */
int qxoci_exec(const void* svchp, const char* sql);

/* Statements run on the service context's SQLite connection. A query describes its columns
   (OCIParamGet) by their declared Oracle types: VARCHAR2(n [CHAR|BYTE]), NVARCHAR2(n), CHAR,
   NCHAR, NUMBER[(p[,s])], FLOAT[(b)], BINARY_FLOAT, BINARY_DOUBLE, DATE, TIMESTAMP[(n)] [WITH
   [LOCAL] TIME ZONE], INTERVAL YEAR TO MONTH, INTERVAL DAY TO SECOND, RAW(n), LONG, LONG RAW,
   CLOB, NCLOB, BLOB, BFILE, ROWID (the database set AL32UTF8, the national AL16UTF16; any other
   name an object type); an expression by its first row's value. INSERT, UPDATE and DELETE open a
   transaction that lasts until a commit or rollback (OCI_COMMIT_ON_SUCCESS commits it). Piece-wise binds
   (OCI_DATA_AT_EXEC) and defines (OCI_DYNAMIC_FETCH) answer OCI_NEED_DATA for each piece
   (OCIStmtGetPieceInfo / OCIStmtSetPieceInfo), their indicator and return-code addresses offset by
   the iteration from client 8.1.6. The block "BEGIN DBMS_LOCK.SLEEP(n); END;" sleeps n seconds
   (60 at most) unless OCIBreak on its service context ends it with ORA-01013. */

/* A faulty client: each piece out is said to hold this many bytes beyond those it wrote (0 until
   set, and again after qxoci_reset). */
void qxoci_set_piece_overstate(int bytes);

/* What a session's own statements meet. Each session sees SESSION_PRIVS (its account's
   privileges, added here), V$VERSION (the server's banner), V$NLS_PARAMETERS (the server's NLS
   values: NLS_NUMERIC_CHARACTERS ".,", NLS_CHARACTERSET "AL32UTF8", NLS_NCHAR_CHARACTERSET
   "AL16UTF16" until set), DUAL, USER, SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA') and GREATEST,
   CHR and LENGTH telling the database set's bytes per character, through blocks of
   "SELECT ... INTO :name FROM ...;" statements (ORA-01219 while the server is mounted, not open).
   ALTER SESSION SET is recorded (CURRENT_SCHEMA changes the schema), SET_MODULE's module kept,
   DBMS_OUTPUT.ENABLE/DISABLE/GET_LINE served from a line queue of the session (a line longer than
   the :LINE buffer fails with ORA-06502); "declare r urowid; begin null; end;" runs. Answers 0, or -1 for an unknown server, account or a
   service context without a begun session. */
int qxoci_add_session_priv(const char* server, const char* user, const char* privilege);
int qxoci_set_server_nls(const char* server, const char* parameter, const char* value);
int qxoci_server_mounted(const char* server, int mounted);
int qxoci_put_output(const void* svchp, const char* line);
/* DBMS_OUTPUT's size, -1 while disabled; -2 without a begun session. */
int qxoci_session_output_size(const void* svchp);
/* The module SET_MODULE set; the ALTER SESSION SET texts, one a line; null without a session. */
const char* qxoci_session_module(const void* svchp);
const char* qxoci_session_settings(const void* svchp);

/* Calls sleeping now (DBMS_LOCK.SLEEP) or waiting for a row lock. */
int qxoci_sleeping(void);

/* The server's SQL beyond SQLite's: INSERT, UPDATE and DELETE ... RETURNING expr {, expr} INTO
   :b {, :b} give each array row's values to its elements of the out binds (the first row's to a
   plain bind, NULL when none came; every row through the out callback of OCIBindDynamic, the count
   in the bind's ROWS_RETURNED first); a returned LOB's locator is the changed row's. CREATE and
   DROP SEQUENCE, seq.NEXTVAL and seq.CURRVAL (ORA-08002 before the session's first NEXTVAL), kept
   per server, outside transactions. The ROWNUM row windows of the dialect run as LIMIT and
   OFFSET. SELECT ... FOR UPDATE locks the rows it reads for the session's transaction (until a
   commit or rollback, also OCI_COMMIT_ON_SUCCESS): another session's NOWAIT on one of them fails
   with ORA-00054, a plain one waits (30 seconds at most, then ORA-30006; OCIBreak ends it with
   ORA-01013). OPEN :c FOR query in a block (and "OPEN :c FOR query" as a routine's body SQL)
   opens the query on the statement handle of the REF cursor bind; a CURSOR(query) item of a
   select list is a result set (type 116) whose query, the outer row's columns seen, is opened on
   the define's handle as each row is fetched. Describing a statement handle never executed fails
   with ORA-24338. */

/* A dictionary query's answer: a query text (compared with runs of white space as one) runs
   ASQL on the session's connection in its place, with the text's binds. Answers 0, or -1 for a
   null text; qxoci_reset forgets the answers. */
int qxoci_add_answer(const char* text, const char* sql);

/* Temporary LOBs created and not yet freed (a descriptor freed takes its LOB along). */
int qxoci_temporary_lobs(void);

/* LOBs. A fetched BLOB, CLOB or NCLOB locator names its row (by rowid) and column: reads see the
   row as the session sees it, writes change it in the session's transaction; EMPTY_BLOB(),
   EMPTY_CLOB() and BFILENAME(alias, name) work in SQL. Character LOBs count characters. In a
   client set of varying width (ids from 800, the UTF-16 ones apart) OCILobRead's amount out and
   OCILobWrite's amount in count bytes; a write that cuts a character fails with ORA-29275. A read
   delivers whole characters in rounds of at most this many bytes (0, the default and again after
   qxoci_reset: all the buffer holds), answering OCI_NEED_DATA until the amount asked is out. */
void qxoci_set_lob_round(int bytes);
/* A BFILE directory alias (any case) as a folder; answers 0, or -1 for a null text. A file name
   read back is reported at its whole length even when the caller's area is shorter. */
int qxoci_add_directory(const char* alias, const char* folder);

/* Direct path loads: OCIDirPathPrepare checks the context's table (NAME) and columns (NUM_COLS,
   each parameter of LIST_COLUMNS with NAME, DATA_TYPE and DATA_SIZE) against the session's table;
   column arrays (64 rows) and streams go under a prepared context; a column array keeps the
   caller's pointers; texts come in the context's CHARSET_ID, else the environment's set. A stream
   holds the context's BUF_SIZE bytes and answers OCI_CONTINUE when the next row does not fit; a row
   that does not convert fails the call with the rows before it in the column array's ROW_COUNT and
   its column in COL_COUNT. Loaded rows go into the table at OCIDirPathFinish, all or none; after
   OCIDirPathAbort none do. */

/* The stand-in's own NUMBER (SQLT_VNU: length byte first, 22 bytes written) and DATE (7 bytes)
   codecs, on decimal text ("-123.45", shortest form; "YYYY-MM-DD HH:MI:SS"). Beyond 40 digits a
   number is rounded half away from zero. Answer the NUMBER's size, or 0; -1 for text or bytes
   they refuse. */
int qxoci_number_from_text(const char* text, unsigned char* out);
int qxoci_number_to_text(const unsigned char* bytes, char* out, int outlen);
int qxoci_date_from_text(const char* text, unsigned char* out);
int qxoci_date_to_text(const unsigned char* bytes, char* out, int outlen);

/* The describe catalogue that OCIDescribeAny serves (emptied by qxoci_reset). Names are kept as
   given, as the server's catalogue holds them (a name created quoted keeps its case); a name
   described is read as SQL writes it (folded to upper case unless quoted; "PUBLIC".name a
   public synonym; one part in the session's current schema). Each function answers the new
   node's id (above 0), or -1 for a parent that cannot hold it.
   - qxoci_add_object: a schema object; type 3 procedure, 4 function, 5 package, any other a
     non-callable object (2 a table). A procedure or function is its own routine.
   - qxoci_add_synonym: a synonym (schema "PUBLIC": a public one) of another object.
   - qxoci_add_subprogram: a procedure (3) or function (4) of a package, in the package's order;
     overloads share a name.
   - qxoci_add_argument: an argument of a routine (a function's first one its result, named ""),
     a field of a record argument or the element of an index-by table argument (parent: that
     argument). mode 0 in, 1 out, 2 in out; type the data type (1 VARCHAR2, 2 NUMBER, 3 integer,
     12 DATE, 250 record, 251 index-by table, 252 BOOLEAN, ...); type_name, schema and sub_name
     name a record's type (may be null).
   Lists are served through the parameter descriptors' attributes (108 arguments, 109
   subprograms, 121 entries): arguments from position 1 (a function's result at 0), subprograms
   from 0, fields from 1, a table's element at 1; a position without an entry is ORA-24334. */
int qxoci_add_object(const char* schema, const char* name, int type);
int qxoci_add_synonym(const char* schema, const char* name, const char* target_schema, const char* target_name);
int qxoci_add_subprogram(int package, const char* name, int type);
int qxoci_add_argument(int parent, const char* name, int mode, int type, int size, int precision, int scale,
                       const char* type_name, const char* schema, const char* sub_name);

/* A PL/SQL block (BEGIN or DECLARE first) that no other rule above takes runs in the stand-in's
   PL/SQL: the forms of the blocks the driver builds to call routines (locals of BOOLEAN and record
   types, assignments between binds, locals and fields, IF/ELSIF/ELSE with IS NULL and "=", calls
   with positional or "name => value" arguments, a function's result assigned, index-by table
   binds with their room and current count). A routine runs its body:
   - SQL (qxoci_set_body_sql), run on the session's connection with each scalar argument bound by
     its name (":A"; BOOLEAN as 1 and 0): the first row's columns give the OUT arguments of their
     names ("RESULT" a function's result);
   - or a callback (qxoci_set_body), which reads and writes the arguments of the call through
     qxoci_arg_get / qxoci_arg_set and answers 0, or an Oracle error code raised as
     "ORA-<code>: <text of qxoci_arg_set_error>".
   An argument is named by its name, a record's field by "name.field" (".field" again for a record
   in a record), a table's element by
   "name(i)" (from 1) and the table's count by "name#"; BOOLEAN values are "TRUE" and "FALSE".
   Without a body, OUT arguments become NULL. */
typedef int (*qxoci_body)(void* call, void* context);
int qxoci_set_body_sql(int routine, const char* sql);
int qxoci_set_body(int routine, qxoci_body body, void* context);
/* The value of an argument of the call (its value in until the body sets it); null for NULL or
   an unknown name. */
const char* qxoci_arg_get(void* call, const char* name);
/* Sets an argument's value out (value null: NULL; "name#": the table's count, elements beyond it
   dropped, new ones NULL); only OUT and IN OUT arguments are given back. -1 for an unknown name. */
int qxoci_arg_set(void* call, const char* name, const char* value);
void qxoci_arg_set_error(void* call, const char* text);

#ifdef __cplusplus
}
#endif

#endif
