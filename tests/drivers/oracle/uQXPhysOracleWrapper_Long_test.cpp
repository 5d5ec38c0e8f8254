// LONG and LONG RAW values through the piece-wise exchange on the stand-in: sent whole at
// execution, fetched in pieces of the statement's piece buffer, in arrays, with the indicator of
// each iteration where the client writes it for its version; the session after a failed exchange.
#include <functional>

#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

using DT = TOCIVarDataType;
using VT = TOCIVarType;

constexpr ub4 CPiece = 1000;

std::unique_ptr<TOCIVariable> LongVar(TOCIStatement* AStmt, DT AKind, VT ADir, ub4 APosition, ub4 AArray) {
  auto var = std::make_unique<TOCIVariable>(AStmt);
  var->SetPosition(APosition);
  var->SetVarType(ADir);
  var->SetDataType(AKind);
  var->SetArrayLen(AArray);
  var->Bind();
  return var;
}

std::optional<std::string> ValueAt(TOCIVariable& AVar, ub4 AIndex) {
  void* data = nullptr;
  ub4 size = 0;
  if (!AVar.GetRawData(AIndex, data, size)) return std::nullopt;
  return std::string(static_cast<const char*>(data), size);
}

// Values under, at and over the piece size, empty, NULL, and one of bytes a text could not hold.
std::vector<std::optional<std::string>> Values(DT AKind) {
  std::string bytes(2 * CPiece + 7, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  return {std::string(10, 'a'), std::nullopt, std::string(CPiece, 'b'),
          std::string(2 * CPiece + 1, 'c'), std::string(), AKind == DT::otLongRaw ? bytes : std::string(3 * CPiece, 'd')};
}

TEST(OCIStatementLong, BothWaysInArraysByClientVersion) {
  const std::initializer_list<int> versions[] = {{8, 1, 5, 0, 0}, {8, 1, 7, 0, 0}, {11, 2, 0, 4, 0}};
  for (const auto& version : versions) {
    for (const DT kind : {DT::otLong, DT::otLongRaw}) {
      SCOPED_TRACE(std::to_string(*version.begin()) + "." + std::to_string(*(version.begin() + 2)) +
                   (kind == DT::otLong ? " LONG" : " LONG RAW"));
      TServerScene scene(version);
      scene.Connect();
      const char* type = kind == DT::otLong ? "LONG" : "LONG RAW";
      ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(),
                                          (std::string("CREATE TABLE t (k INTEGER, l ") + type + ")").c_str()),
                0);
      const auto values = Values(kind);
      const ub4 n = static_cast<ub4>(values.size());
      // In: one array execution, each value whole in one piece.
      TOCIStatement insert(&scene.Env, scene.Service.get(), nullptr, nullptr);
      insert.Prepare(u"INSERT INTO t (k, l) VALUES (:1, :2)");
      auto k = std::make_unique<TOCIVariable>(&insert);
      k->SetPosition(1);
      k->SetVarType(VT::odIn);
      k->SetDataType(DT::otString);
      k->SetDataSize(8);
      k->SetArrayLen(n);
      k->Bind();
      auto in = LongVar(&insert, kind, VT::odIn, 2, n);
      ASSERT_TRUE(insert.GetPiecedExchange());
      for (ub4 i = 0; i < n; ++i) {
        const std::string key = std::to_string(i);
        k->SetData(i, key.data(), static_cast<int64_t>(key.size()));
        in->SetData(i, values[i] ? values[i]->data() : nullptr, values[i] ? static_cast<int64_t>(values[i]->size()) : 0);
      }
      insert.Execute(n, 0, false, true);
      EXPECT_EQ(insert.GetLastRowCount(), static_cast<sb4>(n));
      // Out: arrays of 4 rows, each value assembled from pieces of the buffer's size.
      TOCIStatement query(&scene.Env, scene.Service.get(), nullptr, nullptr);
      query.SetPieceBuffLen(CPiece);
      query.Prepare(u"SELECT l FROM t ORDER BY k");
      auto out = LongVar(&query, kind, VT::odDefine, 1, 4);
      std::vector<std::optional<std::string>> got;
      query.Execute(4, 0, false, false);
      for (;;) {
        for (sb4 i = 0; i < query.GetLastRowCount(); ++i) got.push_back(ValueAt(*out, static_cast<ub4>(i)));
        if (query.GetEof()) break;
        query.Fetch(4);
      }
      ASSERT_EQ(got.size(), values.size());
      for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(got[i].has_value(), values[i].has_value()) << "row " << i;
        if (got[i] && values[i]) {
          EXPECT_EQ(got[i]->size(), values[i]->size()) << "row " << i;
          EXPECT_TRUE(*got[i] == *values[i]) << "row " << i;
        }
      }
    }
  }
}

TEST(OCIStatementLong, TheSessionWorksAfterAFailedExchange) {
  TServerScene scene;
  scene.Connect();
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(),
                                      ("CREATE TABLE t (l LONG); INSERT INTO t VALUES ('" + std::string(2500, 'x') +
                                       "')").c_str()),
            0);
  TOCIStatement query(&scene.Env, scene.Service.get(), nullptr, nullptr);
  query.SetPieceBuffLen(CPiece);
  query.Prepare(u"SELECT l FROM t");
  auto out = LongVar(&query, DT::otLong, VT::odDefine, 1, 1);
  // The second piece's room is refused by the client: the call is broken and reset.
  scene.Client.Control.Inject("OCIStmtSetPieceInfo", 2, -1, "3113|ORA-03113: end-of-file on communication channel");
  EXPECT_THROW(query.Execute(1, 0, false, false), EOCINativeException);
  EXPECT_EQ(scene.Client.Control.CallsOf("OCIBreak"), 1);
  EXPECT_EQ(scene.Client.Control.CallsOf("OCIReset"), 1);
  query.Execute(1, 0, false, false);
  EXPECT_EQ(query.GetLastRowCount(), 1);
  EXPECT_EQ(ValueAt(*out, 0).value_or("<null>"), std::string(2500, 'x'));
  EXPECT_EQ(scene.Client.Control.CallsOf("OCIStmtSetPieceInfo"), 2 + 3);
}

// A piece the client says is larger than the room it was given, or one for a variable the
// statement does not list, is refused before anything is copied or written: an assertion after the
// call is broken and reset; the statement runs again once the client behaves.
TEST(OCIStatementLong, APieceBeyondItsRoomOrForNoListedVariableIsRefused) {
  TServerScene scene;
  scene.Connect();
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(),
                                      "CREATE TABLE t (a LONG, b LONG); INSERT INTO t VALUES ('first', 'second')"),
            0);
  TOCIStatement query(&scene.Env, scene.Service.get(), nullptr, nullptr);
  query.SetPieceBuffLen(CPiece);
  query.Prepare(u"SELECT a, b FROM t");
  auto a = LongVar(&query, DT::otLong, VT::odDefine, 1, 1);
  auto b = LongVar(&query, DT::otLong, VT::odDefine, 2, 1);
  const auto refused = [&] {
    try {
      query.Execute(1, 0, false, false);
    } catch (const EOCINativeException&) {
      return false;
    } catch (const Exception&) {
      return true;
    }
    return false;
  };
  struct TCase {
    const char* What;
    std::function<void()> Break, Mend;
  };
  const TCase cases[] = {
      {"overstated", [&] { scene.Client.Control.PieceOverstate(CPiece); }, [&] { scene.Client.Control.PieceOverstate(0); }},
      {"unlisted", [&] { query.RemovePieceVar(a.get()); }, [&] { query.AddPieceVar(a.get()); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const int breaks = scene.Client.Control.CallsOf("OCIBreak");
    c.Break();
    EXPECT_TRUE(refused());
    EXPECT_EQ(scene.Client.Control.CallsOf("OCIBreak"), breaks + 1);
    EXPECT_FALSE(ValueAt(*a, 0).has_value());
    c.Mend();
    query.Execute(1, 0, false, false);
    EXPECT_EQ(ValueAt(*a, 0).value_or("<null>"), "first");
    EXPECT_EQ(ValueAt(*b, 0).value_or("<null>"), "second");
    a->SetData(0, nullptr, 0);
  }
}

}  // namespace
}  // namespace QuonixTest
