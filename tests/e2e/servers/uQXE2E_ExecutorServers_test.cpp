// The executor's example as a user runs it on a database server: its two tables, the array
// insert, COPY from the example's text file and the spooled join, in one body for every server.
// Each build of this file names its server (QX_E2E_SERVER: postgres, mariadb, odbc) and runs
// under that server's label; what differs per server is only the definition, the program's
// environment and the words for a generated key. A second run reads the rows back, on a
// connection of its own.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "QXExecutor_fixture.h"
#include "uQXTestService_fixture.h"

using namespace QuonixTest;

namespace {

struct TServer {
  const char* Service;
  // The definition's lines.
  std::string (*Definition)();
  // The key column of a table whose keys the server makes.
  const char* GeneratedKey;
  // What the program's environment needs besides (the ODBC service's files).
  std::map<std::string, std::string> (*Environment)() = nullptr;
};

std::string Login(const TTestServiceParams& AParams) {
  return "User_Name=" + AParams.User + "\nPassword=" + AParams.Password + "\n";
}

const TServer CServers[] = {
    {"postgres",
     [] {
       const TTestServiceParams p = QXTestServiceParams("postgres");
       return "DriverID=PG\nServer=" + p.Host + "\nPort=" + std::to_string(p.Port) + "\nDatabase=" + p.Database +
              "\n" + Login(p);
     },
     "id serial primary key"},
    {"mariadb",
     [] {
       const TTestServiceParams p = QXTestServiceParams("mariadb");
       return "DriverID=MySQL\nServer=" + p.Host + "\nPort=" + std::to_string(p.Port) + "\nDatabase=" + p.Database +
              "\n" + Login(p);
     },
     "id integer auto_increment primary key"},
    // The PostgreSQL server through its ODBC driver and the service's data source.
    {"odbc",
     [] {
       const TTestServiceParams p = QXTestServiceParams("postgres");
       return "DriverID=ODBC\nDataSource=" + QXTestServiceEnv("odbc")["QX_ODBC_POSTGRES_DSN"] +
              "\nMetaCurSchema=public\n" + Login(p);
     },
     "id serial primary key",
     [] {
       std::map<std::string, std::string> env, service = QXTestServiceEnv("odbc");
       for (const char* name : {"ODBCSYSINI", "ODBCINSTINI", "ODBCINI"}) env[name] = service[name];
       return env;
     }},
};

const TServer& Server() {
  for (const TServer& s : CServers)
    if (std::string(s.Service) == QX_E2E_SERVER) return s;
  std::abort();
}

// Numbers compare by value: servers keep a decimal's scale ("250.00") or not ("250").
std::vector<std::vector<std::string>> ByValue(std::vector<std::vector<std::string>> ARows) {
  for (auto& row : ARows)
    for (std::string& cell : row) {
      char* end = nullptr;
      const double v = std::strtod(cell.c_str(), &end);
      if (end != cell.c_str() && *end == '\0') {
        std::ostringstream s;
        s << v;
        cell = s.str();
      }
    }
  return ARows;
}

class E2EExecutorServer : public ExecutorTest {
 protected:
  void SetUp() override {
    ExecutorTest::SetUp();
    std::random_device rd;
    char token[9];
    std::snprintf(token, sizeof token, "%08x", rd());
    Token = token;
    Customers = "qxc_" + Token;
    Orders = "qxo_" + Token;
    WriteFile("servers.ini", "[Server]\n" + Server().Definition());
    if (Server().Environment) Env = Server().Environment();
  }
  void TearDown() override {
    std::string out;
    Run(Args(WriteFile("drop.sql", "drop table " + Orders + ";\ndrop table " + Customers + ";\n")), out, "", Env);
    ExecutorTest::TearDown();
  }
  std::vector<std::string> Args(const std::string& AScript) const {
    return {"-n", FDir + "/servers.ini", "-d", "Server", AScript};
  }
  // The example's script, on this run's tables and the server's key words.
  std::string Script() const {
    return "SET FEEDBACK ON\nDEFINE cutoff = 2024-01-01\n"
           "create table " + Customers + " (\n  " + Server().GeneratedKey + ",\n"
           "  name varchar(40) not null,\n  city varchar(40),\n  credit decimal(12, 2)\n);\n"
           "create table " + Orders + " (\n  id integer primary key,\n"
           "  customer_id integer not null references " + Customers + " (id),\n"
           "  amount decimal(12, 2) not null,\n  ordered date not null,\n  note varchar(80)\n);\n"
           "SET PARAMARRAY 2\n"
           "VARIABLE cname CHAR(40) = 'Acme'\nVARIABLE city CHAR(40) = '&1'\nVARIABLE credit NUMBER = 1500.5\n"
           "insert into " + Customers + " (name, city, credit) values (:cname, :city, :credit);\n"
           "VARIABLE cname CHAR(40) = 'Globex'\nVARIABLE credit NUMBER = 250.25\n"
           "insert into " + Customers + " (name, city, credit) values (:cname, :city, :credit);\n"
           "SET PARAMARRAY 1\n"
           "COPY FROM FILE '" + std::string(QX_EXECUTOR_EXAMPLE) + "/orders.txt' TO TABLE '" + Orders + "' APPEND\n"
           "SPOOL " + FDir + "/totals.txt\n"
           "select c.id, c.name, count(o.id) as orders, sum(o.amount) as total\n"
           "  from " + Customers + " c join " + Orders + " o on o.customer_id = c.id\n"
           " where o.ordered >= '&cutoff'\n group by c.id, c.name\n order by c.id;\n"
           "SPOOL OFF\n";
  }
  std::string Token, Customers, Orders;
  std::map<std::string, std::string> Env;
};

TEST_F(E2EExecutorServer, TheExampleFillsBothTablesAndSpoolsTheJoin) {
  std::string out;
  std::vector<std::string> args = Args(WriteFile("orders.sql", Script()));
  args.insert(args.end(), {"-a", "Shelbyville"});
  ASSERT_EQ(Run(args, out, "", Env), 0) << out << FLastErrors;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_NE(out.find("Rows read: 6. Rows written: 6 (inserted: 6,"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\nDone.\n")) << out;

  const std::vector<std::vector<std::string>> totals = {
      {"1", "Acme", "2", "200.49"}, {"2", "Acme", "1", "250"}, {"3", "Globex", "1", "42"}, {"4", "Globex", "1", "300.1"}};
  EXPECT_EQ(ByValue(QXSpooledRows(QXReadAll(FDir + "/totals.txt"))), totals) << QXReadAll(FDir + "/totals.txt");

  // A second run reads the rows back: both array inserts with the argument, the text file's values.
  ASSERT_EQ(Run(Args(WriteFile("check.sql", "select id, name, city, credit from " + Customers + " order by id;\n")),
                out, "", Env),
            0)
      << out;
  EXPECT_EQ(ByValue(QXSpooledRows(out)), ByValue({{"1", "Acme", "Shelbyville", "1500.5"},
                                         {"2", "Acme", "Shelbyville", "1500.5"},
                                         {"3", "Globex", "Shelbyville", "250.25"},
                                         {"4", "Globex", "Shelbyville", "250.25"}}))
      << out;
}

// A COPY that commits every 100 rows moves every row of a file over three times that long, and
// says so.
TEST_F(E2EExecutorServer, ACopyWithACommitIntervalMovesEveryRow) {
  std::string rows = "\"id\";\"customer_id\";\"amount\";\"ordered\";\"note\"\n";
  for (int id = 1; id <= 350; ++id) rows += std::to_string(id) + ";1;" + std::to_string(id) + ".25;2024-03-01;\"n\"\n";
  const std::string file = WriteFile("many.txt", rows);
  const std::string tables = "create table " + Customers + " (id integer primary key);\n"
                             "insert into " + Customers + " values (1);\n"
                             "create table " + Orders + " (id integer primary key, customer_id integer not null, "
                             "amount decimal(12, 2) not null, ordered date not null, note varchar(80));\n";
  std::string out;
  ASSERT_EQ(Run(Args(WriteFile("copy.sql", tables + "SET AUTOCOMMIT 100\nCOPY FROM FILE '" + file + "' TO TABLE '" +
                                               Orders + "' APPEND\n")),
                out, "", Env),
            0)
      << out << FLastErrors;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_NE(out.find("Rows read: 350. Rows written: 350"), std::string::npos) << out;
  ASSERT_EQ(Run(Args(WriteFile("count.sql", "select count(*), sum(amount) from " + Orders + ";\n")), out, "", Env), 0)
      << out;
  EXPECT_EQ(ByValue(QXSpooledRows(out)), ByValue({{"350", "61512.5"}})) << out;
}

}  // namespace
