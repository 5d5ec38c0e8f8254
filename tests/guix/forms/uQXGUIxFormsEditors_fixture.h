// The editors' tests: a SQLite file database in a folder of the test's own,
// which is also the settings folder while the test runs, opened on a connection
// component of the given name with the given statements run on it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTemporaryDir>
#include <initializer_list>
#include <memory>
#include <string>

#include "QXGuiTest_fixture.h"
#include "RtlString.h"
#include "uQXCompClient.h"

namespace Quonix {

class TQXFormsEditorsTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    static void *engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  void OpenDatabase(const char16_t *AConnectionName,
                    std::initializer_list<const char16_t *> AStatements) {
    ASSERT_TRUE(FTmp.isValid());
    const String dir = IncludeTrailingPathDelimiter(QXFromQString(FTmp.path()));
    const char *old = getenv("XDG_CONFIG_HOME");
    FHadConfig = old != nullptr;
    if (old)
      FOldConfig = old;
    setenv("XDG_CONFIG_HOME", StringToUtf8(dir).c_str(), 1);
    FConn = std::make_unique<TQXConnection>();
    FConn->SetConnectionName(AConnectionName);
    FConn->SetDriverName(u"SQLite");
    FConn->GetParams()->SetValues(u"Database", dir + u"db.sqlite");
    FConn->SetLoginPrompt(false);
    FConn->Open();
    for (const char16_t *sql : AStatements)
      FConn->ExecSQL(sql);
  }
  void TearDown() override {
    FConn.reset();
    QXCompClientFinalize();
    if (FHadConfig)
      setenv("XDG_CONFIG_HOME", FOldConfig.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  QTemporaryDir FTmp;
  bool FHadConfig = false;
  std::string FOldConfig;
  std::unique_ptr<TQXConnection> FConn;
};

} // namespace Quonix
