/* The control interface of the stand-in database-tools library. The tests reach it in the
   instance the driver loaded (the same library file opened again answers the same instance) and
   set with it what the entries answer and which callbacks they play, and read back what each entry
   was given. */
#ifndef QX_DBTOOL_STANDIN_H
#define QX_DBTOOL_STANDIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the version override, the codes, the callbacks to play and the records. */
void qxdbtool_reset(void);
/* The version DBToolsVersion answers from now on (12000 for 12.0); 0 restores the build's own. */
void qxdbtool_set_version(int version);
/* The code an entry ("DBToolsInit", "DBToolsFini", "DBBackup", "DBValidate") answers. */
void qxdbtool_set_result(const char* entry, int code);
/* A callback every later call of the entry plays, in the order added: kind 'e' the error callback,
   'm' the message callback, 's' the status callback, 'c' the confirmation callback. */
void qxdbtool_play(const char* entry, char kind, const char* text);

/* One call as the library received it. Texts stay valid until the next reset; a member the
   layout lacks is null (texts) or -1 (numbers). */
typedef struct QXDbtoolRecord {
  const char* entry;
  int version;             /* the structure's version member */
  int layout;              /* the layout read: 12, 10 or 9 for a backup; 12, 11, 10, 6 or 5 for a validation */
  const char* output_dir;
  const char* connectparms;
  const char* startline;
  const char* hotlog_filename;
  long page_blocksize;
  int chkpt_log_type;
  unsigned long flags;     /* the flag word (12), else the first flag byte */
  int flags2;              /* the second flag byte of a backup of 10 and 11 */
  long type;               /* the validation type */
  const char* tables;      /* the names, each followed by "|"; null without a list */
  int callbacks;           /* those the call brought: 1 error, 2 message, 4 confirmation, 8 status */
  const char* answers;     /* what each played callback answered, each followed by "," */
} QXDbtoolRecord;
int qxdbtool_record_count(void);
int qxdbtool_record(int index, QXDbtoolRecord* record);

#ifdef __cplusplus
}
#endif

#endif
