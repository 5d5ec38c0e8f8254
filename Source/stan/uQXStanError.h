// The library's exception family and the kinds of database failures.
#pragma once

#include "uQXStanIntf.h"

namespace Quonix {

// The kind of a database failure, so that code can react without knowing the database.
// ekUKViolated unique key, ekFKViolated foreign key, ekServerGone connection lost, ekServerOutput a
// server message (not a failure), ekArrExecMalfunc an array execution that failed as a whole.
QX_ENUM(TQXCommandExceptionKind, ekOther, ekNoDataFound, ekTooManyRows, ekRecordLocked, ekUKViolated, ekFKViolated,
        ekObjNotExists, ekUserPwdInvalid, ekUserPwdExpired, ekUserPwdWillExpire, ekCmdAborted, ekServerGone,
        ekServerOutput, ekArrExecMalfunc, ekInvalidParams)

}  // namespace Quonix
