/* The control interface of the stand-in dbExpress framework (libqxdbx4_standin.so). The tests
   reach it in the instance the loader opened (the same library file opened again answers the same
   instance) and set with it what the framework answers: scripted drivers, injected errors, trace
   lines; and read what it recorded: the calls made to it and the property lists it was given.

   Drivers, by the "DriverName" property (ASCII case ignored):
   - "SQLite": a real backend over libsqlite3; "Database" names the file. Product "SQLite" with the
     engine's version, metadata version "4.0".
   - any driver scripted with qxdbx_script_driver: no database; each execution answers the next
     script of qxdbx_script_result, or no rows when none is left.
   - "DBXTrace" is the tracing delegate: properties "DelegateConnection" = <prefix> and
     "<prefix>.DriverName" = "DBXTrace" wrap the connection, which then reports each call as a
     trace line (to the factory's OnTrace while opening, to the connection's TraceInfoEvent after).
     A trace line names properties, never their values.
   Any other driver name fails to open with code 2 "Unknown driver: <name>".

   The SQLite backend binds parameters by position and maps declared column types to data
   types by their first word (BOOLEAN, TINYINT, BYTE, SMALLINT, WORD, INT, LONGWORD, INTEGER and
   BIGINT (64-bit), UBIGINT, SINGLE, REAL, FLOAT, DOUBLE, MONEY, NUMERIC(p,s), DECIMAL(p,s),
   CHAR(n), VARCHAR(n), NCHAR(n), NVARCHAR(n), TEXT (8-bit, no size), CLOB, NCLOB, BLOB,
   BINARY(n), VARBINARY(n), DATE, TIME, TIMESTAMP, DATETIME, INTERVAL; anything else is TEXT);
   dates, times, BCD values and intervals are stored as their texts.

   The stand-in is no dbExpress framework and says so in every product name it reports for the
   SQLite backend ("SQLite (Quonix dbExpress stand-in)"). */
#ifndef QX_DBX4_STANDIN_H
#define QX_DBX4_STANDIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets scripted drivers, injected errors, scripted trace lines, the logs and the factory's
   handlers. Connections alive stay: their count shows what a test left. */
void qxdbx_reset(void);

/* A scripted driver: what ProductName, ProductVersion and MetaDataVersion answer ("" metadata
   version: the connection has no metadata object). datasnap 1: the driver acts as a DataSnap
   server (no reserved words, "GetReservedWords" fails with code 25). */
void qxdbx_script_driver(const char* name, const char* product, const char* version, const char* metadata_version,
                         int datasnap);

/* What the database metadata of the scripted driver (qxdbx_script_driver first) answers: the
   quote prefix and suffix, and 0/1 for lower-case identifiers, upper-case identifiers,
   transactions and nested transactions (by default "\"", "\"", 0, 0, 1, 0). */
void qxdbx_script_dialect(const char* name, const char* quote_prefix, const char* quote_suffix, int lower, int upper,
                          int transactions, int nested);

/* A metadata writer for the product name: parts 1 catalogs, 2 schemas, 3 both, 0 neither; -1 its
   creation fails. A product without one: the creation fails. */
void qxdbx_script_writer(const char* product, int parts);

/* The nth call from now (1: the next one) of the entry ("GetConnection", "ExecuteQuery",
   "BeginTransaction", "Commit", "Rollback") fails with the code and message, reported through the
   error handler in charge (the factory's while opening, else the connection's). Answers 0, or -1
   when nth is below 1. */
int qxdbx_inject(const char* entry, int nth, int code, const char* message);

/* What the next execution of a command of a scripted driver answers (one script per execution,
   in order). Lines:
     reader                      a result set (the first is ExecuteQuery's, the others follow
                                 through GetNextReader)
     cursor <ordinal>            a result set held by the output parameter at the ordinal
     col <name> <type> <subtype> <size> <precision> <scale> <flags> [<object type name>]
                                 a column of the last result set; flags "-" or letters: n not
                                 nullable, r read-only, a auto-increment, s not searchable
     row <cell>|<cell>|...       a row of the last result set
     out <ordinal> <type> <cell> the value of an output parameter
     affected <n>                what RowsAffected answers (else -1)
   A cell: "\N" null; "!<code> <message>" a value whose reading fails with the code; "*<n> <c>"
   n copies of the character c; else the value's text (numbers, BCD digits, dates
   "YYYY-MM-DD", times "HH:MM:SS.mmm", time stamps "YYYY-MM-DD HH:MM:SS.mmm"; blobs of subtype
   32 hold the text in UTF-16). */
void qxdbx_script_result(const char* script);

/* The parameters each execution found, one line each, in order: "<ordinal> dir <d> child <c>
   type <type>/<subtype> size <s> prec <p> scale <s> = <value as text or NULL>" ("<ordinal>
   none" for an ordinal without a parameter). */
int qxdbx_bind_count(void);
const char* qxdbx_bind_line(int index);

/* The largest count of bytes one GetBytes call of a byte reader copied since the reset. */
long long qxdbx_largest_byte_read(void);

/* A line every traced connection reports right after it opened, as it is. */
void qxdbx_script_trace(const char* line);

/* The call log: entries called, in order ("GetConnection", "CreateCommand", "ExecuteQuery",
   "BeginTransaction <isolation>", "Commit", "Rollback", "Close"). */
int qxdbx_call_count(void);
const char* qxdbx_call_name(int index);

/* The property lists GetConnection was given, in order: each as its lines joined by "\n". */
int qxdbx_property_list_count(void);
const char* qxdbx_property_list(int index);

/* The trace lines reported so far, in order. */
int qxdbx_trace_count(void);
const char* qxdbx_trace_line(int index);

/* The metadata commands executed, in order, as the stand-in parsed them: the words (apart at
   blanks outside quotes) joined by one blank, each word as its name parts (apart at "." outside
   quotes; "..." and [...] quote a part, the closing quote doubled inside) each in <>:
   "GetTables main..T% Table;" shows as "<GetTables> <main><><T%> <Table;>". A scripted driver
   answers a metadata command (but "GetReservedWords") with its next script. */
int qxdbx_meta_count(void);
const char* qxdbx_meta_command(int index);

/* Connections opened and not yet freed. */
int qxdbx_live_connections(void);

/* 1 while the factory has an error handler installed. */
int qxdbx_has_error_handler(void);

#ifdef __cplusplus
}
#endif

#endif
