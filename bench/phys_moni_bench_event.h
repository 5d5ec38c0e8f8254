// The typical trace event that the monitor client benches send: a command's execute step with its
// SQL, a row count and its parameters.
#pragma once

#include "uQXStanIntf.h"

namespace QuonixBench {

using namespace Quonix;

class TCommand : public TObject {
  QX_CLASS(TCommand, TObject)
};

inline const String GSQL = u"select o.id, o.customer, o.total from orders o where o.placed >= :since order by o.id";
inline const String GParams = u"since=2024-01-01";
inline TCommand GSender;

inline void NotifyOne(IQXMoniClient* AClient, int ARow) {
  AClient->Notify(TQXMoniEventKind::ekCmdExecute, TQXMoniEventStep::esProgress, &GSender, u"Execute",
                  {u"@SQL", GSQL, u"Rows", ARow, u"Params", GParams});
}

}  // namespace QuonixBench
