// Shared by the source files of uQXStanExpr only.
#pragma once

#include "uQXStanExpr.h"

namespace Quonix {

// Builds the tokenizer's fixed date and time formats.
void QXExprLiteralFormatInitialize();

// The registered routine of IIF and IF. The evaluator recognises it and evaluates only the branch
// it takes, so the routine itself is never reached from an expression.
void QXExprIIF(const Variant* AArgs, int AHigh, IQXStanExpressionEvaluator* AEvaluator, Variant& AResult);

// Conversions shared by the evaluator and the base functions; failures raise the platform's
// errors (the evaluator reports them as error 118).
bool QXExprIsString(const Variant& AValue);
bool QXExprIsDateTime(const Variant& AValue);
// A date-time value, a number of days, or a text in the locale's date and time format.
double QXExprToDateTime(const Variant& AValue);

}  // namespace Quonix
