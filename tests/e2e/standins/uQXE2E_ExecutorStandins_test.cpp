// The executor on the drivers whose vendor clients Debian lacks, through the stand-in clients the
// build makes: the program finds the client through its drivers file (named by the user's settings,
// as an installation would), connects by a definition, runs an array insert with bound variables,
// moves rows with COPY and prints a query. Each build of this file names its driver
// (QX_E2E_STANDIN: oracle, ads) and runs under that driver's label.
#include <map>
#include <string>
#include <vector>

#include "QXExecutor_fixture.h"

using namespace QuonixTest;

namespace {

struct TStandin {
  const char* Label;
  // The drivers file's section for the stand-in client.
  std::string (*Drivers)();
  // The definition's lines; ADir is the test's folder.
  std::string (*Definition)(const std::string& ADir);
  // Files the stand-in needs in the test's folder (name, text), and the program's environment
  // besides the settings folder.
  std::map<std::string, std::string> (*Files)(const std::string& ADir);
  std::map<std::string, std::string> (*Environment)(const std::string& ADir);
  // The script (ADir: the test's folder), the lines its output must hold, and the rows of its last
  // query.
  std::string (*Script)(const std::string& ADir);
  std::vector<std::string> Said;
  std::vector<std::vector<std::string>> Rows;
};

const TStandin CStandins[] = {
    // The stand-in client serves the servers QXOCI_SERVERS lists; its catalog has no dictionary
    // views, so rows move from a query into a text file.
    {"oracle", [] { return std::string("[Ora]\nVendorLib=") + QX_OCI_DIR + "/libclntsh.so\n"; },
     [](const std::string&) { return std::string("DriverID=Ora\nDatabase=orcl\nUser_Name=scott\nPassword=tiger\n"); },
     [](const std::string& ADir) {
       return std::map<std::string, std::string>{{"servers.txt", "orcl|" + ADir + "/orcl.db|scott|tiger\n"}};
     },
     [](const std::string& ADir) {
       return std::map<std::string, std::string>{{"QXOCI_SERVERS", ADir + "/servers.txt"}};
     },
     [](const std::string& ADir) {
       return "SET FEEDBACK ON\n"
              "create table customers (name varchar2(40) not null, credit number(12, 2));\n"
              "SET PARAMARRAY 2\nVARIABLE cname CHAR(40) = 'Acme'\nVARIABLE credit NUMBER = 1500.5\n"
              "insert into customers (name, credit) values (:cname, :credit);\n"
              "SET PARAMARRAY 1\nVARIABLE cname CHAR(40) = 'Globex'\nVARIABLE credit NUMBER = 250.25\n"
              "insert into customers (name, credit) values (:cname, :credit);\n"
              "COPY FROM SQL 'select name, credit from customers order by credit' TO FILE '" + ADir + "/out.txt'\n"
              "select name, count(*) as n, sum(credit) as total from customers group by name order by name;\n";
     },
     {"2 rows processed", "Rows read: 3. Rows written: 3 (inserted: 3,"},
     {{"Acme", "2", "3001"}, {"Globex", "1", "250.25"}}},
    // The stand-in engine keeps free tables in the definition's folder.
    {"ads", [] { return std::string("[ADS]\nVendorLib=") + QX_ADS_MODERN + "\n"; },
     [](const std::string& ADir) { return "DriverID=ADS\nServerTypes=Local\nDatabase=" + ADir + "/db\n"; },
     [](const std::string&) { return std::map<std::string, std::string>{{"db/.keep", ""}}; },
     [](const std::string&) { return std::map<std::string, std::string>{}; },
     [](const std::string&) {
       return "SET FEEDBACK ON\n"
              "create table customers (id autoinc primary key, name varchar(40) not null, credit numeric(12, 2));\n"
              "create table orders (id integer primary key, customer_id integer not null references customers (id),\n"
              "  amount numeric(12, 2) not null, ordered date not null, note varchar(80));\n"
              "SET PARAMARRAY 2\nVARIABLE cname CHAR(40) = 'Acme'\nVARIABLE credit NUMBER = 1500.5\n"
              "insert into customers (name, credit) values (:cname, :credit);\n"
              "VARIABLE cname CHAR(40) = 'Globex'\nVARIABLE credit NUMBER = 250.25\n"
              "insert into customers (name, credit) values (:cname, :credit);\n"
              "SET PARAMARRAY 1\n"
              "COPY FROM FILE '" + std::string(QX_EXECUTOR_EXAMPLE) + "/orders.txt' TO TABLE 'orders' APPEND\n"
              "select c.id, c.name, count(o.id) as orders, sum(o.amount) as total\n"
              "  from customers c join orders o on o.customer_id = c.id group by c.id, c.name order by c.id;\n";
     },
     {"2 rows processed", "Rows read: 6. Rows written: 6 (inserted: 6,"},
     {{"1", "Acme", "2", "200.49"}, {"2", "Acme", "1", "250"}, {"3", "Globex", "2", "57.25"}, {"4", "Globex", "1", "300.1"}}},
};

const TStandin& Standin() {
  for (const TStandin& s : CStandins)
    if (std::string(s.Label) == QX_E2E_STANDIN) return s;
  std::abort();
}

class E2EExecutorStandin : public ExecutorTest {};

TEST_F(E2EExecutorStandin, TheProgramCarriesTheDriverAndRunsAScriptOnIt) {
  const TStandin& s = Standin();
  // The user's settings name the drivers file, which names the stand-in client.
  WriteFile("config/Velmor/Quonix/registry.ini", "[Software\\Velmor\\Quonix]\nDriverFile=" + FDir + "/drivers.ini\n");
  WriteFile("drivers.ini", s.Drivers());
  WriteFile("standin.ini", "[Standin]\n" + s.Definition(FDir));
  for (const auto& [name, text] : s.Files(FDir)) WriteFile(name, text);
  std::map<std::string, std::string> env = s.Environment(FDir);
  env["XDG_CONFIG_HOME"] = FDir + "/config";

  std::string out;
  ASSERT_EQ(Run({"-n", FDir + "/standin.ini", "-d", "Standin", WriteFile("run.sql", s.Script(FDir))}, out, "", env), 0)
      << out << FLastErrors;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  for (const std::string& said : s.Said) EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
  EXPECT_EQ(QXSpooledRows(out), s.Rows) << out;
  EXPECT_TRUE(out.ends_with("\nDone.\n")) << out;
}

}  // namespace
