// Transactions: the transaction parameter block each product gets, and on the test server a
// transaction over two databases, parameters taking effect at the next start, two-phase commit
// and a lock wait bounded by its timeout.
#include "uQXPhysIB_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// One parameter list is encoded for five pairs of brand and version, so what differs between the
// expected blocks comes from the server alone. The block follows the order of the lines. A line
// with a value adds its length: lock_read=T1 becomes 0A 02 54 31, that is code, length 2 and the
// two characters. Code 21 is hex 15: on the newer Firebird lock_timeout=5 gives 15 01 05, on the
// newer InterBase no_savepoint gives a bare 15, and elsewhere both lines drop out.
TEST(IBTransactionTPB, Code21IsTheLockTimeoutOnFirebirdAndNoSavepointOnInterBase) {
  TIBLib lib(nullptr);
  lib.Load(String(), String());
  TIBEnv env(&lib, nullptr);
  TIBTransaction tr(&env, nullptr);
  // Mixed case and surrounding blanks must be accepted, and the line with the unknown name must
  // leave no byte in a block.
  for (const char16_t* line : {u"Read_Committed", u" rec_version ", u"nowait", u"lock_read=T1", u"lock_timeout=5",
                               u"no_savepoint", u"write", u"unknown=1"})
    tr.GetParams()->Add(line);
  using B = TQXPhysIBBrand;
  struct TCase {
    B Brand;
    int64_t Version;
    const char* Bytes;
  };
  const TCase cases[] = {
      {B::ibFirebird, 300000000, "03 0F 11 07 0A 02 54 31 15 01 05 09"},
      {B::ibFirebird, 105000000, "03 0F 11 07 0A 02 54 31 09"},
      {B::ibInterbase, 705000000, "03 0F 11 07 0A 02 54 31 15 09"},
      {B::ibInterbase, 700000000, "03 0F 11 07 0A 02 54 31 09"},
      {B::ibYaffil, 900000000, "03 0F 11 07 0A 02 54 31 09"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bytes);
    lib.Simulate(c.Brand, c.Version);
    // No transaction can start here, so the block is rebuilt by an explicit call after each change
    // of server.
    tr.Update();
    EXPECT_EQ(Hex(tr.GetTPB()), c.Bytes);
  }
  EXPECT_EQ(TIBTransaction::TPBInfoCount(), 22);
  // Without a database nothing reaches the client.
  EXPECT_THROW(tr.StartTransaction(), EAssertionFailed);
  EXPECT_FALSE(tr.GetActive());
}

class IBTransactionTest : public IBWrapperTest {};

TEST_F(IBTransactionTest, OneTransactionOverTwoDatabasesCommitsInBoth) {
  auto a = Create();
  auto b = Create();
  Run(*a, {"CREATE TABLE T (ID INTEGER)"});
  Run(*b, {"CREATE TABLE T (ID INTEGER)"});
  // The rollback pass has to come first: both passes use the same tables, and a row committed
  // earlier would make its expected count of 0 fail.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TIBTransaction tr(Env.get(), nullptr);
    tr.GetParams()->Add(u"write");
    tr.AddDatabase(a.get());
    tr.AddDatabase(b.get());
    tr.StartTransaction();
    EXPECT_EQ(tr.GetTPB(), AnsiString("\x03\x09")) << "one block for both";
    // Each database gets its own ID, 1 here and 2 in the other, and the checks below look for
    // exactly that ID.
    Exec(*a, tr, "INSERT INTO T VALUES (1)");
    Exec(*b, tr, "INSERT INTO T VALUES (2)");
    if (commit) {
      // The first phase of the two-phase commit: both databases promise to commit before Commit
      // makes it final, so it must come before that call.
      tr.Prepare("two databases");
      tr.Commit();
    } else {
      tr.Rollback();
    }
    EXPECT_FALSE(tr.GetActive());
    const std::string rows = commit ? "1" : "0";
    EXPECT_TRUE(Holds(*a, "(SELECT COUNT(*) FROM T WHERE ID = 1) = " + rows));
    EXPECT_TRUE(Holds(*b, "(SELECT COUNT(*) FROM T WHERE ID = 2) = " + rows));
  }
}

TEST_F(IBTransactionTest, ParametersTakeEffectAtTheNextStartAndRetainingKeepsItRunning) {
  auto db = Create();
  Run(*db, {"CREATE TABLE T (ID INTEGER)"});
  TIBTransaction tr(Env.get(), nullptr);
  tr.AddDatabase(db.get());
  tr.GetParams()->Add(u"read");
  tr.StartTransaction();
  EXPECT_EQ(tr.GetTPB(), AnsiString("\x03\x08"));
  // The failed insert does not end the transaction, which is why the test still rolls it back.
  EXPECT_THROW(Exec(*db, tr, "INSERT INTO T VALUES (1)"), EIBNativeException) << "a read-only transaction";
  tr.Rollback();

  tr.GetParams()->Clear();
  tr.GetParams()->Add(u"write");
  tr.GetParams()->Add(u"concurrency");
  EXPECT_EQ(tr.GetTPB(), AnsiString("\x03\x08")) << "nothing rebuilt before the start";
  tr.StartTransaction();
  EXPECT_EQ(tr.GetTPB(), AnsiString("\x03\x09\x02"));
  Exec(*db, tr, "INSERT INTO T VALUES (1)");
  // Row 1 becomes permanent here, so the RollbackRetaining further down can undo only row 2, and
  // the final list is '1'.
  tr.CommitRetaining();
  EXPECT_TRUE(tr.GetActive());
  Exec(*db, tr, "INSERT INTO T VALUES (2)");
  tr.RollbackRetaining();
  EXPECT_TRUE(tr.GetActive());
  tr.Prepare();
  tr.Commit();
  EXPECT_TRUE(Holds(*db, "(SELECT LIST(ID) FROM T) = '1'"));

  // On a transaction started elsewhere only CommitRetaining acts.
  TIBTransaction own(Env.get(), nullptr);
  own.AddDatabase(db.get());
  own.StartTransaction();
  // Built from the handle of a running transaction instead of from parameters and databases; both
  // objects now stand for the same server transaction.
  TIBTransaction foreign(Env.get(), own.GetTRHandle(), nullptr);
  Exec(*db, foreign, "INSERT INTO T VALUES (3)");
  foreign.CommitRetaining();
  foreign.Rollback();
  // The handle is still there after foreign.Rollback, so the owner can go on to end the
  // transaction itself.
  EXPECT_EQ(foreign.GetTRHandle(), own.GetTRHandle());
  // Row 3 was made permanent by the CommitRetaining through the other object, so this rollback no
  // longer reaches it.
  own.Rollback();
  EXPECT_TRUE(Holds(*db, "(SELECT COUNT(*) FROM T WHERE ID = 3) = 1"));
}

TEST_F(IBTransactionTest, ALockWaitEndsUnderTheLockTimeout) {
  auto db = Create();
  Run(*db, {"CREATE TABLE L (ID INTEGER)"});
  Run(*db, {"INSERT INTO L VALUES (1)"});
  TIBTransaction holder(Env.get(), nullptr);
  holder.AddDatabase(db.get());
  holder.GetParams()->Add(u"write");
  holder.StartTransaction();
  // Left uncommitted on purpose: the changed row stays locked by this transaction and is what the
  // waiter runs into.
  Exec(*db, holder, "UPDATE L SET ID = 2");

  TIBTransaction waiter(Env.get(), nullptr);
  waiter.AddDatabase(db.get());
  // The timeout, in seconds, only bounds a waiting transaction, so it goes together with wait;
  // with nowait the conflict would come at once and the timeout would not be tested.
  for (const char16_t* line : {u"write", u"read_committed", u"rec_version", u"wait", u"lock_timeout=1"})
    waiter.GetParams()->Add(line);
  waiter.StartTransaction();
  // A waiting transaction without the timeout would wait for the holder for ever; with it, the
  // server gives up while the holder still runs and reports the conflict.
  try {
    Exec(*db, waiter, "UPDATE L SET ID = 3");
    ADD_FAILURE() << "no lock conflict";
  } catch (const EIBNativeException& e) {
    EXPECT_EQ(e.GetKind(), K::ekRecordLocked) << Utf8Encode(e.GetMessage());
  }
  // Shows that the wait ended through the timeout and not because the holder finished.
  EXPECT_TRUE(holder.GetActive());
  waiter.Rollback();
  holder.Rollback();
}

}  // namespace
}  // namespace QuonixTest
