/* The control interface of the stand-in Advantage engine (libqxads_modern.so, libqxads_legacy.so).
   The tests reach it in the instance the loader opened (the same library file opened again answers
   the same instance) and set with it what the engine answers: its users, the server version, a
   failing next call, lost connections; and read what it recorded: the calls made to it with their
   arguments.

   The stand-in is no Advantage engine and says so in its version text. Its data lives in SQLite: a
   connection to a dictionary ("<name>.add") uses that file as a SQLite database; a connection to a
   folder of free tables uses the file "qxads_free.sqlite" in that folder. An AUTOINC column is the
   table's key, numbered by SQLite; a SELECT over one table alone is a live cursor over its rows
   (their key and record locks); a name qualified by the database's path is the database's own.
   Entries whose behaviour is not built yet answer QXADS_NOT_BUILT with a last error that names the
   entry. */
#ifndef QX_ADS_STANDIN_H
#define QX_ADS_STANDIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* The code an entry that is not built yet answers. */
#define QXADS_NOT_BUILT 5999

/* Forgets users, procedures, servers, injected failures, the call log, quiet mode, lost connections
   and the settings, and reports the server version 10.10.0.5 again. Live handles stay: their count shows what a test left. */
void qxads_reset(void);

/* A user of the dictionary file (as the connection path names it). A dictionary with users refuses
   any other login with 5097; one without users takes any login. Free tables take any login. */
void qxads_add_user(const char* dictionary, const char* user, const char* password);

/* A procedure "EXECUTE PROCEDURE name(a, b)" runs, also inside FROM as "(EXECUTE PROCEDURE ...)":
   sql is SQLite text in which ?1, ?2 ... stand for the call's arguments as written. Built in:
   sp_mgGetInstallInfo and sp_ModifyUserProperty (a user's 'USER_PASSWORD'), and the catalog
   procedures sp_GetCatalogs, sp_GetTables, sp_GetColumns, sp_GetIndexInfo, sp_GetPrimaryKeys,
   sp_GetImportedKeys, sp_GetProcedures and sp_GetProcedureColumns over the database's schema (in
   the column orders of the ODBC catalog functions), the event procedures, and sp_BackupDatabase
   and sp_RestoreDatabase (copies of the database's file, see ads_standin_backup.cpp), which a
   procedure registered under the same name replaces. A table the catalog procedures name and that does not exist is error 7041. */
void qxads_register_procedure(const char* name, const char* sql);

/* The arguments of a registered procedure as its catalog lists them: "IN name TYPE, OUT name
   TYPE, ..." (the engine's type names, with a size and digits where they take them). A procedure
   registered without them is listed with unknown argument counts (-1). */
void qxads_describe_procedure(const char* name, const char* arguments);

/* A server AdsFindServers reports (its rows: "Server Name", "IP Addr", "Port"). */
void qxads_add_server(const char* name, const char* address, int port);

/* The version text sp_mgGetInstallInfo reports in its fourth column ("10.10.0.5"). */
void qxads_set_server_version(const char* version);

/* The engine's description AdsGetVersion answers; null or "" for the stand-in's own, which says
   that it is a stand-in. */
void qxads_set_description(const char* text);

/* The next call of the entry (e.g. "AdsExecuteSQLDirect") answers code instead of running; text is
   its last error. */
void qxads_fail_next(const char* entry, unsigned code, const char* text);

/* Every connection alive now is lost: each later call on it answers 6420, and a ping reports it
   dead. New connections are not affected. */
void qxads_lose_connections(void);

/* Above 0, text-returning calls behave as a faulty engine might: they copy what fits the buffer
   (no 5005, no terminator) and report the whole text's length plus this many characters. 0: exact
   lengths again. */
void qxads_set_length_excess(unsigned excess);

/* 1: calls are no longer logged (a fetch then costs the engine no memory of its own per call), 0:
   logged again. Injected failures still apply. */
void qxads_set_quiet(int quiet);

/* 1 when the table of the SQLite file was encrypted (and not decrypted since), else 0. */
int qxads_table_encrypted(const char* file, const char* table);

/* Handles (connections, statements, cursors) opened and not yet closed. */
int qxads_live_handles(void);

/* The null-termination switch as the engine holds it (1 on, 0 off). */
int qxads_null_terminate(void);

/* The "key=value" pairs of the last connection string AdsConnect101 took: their number, and the
   value of a key (any case; braces taken off, "}}" read as "}"), null when it has none. */
int qxads_connect_key_count(void);
const char* qxads_connect_value(const char* key);

/* The call log: one line per call, "Name(arg, arg, ...)", passwords as "***". */
int qxads_call_count(void);
const char* qxads_call(int index);
int qxads_calls_of(const char* entry);

#ifdef __cplusplus
}
#endif

#endif
