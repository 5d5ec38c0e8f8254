// The PostgreSQL client library's declarations as the driver uses them. Types, records and
// constants come from the Debian client header; the library's functions are never linked: the
// wrapper binds them by name at run time (TPgLib), typed after these prototypes.
//
// The records the wrapper reads are the header's own: PGnotify (relname, be_pid, extra) and the
// opaque PGresult, whose values are read through the library's accessors.
#pragma once

#include <libpq-fe.h>  // types, constants and prototypes only: the entries come from the library

static_assert(sizeof(Oid) == 4, "object identifiers are unsigned 32-bit numbers");
