/*
 * Checks how library exceptions are built, raised and copied. The QXException tests follow one
 * path: layers and a code become a message, the raising object supplies a dotted name and may
 * offer an error handler, and what the handler leaves in the pointer is thrown. The
 * DBEngineException tests cover the list of native error items that a driver exception owns,
 * including moving items between exceptions and copying them. The two small driver classes stand
 * for a real driver, so the tests can tell whether the derived class and its extra field survive
 * each step. Test objects are configured through their public fields, mainly the list of
 * interfaces they offer.
 */
#include "uQXStanError.h"

#include <gtest/gtest.h>

#include "uQXDAptIntf.h"
#include "uQXStanTestDoubles_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

std::string U8(const String& s) { return Utf8Encode(s); }

// Runs `raise` and answers the library exception it raised.
template <class F>
EQXException Caught(F raise) {
  // Exceptions of any other class pass through to the test framework, so a test that expects a
  // replaced exception uses EXPECT_THROW instead of this helper.
  try {
    raise();
  } catch (const EQXException& e) {
    // Returning by value keeps only the EQXException part. Tests that need native items or the
    // driver's class therefore catch by reference themselves.
    return e;
  }
  // ADD_FAILURE records the failure and goes on. FAIL would not compile here, since it returns
  // without a value and this function must return one.
  ADD_FAILURE() << "nothing raised";
  return EQXException();
}

// A driver's native error item and exception: the item class carries an extra field.
class TTestDBError : public TQXDBError {
  QX_CLASS_META(TTestDBError, TQXDBError, TQXDBErrorClassOf)
 public:
  using TQXDBError::TQXDBError;
  void Assign(const TQXDBError& ASource) override {
    TQXDBError::Assign(ASource);
    // The common fields are copied by the base call first. A source of another item class has no
    // SqlState, so the target then keeps the one it had.
    if (auto* src = dynamic_cast<const TTestDBError*>(&ASource)) SqlState = src->SqlState;
  }
  String SqlState;
};

class ETestNativeException : public EQXDBEngineException {
  QX_QXEXCEPTION_CLASS(ETestNativeException, EQXDBEngineException)
 public:
  using EQXDBEngineException::EQXDBEngineException;
  // A using-declaration does not inherit the base's default constructor, so it is declared
  // separately.
  ETestNativeException() = default;
  // This choice decides which class AppendError creates for the exception's items. The tests below
  // downcast the result to TTestDBError and depend on it.
  TQXDBErrorClass GetErrorClass() const override { return TTestDBError::StaticClass(); }
};

IPtr<TTestObject> MakeHandlerObject(std::vector<TGUID> offers,
                                    std::function<void(IQXStanObject*, std::unique_ptr<Exception>&)> handler) {
  // The offers decide what QXException finds on the object: the error handler interface makes the
  // handler run, and IQXStanObject gives the name and initiator. The handler receives the owning
  // pointer by reference, so it can swap or empty it.
  IPtr<TTestObject> obj(new TTestObject());
  obj->Offers = std::move(offers);
  obj->OnHandleException = std::move(handler);
  return obj;
}

}  // namespace

TEST(QXException, LayeredMessageText) {
  struct Case {
    TQXStringArray Layers;
    int Code;
    // The argument lists differ in length and type, so each row brings its own call. Layers and
    // code come from the row, which keeps the code raised and the code expected the same number.
    std::function<void(TQXStringArray, int)> Raise;
    const char16_t* Expected;
  };
  // For code 5 the second argument selects the text. With {name, 1} the first argument is a
  // constraint name placed in a standard sentence, and with {own, 0} it is the whole message. Code
  // 16 with {name, 1} has a different sentence around the same name.
  const String name = u"CHK_PRICE", own = u"Price must be positive", tx = u"Tx1", column = u"NAME";
  // Each case raises through QXException with its own arguments.
  const std::vector<Case> cases = {
      {{u"DatS"}, 5, [&](auto l, int c) { QXException(nullptr, l, c, {name, 1}); },
       u"[Quonix][DatS]-5. Check condition violated.\r\nConstraint [CHK_PRICE]"},
      {{u"DatS"}, 5, [&](auto l, int c) { QXException(nullptr, l, c, {own, 0}); },
       u"[Quonix][DatS]-5. Price must be positive"},
      {{u"DatS"}, 16, [&](auto l, int c) { QXException(nullptr, l, c, {name, 1}); },
       u"[Quonix][DatS]-16. Cannot process - no parent row. Constraint [CHK_PRICE]"},
      {{u"Phys", u"SQLite"}, 304, [&](auto l, int c) { QXException(nullptr, l, c, {tx}); },
       u"[Quonix][Phys][SQLite]-304. Transaction [Tx1] must be active"},
      {{u"Comp", u"Clnt"}, 514, [&](auto l, int c) { QXException(nullptr, l, c, {tx}); },
       u"[Quonix][Comp][Clnt]-514. Transaction [Tx1] must be active"},
      {{u"DatS"}, 10, [&](auto l, int c) { QXException(nullptr, l, c, {column, 3, 5}); },
       u"[Quonix][DatS]-10. Fixed length column [NAME] data length mismatch.\r\n"
       u"Value length - [3], column fixed length - [5]"},
      // No layers.
      {{}, 700, [&](auto l, int c) { QXException(nullptr, l, c); }, u"[Quonix]-700. Timeout expired"},
      // Codes without a text.
      {{u"Stan"}, 9999, [&](auto l, int c) { QXException(nullptr, l, c); }, u"[Quonix][Stan]-9999. "},
      {{u"Phys", u"SQLite"}, 1600, [&](auto l, int c) { QXException(nullptr, l, c, {tx}); },
       u"[Quonix][Phys][SQLite]-1600. "},
      // Arguments that do not fit: the unformatted template.
      {{u"DatS"}, 10, [&](auto l, int c) { QXException(nullptr, l, c, {column, column, 5}); },
       u"[Quonix][DatS]-10. Fixed length column [%s] data length mismatch.\r\n"
       u"Value length - [%d], column fixed length - [%d]"},
      {{u"DatS"}, 1, [&](auto l, int c) { QXException(nullptr, l, c); },
       u"[Quonix][DatS]-1. Name [%s] is duplicated in the list"},
      // The capability helper.
      {{u"Phys", u"PG"}, 303, [&](auto l, int) { QXCapabilityNotSupported(nullptr, l); },
       u"[Quonix][Phys][PG]-303. Capability is not supported"},
  };
  for (const Case& c : cases) {
    EQXException e = Caught([&] { c.Raise(c.Layers, c.Code); });
    EXPECT_EQ(U8(e.GetMessage()), U8(c.Expected));
    // The capability row ignores the code it is handed, so there this check proves that the helper
    // itself supplies 303.
    EXPECT_EQ(e.GetQXCode(), c.Code);
    // These rows pass a null object, which must be accepted and leaves the name empty.
    EXPECT_EQ(e.GetQXObjName(), u"");
  }
  EXPECT_EQ(QXExceptionLayers({}), u"[Quonix]");
}

TEST(QXException, ErrorHandlerLeavesReplacesOrClears) {
  IPtr<TTestObject> manager = MakeNamed(u"Manager");
  IPtr<TTestObject> conn = MakeNamed(u"Conn", manager);
  IQXStanObject* seenInitiator = nullptr;
  String seenObjName;

  // Leaves it: the exception is raised with the dotted object name; the message is unchanged.
  IPtr<TTestObject> cmd = MakeHandlerObject({IQXStanObject::IID, IQXStanErrorHandler::IID},
                                            [&](IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
                                              seenInitiator = AInitiator;
                                              // The reference form of dynamic_cast throws when the
                                              // exception is not an EQXException, so a wrong class
                                              // cannot go unnoticed here.
                                              seenObjName = dynamic_cast<EQXException&>(*AException).GetQXObjName();
                                            });
  cmd->Name = u"Cmd";
  // The parent links make the chain Manager, Conn, Cmd, which the name lists from the outermost
  // object inwards, joined by dots.
  cmd->Parent = IPtr<IQXStanObject>(static_cast<IQXStanObject*>(conn.Get()));
  EQXException left = Caught([&] { QXException(cmd.Get(), {u"Phys"}, 302); });
  EXPECT_EQ(left.GetQXObjName(), u"Manager.Conn.Cmd");
  EXPECT_EQ(seenObjName, u"Manager.Conn.Cmd");  // set before the handler runs
  EXPECT_EQ(seenInitiator, static_cast<IQXStanObject*>(cmd.Get()));
  EXPECT_EQ(left.GetMessage(), u"[Quonix][Phys]-302. Connection must be active");

  // Replaces it.
  cmd->OnHandleException = [](IQXStanObject*, std::unique_ptr<Exception>& AException) {
    // The assignment frees the original exception. QXException then throws whatever the pointer
    // holds, even a class unrelated to EQXException.
    AException = std::make_unique<EAbort>(u"replaced");
  };
  EXPECT_THROW(QXException(cmd.Get(), {u"Phys"}, 302), EAbort);

  // Clears it: QXException returns and the caller goes on.
  cmd->OnHandleException = [](IQXStanObject*, std::unique_ptr<Exception>& AException) { AException.reset(); };
  // An emptied pointer means the error is dealt with, so code after a QXException call can be
  // reached when the object has a handler.
  EXPECT_NO_THROW(QXException(cmd.Get(), {u"Phys"}, 302));

  // Raises its own: that one travels, ours is freed on the way.
  cmd->OnHandleException = [](IQXStanObject*, std::unique_ptr<Exception>&) { throw EConvertError(u"own"); };
  EXPECT_THROW(QXException(cmd.Get(), {u"Phys"}, 302), EConvertError);

  // An object that is not an IQXStanObject: no object name, a nil initiator.
  seenInitiator = reinterpret_cast<IQXStanObject*>(1);
  IPtr<TTestObject> anonymous = MakeHandlerObject(
      {IQXStanErrorHandler::IID}, [&](IQXStanObject* AInitiator, std::unique_ptr<Exception>&) { seenInitiator = AInitiator; });
  // The name must not show up in the exception: the object has one, but does not offer
  // IQXStanObject, the interface through which it would be read.
  anonymous->Name = u"Hidden";
  EQXException unnamed = Caught([&] { QXException(anonymous.Get(), {u"Phys"}, 302); });
  // The variable was set to the non-null value 1 beforehand, so finding null here proves that the
  // handler ran and was given null.
  EXPECT_EQ(seenInitiator, nullptr);
  EXPECT_EQ(unnamed.GetQXObjName(), u"");

  // Not an interfaced object at all.
  TObject plain;
  EXPECT_EQ(Caught([&] { QXException(&plain, {u"Stan"}, 700); }).GetQXObjName(), u"");
}

TEST(QXException, DriverExceptionKeepsItsClassThroughTheHandlerStep) {
  IPtr<TTestObject> cmd = MakeNamed(u"Cmd");
  // The class is passed as a run-time value, and the arguments 3 and 14 fill the two placeholders
  // of the text for code 1601.
  auto e = QXDBEngineExceptionCreate(ETestNativeException::StaticClass(), 1601, {3, 14});
  EXPECT_EQ(e->ClassName(), u"ETestNativeException");
  EXPECT_EQ(e->GetMessage(), u"SQLite library initialization failed. Main code [3], extended code [14]");
  e->AppendError(0, 1, u"native", u"", TQXCommandExceptionKind::ekServerGone, -1, -1);
  try {
    // This overload takes over the exception, so e is empty afterwards and all checks must use the
    // caught one.
    QXException(cmd.Get(), std::move(e));
    FAIL() << "not raised";
  } catch (const ETestNativeException& raised) {
    EXPECT_EQ(raised.GetQXCode(), 1601);
    EXPECT_EQ(raised.GetQXObjName(), u"Cmd");
    EXPECT_EQ(raised.GetKind(), TQXCommandExceptionKind::ekServerGone);
    EXPECT_TRUE(raised.GetErrors(0)->Is<TTestDBError>());
  }
}

TEST(DBEngineException, KindAndCodeComeFromTheFirstTellingItem) {
  using K = TQXCommandExceptionKind;
  EQXDBEngineException e(0, u"failed");
  EXPECT_EQ(e.GetKind(), K::ekOther);
  EXPECT_EQ(e.GetErrorCode(), 0);
  // This item has code 0 and kind ekOther, so it says nothing about the cause and is passed over.
  // The second item supplies both 2627 and ekUKViolated, and the later 547 does not override them.
  e.AppendError(0, 0, u"warning", u"", K::ekOther, -1, -1);
  e.AppendError(0, 2627, u"duplicate", u"PK_T", K::ekUKViolated, 12, -1);
  e.AppendError(0, 547, u"conflict", u"FK_T", K::ekFKViolated, -1, 3);
  EXPECT_EQ(e.GetKind(), K::ekUKViolated);
  EXPECT_EQ(e.GetErrorCode(), 2627);

  TQXDBError* blank = e.AppendError();
  // Unset positions are -1, because 0 is a real offset or row, as the row index 0 in the duplicate
  // test shows.
  EXPECT_EQ(blank->GetCommandTextOffset(), -1);
  EXPECT_EQ(blank->GetRowIndex(), -1);
  EXPECT_EQ(blank->GetKind(), K::ekOther);

  // Remove hands the item over; Append takes it back at the end.
  std::unique_ptr<TQXDBError> first = e.Remove(e.GetErrors(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetMessage(), u"warning");
  // The item is no longer in the list, so a second Remove answers null and does not raise.
  EXPECT_EQ(e.Remove(first.get()), nullptr);
  e.Append(std::move(first));
  // Four items existed, Remove left three at indexes 0 to 2, and the returned one lands at index
  // 3.
  EXPECT_EQ(e.GetErrors(3)->GetMessage(), u"warning");
  e.Clear();
  EXPECT_EQ(e.GetErrorCount(), 0);
}

TEST(DBEngineException, MergeMovesItemsInOrderAtTheIndex) {
  EQXDBEngineException target(0, u""), source(0, u"");
  for (const char16_t* m : {u"a", u"d"}) target.AppendError(0, 1, m, u"", TQXCommandExceptionKind::ekOther, -1, -1);
  for (const char16_t* m : {u"b", u"c"}) source.AppendError(0, 1, m, u"", TQXCommandExceptionKind::ekOther, -1, -1);
  // Index 1 lies between a and d, so b and c go there in their own order and the source ends up
  // empty.
  target.Merge(source, 1);
  String order;
  for (int i = 0; i < target.GetErrorCount(); ++i) order += target.GetErrors(i)->GetMessage();
  EXPECT_EQ(order, u"abcd");
  EXPECT_EQ(source.GetErrorCount(), 0);
}

TEST(DBEngineException, DuplicateAndRaiseCopyEverythingWithTheDriversClasses) {
  ETestNativeException e(17, u"native failure");
  // The static_cast is valid only because GetErrorClass of this exception answers TTestDBError.
  auto* item = static_cast<TTestDBError*>(e.AppendError(2, 19, u"constraint", u"T1", TQXCommandExceptionKind::ekUKViolated, 5, 0));
  item->SqlState = u"23000";
  TStringList params;
  params.Add(u"ID=1");
  e.SetParams(&params);

  std::unique_ptr<EQXException> copy;
  e.Duplicate(copy);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->ClassName(), u"ETestNativeException");
  auto& dup = dynamic_cast<ETestNativeException&>(*copy);
  EXPECT_EQ(dup.GetQXCode(), 17);
  EXPECT_EQ(dup.GetMessage(), u"native failure");
  // The list's text ends every line with a line break, including the last one.
  EXPECT_EQ(dup.GetParams()->GetText(), u"ID=1\r\n");
  ASSERT_EQ(dup.GetErrorCount(), 1);
  auto* dupItem = dynamic_cast<TTestDBError*>(dup.GetErrors(0));
  ASSERT_NE(dupItem, nullptr);
  EXPECT_EQ(dupItem->SqlState, u"23000");
  EXPECT_EQ(dupItem->GetCommandTextOffset(), 5);
  EXPECT_EQ(dupItem->GetRowIndex(), 0);
  EXPECT_EQ(dupItem->GetLevel(), 2);
  EXPECT_EQ(dupItem->GetObjName(), u"T1");

  // Raise throws a deep copy of the most-derived class.
  std::unique_ptr<Exception> held = e.Clone();
  try {
    held->Raise();
  } catch (const ETestNativeException& raised) {
    // A different address shows that the items were copied too, so the thrown exception does not
    // depend on the life of e.
    EXPECT_NE(raised.GetErrors(0), item);
    EXPECT_EQ(dynamic_cast<TTestDBError*>(raised.GetErrors(0))->SqlState, u"23000");
  }
}

TEST(ArrayExecuteError, CarriesTheRowAndTheDriversMessage) {
  EQXDBEngineException driverError(0, u"ORA-00001: unique constraint violated");
  EQXDBArrayExecuteError e(10, 4, &driverError, 1);
  // The caller passes neither a code nor an action: 341, the message prefix and eaFail come from
  // the class.
  EXPECT_EQ(e.GetQXCode(), 341);
  EXPECT_EQ(e.GetMessage(), u"Array DML failed: ORA-00001: unique constraint violated");
  EXPECT_EQ(e.GetAction(), TQXErrorAction::eaFail);
  EXPECT_EQ(e.GetTimes(), 10);
  EXPECT_EQ(e.GetOffset(), 4);
  EXPECT_EQ(e.GetRetryLevel(), 1);
  // The driver's exception is kept by address and not copied, so it must outlive this one.
  EXPECT_EQ(e.GetException(), &driverError);
}

TEST(RowUpdateException, HandlersReadAndSetTheAction) {
  EQXException cause(5, u"check");
  std::unique_ptr<Exception> wrapper = std::make_unique<EQXDAptRowUpdateException>(
      TQXUpdateRequest::arUpdate, nullptr, TQXErrorAction::eaDefault, &cause);
  auto& e = dynamic_cast<EQXDAptRowUpdateException&>(*wrapper);
  // The wrapper has no code or text of its own; the cause, with code 5, is reached through
  // GetException.
  EXPECT_EQ(e.GetQXCode(), 0);
  EXPECT_EQ(e.GetMessage(), u"");
  EXPECT_EQ(e.GetRequest(), TQXUpdateRequest::arUpdate);
  EXPECT_EQ(e.GetException(), &cause);
  e.SetAction(TQXErrorAction::eaSkip);
  // The clone must carry the action set by the handler, eaSkip, and not the eaDefault given at
  // construction. The temporary clone lives until the end of this statement.
  EXPECT_EQ(dynamic_cast<EQXDAptRowUpdateException&>(*wrapper->Clone()).GetAction(), TQXErrorAction::eaSkip);
}

TEST(QXException, EngineErrorsTakeSQLAndParamsOnlyFromCommandsReportingBoth) {
  using K = TQXMoniAdapterItemKind;
  IPtr<TTestObject> cmd(new TTestObject());
  cmd->Offers = {IQXStanObject::IID, IQXMoniAdapter::IID};
  cmd->Name = u"Cmd";
  // The items cover the conversions: a lone line feed and a lone carriage return both become a
  // full line break, the byte 10 is written as $0A while the 32-bit 5 stays decimal, and null
  // becomes a marker. The statistics item must stay out of the parameters.
  cmd->Items = {{u"SQL", Variant(String(u"select *\nfrom t\rwhere id = :id")), K::ikSQL},
                {u"ID", Variant(int32_t(5)), K::ikParam},
                {u"NAME", Variant(String(u"x")), K::ikParam},
                {u"Flags", Variant(uint8_t(10)), K::ikParam},
                {u"Missing", Variant::Null(), K::ikParam},
                {u"Rows fetched", Variant(int32_t(10)), K::ikStat}};
  auto raise = [&] {
    try {
      QXException(cmd.Get(), std::make_unique<EQXDBEngineException>(1, u"failed"));
    } catch (const EQXDBEngineException& e) {
      // The texts are returned as a pair because the exception is gone once the catch block ends.
      return std::make_pair(e.GetSQL(), e.GetParams()->GetText());
    }
    return std::make_pair(String(u"not raised"), String());
  };

  cmd->SupportItems = {K::ikSQL, K::ikParam, K::ikStat};
  auto [sql, params] = raise();
  EXPECT_EQ(sql, u"select *\r\nfrom t\r\nwhere id = :id");
  EXPECT_EQ(params, u"ID=5\r\nNAME=x\r\nFlags=$0A\r\nMissing=<null>\r\n");

  // A connection reports statistics and information only; a half-traced object only SQL.
  for (TQXMoniAdapterItemKinds kinds : {TQXMoniAdapterItemKinds{K::ikStat, K::ikClientInfo}, TQXMoniAdapterItemKinds{K::ikSQL}}) {
    // The items themselves stay in place, so the empty results come from the reported kinds alone.
    // SQL without parameters is not enough to get even the SQL.
    cmd->SupportItems = kinds;
    auto [sql2, params2] = raise();
    EXPECT_EQ(sql2, u"");
    EXPECT_EQ(params2, u"");
  }
  // Without a monitor adapter at all.
  cmd->Offers = {IQXStanObject::IID};
  // Both kinds are reported again, which leaves the absent IQXMoniAdapter offer as the only reason
  // for the empty SQL.
  cmd->SupportItems = {K::ikSQL, K::ikParam};
  EXPECT_EQ(raise().first, u"");
}
