/* A stand-in for the MySQL client library that the loader and session tests load in its place:
   every entry the driver binds, doing nothing (answering 0 or null), except these:
   - mysql_get_client_info answers the environment's QX_MYSQL_STUB_VERSION (else "4.1.1"), so a
     test chooses the client version the loader sees; mysql_get_server_info answers
     QX_MYSQL_STUB_SERVER (else "4.0.20");
   - mysql_init and mysql_real_connect answer a handle, mysql_real_query remembers the statement
     (qx_stub_last_query), the escape calls double single quotes;
   - mysql_server_init remembers its arguments (qx_stub_server_init_args: the count, each argument
     and each group, apart by "|", "groups=null" for no group list) and fails for an argument
     "--qx-fail"; mysql_server_end counts its calls (qx_stub_server_end_calls).
   Built with QX_WITHOUT_41 it lacks the entries of clients from 4.1.1 on. No mariadb_get_infov:
   the loader takes the version from mysql_get_client_info. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define QX_ENTRY(name) \
  long name(void);     \
  long name(void) { return 0; }

static char handle[64];
static char last_query[256];
static char init_args[512];
static int end_calls;

const char* qx_stub_last_query(void);
const char* qx_stub_last_query(void) { return last_query; }
const char* qx_stub_server_init_args(void);
const char* qx_stub_server_init_args(void) { return init_args; }
int qx_stub_server_end_calls(void);
int qx_stub_server_end_calls(void) { return end_calls; }

const char* mysql_get_client_info(void);
const char* mysql_get_client_info(void) {
  const char* v = getenv("QX_MYSQL_STUB_VERSION");
  return v ? v : "4.1.1";
}

const char* mysql_get_server_info(void* mysql);
const char* mysql_get_server_info(void* mysql) {
  (void)mysql;
  const char* v = getenv("QX_MYSQL_STUB_SERVER");
  return v ? v : "4.0.20";
}

void* mysql_init(void* mysql);
void* mysql_init(void* mysql) { return mysql ? mysql : handle; }

void* mysql_real_connect(void* mysql, const char* host, const char* user, const char* passwd, const char* db,
                         unsigned port, const char* socket, unsigned long flags);
void* mysql_real_connect(void* mysql, const char* host, const char* user, const char* passwd, const char* db,
                         unsigned port, const char* socket, unsigned long flags) {
  (void)host, (void)user, (void)passwd, (void)db, (void)port, (void)socket, (void)flags;
  return mysql;
}

int mysql_real_query(void* mysql, const char* q, unsigned long length);
int mysql_real_query(void* mysql, const char* q, unsigned long length) {
  (void)mysql;
  snprintf(last_query, sizeof last_query, "%.*s", (int)length, q);
  return 0;
}

static unsigned long escape(char* to, const char* from, unsigned long length) {
  unsigned long n = 0;
  for (unsigned long i = 0; i < length; ++i) {
    if (from[i] == '\'') to[n++] = '\'';
    to[n++] = from[i];
  }
  to[n] = 0;
  return n;
}

unsigned long mysql_escape_string(char* to, const char* from, unsigned long length);
unsigned long mysql_escape_string(char* to, const char* from, unsigned long length) {
  return escape(to, from, length);
}

unsigned long mysql_real_escape_string(void* mysql, char* to, const char* from, unsigned long length);
unsigned long mysql_real_escape_string(void* mysql, char* to, const char* from, unsigned long length) {
  (void)mysql;
  return escape(to, from, length);
}

int mysql_server_init(int argc, char** argv, char** groups);
int mysql_server_init(int argc, char** argv, char** groups) {
  int fail = 0;
  snprintf(init_args, sizeof init_args, "%d", argc);
  for (int i = 0; i < argc; ++i) {
    strncat(init_args, "|", sizeof init_args - strlen(init_args) - 1);
    strncat(init_args, argv[i], sizeof init_args - strlen(init_args) - 1);
    if (strcmp(argv[i], "--qx-fail") == 0) fail = 1;
  }
  if (argv[argc] != NULL) strncat(init_args, "|argv not terminated", sizeof init_args - strlen(init_args) - 1);
  if (!groups) strncat(init_args, "|groups=null", sizeof init_args - strlen(init_args) - 1);
  for (; groups && *groups; ++groups) {
    strncat(init_args, "|", sizeof init_args - strlen(init_args) - 1);
    strncat(init_args, *groups, sizeof init_args - strlen(init_args) - 1);
  }
  return fail;
}

void mysql_server_end(void);
void mysql_server_end(void) { ++end_calls; }

QX_ENTRY(mysql_num_fields)
QX_ENTRY(mysql_fetch_field_direct)
QX_ENTRY(mysql_affected_rows)
QX_ENTRY(mysql_insert_id)
QX_ENTRY(mysql_errno)
QX_ENTRY(mysql_error)
QX_ENTRY(mysql_info)
QX_ENTRY(mysql_character_set_name)
QX_ENTRY(mysql_get_character_set_info)
QX_ENTRY(mysql_set_character_set)
QX_ENTRY(mysql_connect)
QX_ENTRY(mysql_ssl_set)
QX_ENTRY(mysql_get_ssl_cipher)
QX_ENTRY(mysql_close)
QX_ENTRY(mysql_select_db)
QX_ENTRY(mysql_kill)
QX_ENTRY(mysql_ping)
QX_ENTRY(mysql_stat)
QX_ENTRY(mysql_get_host_info)
QX_ENTRY(mysql_get_proto_info)
QX_ENTRY(mysql_list_processes)
QX_ENTRY(mysql_store_result)
QX_ENTRY(mysql_use_result)
QX_ENTRY(mysql_options)
QX_ENTRY(mysql_free_result)
QX_ENTRY(mysql_fetch_row)
QX_ENTRY(mysql_fetch_lengths)
QX_ENTRY(mysql_thread_safe)
QX_ENTRY(mysql_thread_init)
QX_ENTRY(mysql_thread_end)
QX_ENTRY(mysql_thread_id)

#ifndef QX_WITHOUT_41
QX_ENTRY(mysql_sqlstate)
QX_ENTRY(mysql_warning_count)
QX_ENTRY(mysql_more_results)
QX_ENTRY(mysql_next_result)
#endif
