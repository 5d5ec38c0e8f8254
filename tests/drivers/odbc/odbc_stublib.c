/* Stand-ins for the ODBC driver manager and its installer library that the loader tests load in
   their place: every entry the binding takes, as functions that fail (SQL_ERROR). Built with
   QX_STUB_INSTALLER it is the installer library, else the driver manager; QX_WITHOUT_WIDE_DIAG
   leaves out the driver manager's SQLGetDiagFieldW, QX_WITHOUT_INSTALLER_ERROR the installer's
   SQLInstallerErrorW. */
#define QX_ENTRY(name) \
  int name(void);      \
  int name(void) { return -1; }

#ifdef QX_STUB_INSTALLER

QX_ENTRY(SQLConfigDataSourceW)
#ifndef QX_WITHOUT_INSTALLER_ERROR
QX_ENTRY(SQLInstallerErrorW)
#endif

#else

QX_ENTRY(SQLColAttributeW)
QX_ENTRY(SQLColumnsW)
QX_ENTRY(SQLDataSourcesW)
QX_ENTRY(SQLDescribeColW)
QX_ENTRY(SQLDriverConnectW)
QX_ENTRY(SQLDriversW)
QX_ENTRY(SQLExecDirectW)
QX_ENTRY(SQLForeignKeysW)
QX_ENTRY(SQLGetConnectAttrW)
QX_ENTRY(SQLGetCursorNameW)
QX_ENTRY(SQLGetDescFieldW)
QX_ENTRY(SQLGetDescRecW)
#ifndef QX_WITHOUT_WIDE_DIAG
QX_ENTRY(SQLGetDiagFieldW)
#endif
/* The plain form is there: only the wide one counts. */
QX_ENTRY(SQLGetDiagField)
QX_ENTRY(SQLGetDiagRecW)
QX_ENTRY(SQLGetInfoW)
QX_ENTRY(SQLGetStmtAttrW)
QX_ENTRY(SQLGetTypeInfoW)
QX_ENTRY(SQLPrepareW)
QX_ENTRY(SQLPrimaryKeysW)
QX_ENTRY(SQLProcedureColumnsW)
QX_ENTRY(SQLProceduresW)
QX_ENTRY(SQLSetConnectAttrW)
QX_ENTRY(SQLSetCursorNameW)
QX_ENTRY(SQLSetDescFieldW)
QX_ENTRY(SQLSetStmtAttrW)
QX_ENTRY(SQLSpecialColumnsW)
QX_ENTRY(SQLStatisticsW)
QX_ENTRY(SQLTablePrivilegesW)
QX_ENTRY(SQLTablesW)
QX_ENTRY(SQLAllocHandle)
QX_ENTRY(SQLBindCol)
QX_ENTRY(SQLBindParameter)
QX_ENTRY(SQLCancel)
QX_ENTRY(SQLDescribeParam)
QX_ENTRY(SQLDisconnect)
QX_ENTRY(SQLEndTran)
QX_ENTRY(SQLExecute)
QX_ENTRY(SQLFetch)
QX_ENTRY(SQLFreeHandle)
QX_ENTRY(SQLFreeStmt)
QX_ENTRY(SQLGetData)
QX_ENTRY(SQLGetEnvAttr)
QX_ENTRY(SQLGetFunctions)
QX_ENTRY(SQLMoreResults)
QX_ENTRY(SQLNumParams)
QX_ENTRY(SQLNumResultCols)
QX_ENTRY(SQLParamData)
QX_ENTRY(SQLPutData)
QX_ENTRY(SQLRowCount)
QX_ENTRY(SQLSetDescRec)
QX_ENTRY(SQLSetEnvAttr)
QX_ENTRY(SQLSetPos)

#endif
