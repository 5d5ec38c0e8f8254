/* The control of the scripted InterBase stand-in client (ib_scriptlib.c), for tests that load it
   in place of the client library and find these functions in it by name.

   A test registers the statements it will prepare, by their SQL text: the statement type, the
   columns and parameters the stand-in describes, and the rows a cursor or a singleton execution
   serves. Batch executions take scripted per-row counts and an optional failing row. Every call
   that matters to a test adds a line to the call log. */
#ifndef QX_IB_SCRIPT_H
#define QX_IB_SCRIPT_H

#ifdef __cplusplus
extern "C" {
#endif

/* A column or parameter as the stand-in describes it. */
typedef struct qx_ib_var {
  short sqltype;    /* with the lowest bit set when it can be NULL */
  short sqlscale;
  short sqlsubtype; /* the character set of a text */
  short sqllen;
  const char* name; /* up to 67 bytes */
} qx_ib_var;

/* Forgets every statement, row, batch script and the log. */
typedef void (*qx_ib_script_reset_t)(void);
/* Registers ASql (at most 32 statements, 16 columns and 16 parameters each). */
typedef void (*qx_ib_script_statement_t)(const char* ASql, int AStmtType, int ANCols, const qx_ib_var* ACols,
                                         int ANParams, const qx_ib_var* AParams);
/* A row of ASql: per column the value's bytes as the client delivers them (a VARYING's text
   without its length) and their count, -1 for NULL. */
typedef void (*qx_ib_script_row_t)(const char* ASql, const char* const* AValues, const int* ALens);
/* The next batch executions: row i affects ACounts[i] rows (1 past ANRows); AFailingRow (-1:
   none) fails with a unique-key violation of two clusters, and the rows after it are not run. */
typedef void (*qx_ib_script_batch_t)(int ANRows, const long* ACounts, int AFailingRow);
/* The call log, a line per call. */
typedef const char* (*qx_ib_script_log_t)(void);
/* The client's version text (from ib_stublib.c). */
typedef void (*qx_ib_stub_set_client_version_t)(const char* AText);

#ifdef __cplusplus
}
#endif

#endif
