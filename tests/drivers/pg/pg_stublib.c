/* A stand-in for the PostgreSQL client library that the loader tests load in its place: every entry
   the driver binds, as functions that do nothing, and a version call answering 9.1.5. Built with
   QX_WITHOUT_COPY it lacks the required PQputCopyData; with QX_WITHOUT_OPTIONAL it lacks the nine
   entries the driver can do without. */
#define QX_ENTRY(name) \
  void name(void);     \
  void name(void) {}

int PQlibVersion(void);
int PQlibVersion(void) { return 90105; }

QX_ENTRY(PQconnectdb)
QX_ENTRY(PQfinish)
QX_ENTRY(PQstatus)
QX_ENTRY(PQerrorMessage)
QX_ENTRY(PQparameterStatus)
QX_ENTRY(PQtransactionStatus)
QX_ENTRY(PQsetClientEncoding)
QX_ENTRY(PQclientEncoding)
QX_ENTRY(pg_encoding_to_char)
QX_ENTRY(PQexec)
QX_ENTRY(PQexecPrepared)
QX_ENTRY(PQresultStatus)
QX_ENTRY(PQresultErrorMessage)
QX_ENTRY(PQresultErrorField)
QX_ENTRY(PQclear)
QX_ENTRY(PQntuples)
QX_ENTRY(PQnfields)
QX_ENTRY(PQfname)
QX_ENTRY(PQftable)
QX_ENTRY(PQftablecol)
QX_ENTRY(PQfformat)
QX_ENTRY(PQftype)
QX_ENTRY(PQfmod)
QX_ENTRY(PQfsize)
QX_ENTRY(PQgetvalue)
QX_ENTRY(PQgetisnull)
QX_ENTRY(PQgetlength)
QX_ENTRY(PQcmdStatus)
QX_ENTRY(PQoidValue)
QX_ENTRY(PQoidStatus)
QX_ENTRY(PQcmdTuples)
QX_ENTRY(PQsetNoticeReceiver)
QX_ENTRY(PQputCopyEnd)
QX_ENTRY(lo_creat)
QX_ENTRY(lo_open)
QX_ENTRY(lo_write)
QX_ENTRY(lo_read)
QX_ENTRY(lo_lseek)
QX_ENTRY(lo_tell)
QX_ENTRY(lo_close)
QX_ENTRY(lo_unlink)
QX_ENTRY(PQgetResult)
QX_ENTRY(PQnotifies)
QX_ENTRY(PQfreemem)
QX_ENTRY(PQconsumeInput)
QX_ENTRY(PQsocket)

#ifndef QX_WITHOUT_COPY
QX_ENTRY(PQputCopyData)
#endif

#ifndef QX_WITHOUT_OPTIONAL
QX_ENTRY(PQserverVersion)
QX_ENTRY(PQprotocolVersion)
QX_ENTRY(PQexecParams)
QX_ENTRY(PQprepare)
QX_ENTRY(PQnparams)
QX_ENTRY(PQparamtype)
QX_ENTRY(PQgetCancel)
QX_ENTRY(PQfreeCancel)
QX_ENTRY(PQcancel)
#endif
