# Sourced by odbc.sh start: the stand-in driver of tests/standins/odbc (QX_ODBC_STANDIN, the
# library the build made, and QX_ODBC_STANDIN_BARE, its build without key functions for the bare
# persona; the CTest fixture passes both) under the names the drivers' searches look for, each
# with its persona, and a data source per persona on a database file of its own in the set-up
# folder ("qx_standin_<persona>"). Without QX_ODBC_STANDIN nothing is registered.
# shellcheck shell=bash
if [ -n "${QX_ODBC_STANDIN:-}" ]; then
  [ -f "$QX_ODBC_STANDIN" ] || { say "the stand-in driver $QX_ODBC_STANDIN is not built"; exit 1; }
  standin_library() {
    if [ "$1" = bare ] && [ -n "${QX_ODBC_STANDIN_BARE:-}" ]; then echo "$QX_ODBC_STANDIN_BARE"; else echo "$QX_ODBC_STANDIN"; fi
  }
  standin_driver() {
    local name=$1 persona=$2
    add_driver "$name" "$(standin_library "$persona")" "Persona=$persona" "Database=$data/standin_$persona.db" \
      "Setup=$(standin_library "$persona")" "Description=$name (stand-in)"
  }
  standin_driver "SQL Server Native Client 11.0" mssql11
  standin_driver "SQL Server Native Client 10.0" mssql10
  standin_driver "SQL Server" mssql8
  standin_driver "IBM DB2 ODBC DRIVER" db2
  standin_driver "SQL Anywhere 12" asa12
  standin_driver "Adaptive Server Anywhere 8.0" asa8
  standin_driver "Microsoft Access Driver (*.mdb, *.accdb)" ace
  standin_driver "Microsoft Access Driver (*.mdb)" jet
  # Drivers under test names only.
  standin_driver "QX Standin Informix" informix
  standin_driver "QX Standin Sybase ASE" sybase
  standin_driver "QX Standin FreeTDS" freetds
  standin_driver "QX Standin ODBC2" odbc2
  standin_driver "QX Standin Bare" bare
  for persona in mssql11 mssql10 mssql8 db2 asa12 asa8 ace jet informix sybase freetds odbc2 bare; do
    add_dsn "qx_standin_$persona" "QX Standin DSN $persona" "Persona=$persona" \
      "Database=$data/standin_dsn_$persona.db"
  done
  # The data sources name a driver section of their own (the stand-in under its persona).
  for persona in mssql11 mssql10 mssql8 db2 asa12 asa8 ace jet informix sybase freetds odbc2 bare; do
    add_driver "QX Standin DSN $persona" "$(standin_library "$persona")" "Persona=$persona"
  done
fi
