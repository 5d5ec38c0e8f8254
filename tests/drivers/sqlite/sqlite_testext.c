/* A loadable engine extension for the wrapper's tests: qx_testext_answer() returns 42. Its entry
   is named in the extension list; the default entry name works as well. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

static void qx_testext_answer(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  (void)argc;
  (void)argv;
  sqlite3_result_int(ctx, 42);
}

int qx_testext_init(sqlite3* db, char** pzErrMsg, const sqlite3_api_routines* pApi) {
  (void)pzErrMsg;
  SQLITE_EXTENSION_INIT2(pApi);
  return sqlite3_create_function(db, "qx_testext_answer", 0, SQLITE_UTF8, 0, qx_testext_answer, 0, 0);
}

int sqlite3_extension_init(sqlite3* db, char** pzErrMsg, const sqlite3_api_routines* pApi) {
  return qx_testext_init(db, pzErrMsg, pApi);
}
