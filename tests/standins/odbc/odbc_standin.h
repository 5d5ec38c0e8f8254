/* The control interface of the stand-in ODBC driver. The tests reach it in the instance the
   driver manager loaded (the same library file opened again answers the same instance) and
   drive with it what the driver answers: personas and their values, injected failures, logins,
   and what it recorded (the calls made to it, every attribute and descriptor field set). */
#ifndef QX_ODBC_STANDIN_H
#define QX_ODBC_STANDIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets every override, failure, login, handler and log entry, and the data sources' queues,
   services and subscriptions (their files stay). */
void qxodbc_reset(void);

/* Overrides one value of a persona for the connections made afterwards; a null value removes
   the override. Answers 0, or -1 for an unknown persona. */
int qxodbc_persona_set(const char* persona, const char* name, const char* value);
/* The current value of a persona (with its overrides) into buf; -1 when unknown. */
int qxodbc_persona_get(const char* persona, const char* name, char* buf, int size);

/* The next call of that entry point (e.g. "SQLExecDirectW") fails with the state and text;
   a null state removes it. */
void qxodbc_fail_next(const char* call, const char* state, const char* text);

/* As qxodbc_fail_next, the record carrying the native error code. */
void qxodbc_fail_next_native(const char* call, const char* state, int native, const char* text);

/* The next call of that catalog entry point (e.g. "SQLTablesW") answers its own columns with
   these rows in place of the database's: rows separated by "\n", cells by "|", a cell "<null>"
   null, a cell of a numeric column read as a number. A null rows removes them. */
void qxodbc_catalog_rows(const char* call, const char* rows);

/* Logins: once a user is added, connections must name a known user and its password. */
void qxodbc_add_user(const char* user, const char* password);
/* The user's current password into buf; -1 for an unknown user. */
int qxodbc_user_password(const char* user, char* buf, int size);

/* The call log: how many calls it holds and the name of one. */
int qxodbc_call_count(void);
const char* qxodbc_call_name(int index);
/* How many calls of one entry point were logged. */
int qxodbc_calls_of(const char* call);

/* The attribute log: every environment, connection, statement attribute and descriptor field
   set, in order. scope: "env", "dbc", "stmt" or "desc"; connected: whether the connection was
   open then; value: as text (integers in decimal, pointers as "ptr", texts as given). */
typedef struct QXOdbcAttrLogEntry {
  const char* scope;
  int attribute;
  int record; /* descriptor record, 0 for attributes */
  const char* value;
  int connected;
} QXOdbcAttrLogEntry;
int qxodbc_attr_count(void);
int qxodbc_attr_entry(int index, QXOdbcAttrLogEntry* entry);

/* Statement texts matching pattern (a case-insensitive regular expression, searched in the
   text) are handled instead of run: kind "rewrite" runs arg in their place, "count" answers arg
   as the row count, "error" fails with arg = "STATE|native|text", optionally followed by
   "|severity|state|line|procedure|server" (the SQL Server fields of the record); "info" runs the
   text and adds such a record as a warning (each row of a parameter array it runs gets the status
   SQL_PARAM_SUCCESS_WITH_INFO). Answers 0, or -1 for a bad kind or pattern. */
int qxodbc_add_handler(const char* pattern, const char* kind, const char* arg);

/* Result column `column` (1-based) of the texts matching pattern is described with sql_type
   (0 keeps the engine's), type_name (null keeps it), and vendor column attribute `attribute`
   (0 for none) answering value (a number when it is one, as text too). -1 for a bad pattern. */
int qxodbc_override_column(const char* pattern, int column, int sql_type, const char* type_name, int attribute,
                           const char* value);

/* The message callback of connection attribute 1904 gets the message's code (0 for TYPE INFO,
   1 WARNING, 2 ACTION, 3 STATUS), its length in characters and its UTF-16 text.
   qxodbc_send_message calls it on every connection of a database file (the data source's, or the
   one its connections named) that registered one, from the caller's thread; -1 for a file no
   connection opened. */
typedef void (*QXOdbcMessageCallback)(int code, int length, const unsigned short* text);
int qxodbc_send_message(const char* database, int code, const char* text);

/* Query notifications: queues "<qn:Message>text</qn:Message>" for the queue of a service (the
   queue of its CREATE SERVICE, else the queue of the service's name); the number of
   subscriptions waiting on a database file; the number of messages in a queue (-1 unknown).
   The queues, services and subscriptions are those of one database file. */
int qxodbc_notify(const char* database, const char* service, const char* text);
int qxodbc_subscriptions(const char* database);
int qxodbc_queue_length(const char* database, const char* queue);

/* How many connections are open on a database file. */
int qxodbc_connections(const char* database);

#ifdef __cplusplus
}
#endif

#endif
