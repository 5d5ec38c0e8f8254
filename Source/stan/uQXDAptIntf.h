// Shared declarations of the data adapter.
#pragma once

#include "uQXStanError.h"
#include "uQXStanOption.h"

namespace Quonix {

class TQXDatSRow;

// What reconciliation of a failed cached update does with the row.
QX_ENUM(TQXDAptReconcileAction, raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh)

// The failure of posting one row: carries the request, the row, the action the update handlers
// choose and the exception that made the posting fail (not owned). No code, empty message.
class EQXDAptRowUpdateException : public EQXException {
  QX_QXEXCEPTION_CLASS(EQXDAptRowUpdateException, EQXException)
 public:
  EQXDAptRowUpdateException() = default;
  EQXDAptRowUpdateException(TQXUpdateRequest ARequest, TQXDatSRow* ARow, TQXErrorAction AAction,
                            Exception* AException)
      : FAction(AAction), FRequest(ARequest), FRow(ARow), FException(AException) {}

  TQXErrorAction GetAction() const { return FAction; }
  void SetAction(TQXErrorAction AValue) { FAction = AValue; }
  TQXUpdateRequest GetRequest() const { return FRequest; }
  TQXDatSRow* GetRow() const { return FRow; }
  Exception* GetException() const { return FException; }

 private:
  TQXErrorAction FAction = TQXErrorAction::eaFail;
  TQXUpdateRequest FRequest = TQXUpdateRequest::arInsert;
  TQXDatSRow* FRow = nullptr;
  Exception* FException = nullptr;
};

}  // namespace Quonix
