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

/* Forgets the injected failures and the call log, and reports version 11.2.0.4.0 again. Handles
   stay: their count shows what a test left alive. */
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
   instead of running; the records ("code|text" lines separated by "\n", possibly none) are put on
   the error handle the call was given. Answers 0, or -1 when nth is below 1. */
int qxoci_inject(const char* entry, int nth, int status, const char* records);

/* The call log: every entry called, in order. */
int qxoci_call_count(void);
const char* qxoci_call_name(int index);
int qxoci_calls_of(const char* entry);

#ifdef __cplusplus
}
#endif

#endif
