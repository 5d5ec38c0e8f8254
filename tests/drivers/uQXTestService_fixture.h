// The connection parameters of a test server that the CTest fixture of its service started
// (cmake/QuonixTesting.cmake, scripts/services/<name>.sh): the assignments QX_<NAME>_HOST, _PORT,
// _USER, _PASSWORD, _DATABASE of <build>/services/<name>/env (or all of them, for services that
// are no server of their own, such as odbc).
//
// A test that needs the server fails when it is not there, with the reason; it never skips. Also a
// closed loopback port, for the failures of a server that is not there.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace QuonixTest {

struct TTestServiceParams {
  std::string Host;
  int Port = 0;
  std::string User;
  std::string Password;
  std::string Database;
  // Every QX_<NAME>_ assignment of the file by its name without the prefix (services that tell
  // more than the connection parameters, such as a data folder).
  std::map<std::string, std::string> Values;
};

// How the service of AService is started, for the texts of failures.
inline std::string QXTestServiceHow(const std::string& AService) {
  return "; the fixture test service_" + AService + "_start starts it (`ctest -L " + AService +
         "` runs it first), or run `bash scripts/services/" + AService + ".sh start " + QX_SERVICE_STATE_ROOT + "/" +
         AService + "` by hand";
}

// The state folder of the shared server of AService, which its CTest fixture started.
inline std::string QXTestServiceState(const std::string& AService) {
  return std::string(QX_SERVICE_STATE_ROOT) + "/" + AService;
}

// Every assignment of the env file of the running service AService, by its full name; AState: the
// server's state folder (by default the shared server's). Throws std::runtime_error naming the
// file and how the service is started when it is missing.
inline std::map<std::string, std::string> QXTestServiceEnv(const std::string& AService,
                                                           const std::string& AState = std::string()) {
  const std::string file = (AState.empty() ? QXTestServiceState(AService) : AState) + "/env";
  std::ifstream in(file);
  if (!in)
    throw std::runtime_error("the " + AService + " test server is not running: " + file + " is missing" +
                             QXTestServiceHow(AService));
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// The parameters of the running server of AService ("postgres", ...; AState as for
// QXTestServiceEnv). Throws std::runtime_error
// naming the file and how the server is started when it is missing or incomplete; inside a test
// or its SetUp that is a failure with that text.
inline TTestServiceParams QXTestServiceParams(const std::string& AService, const std::string& AState = std::string()) {
  const std::string file = (AState.empty() ? QXTestServiceState(AService) : AState) + "/env";
  const std::string how = QXTestServiceHow(AService);
  std::string prefix = "QX_" + AService + "_";
  std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::toupper(c); });
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : QXTestServiceEnv(AService, AState))
    if (name.compare(0, prefix.size(), prefix) == 0) values[name.substr(prefix.size())] = value;
  for (const char* key : {"HOST", "PORT", "USER", "PASSWORD", "DATABASE"})
    if (values[key].empty())
      throw std::runtime_error("the " + AService + " test server's parameters in " + file + " lack " + prefix + key +
                               how);
  TTestServiceParams result;
  result.Host = values["HOST"];
  result.Port = std::stoi(values["PORT"]);
  result.User = values["USER"];
  result.Password = values["PASSWORD"];
  result.Database = values["DATABASE"];
  result.Values = values;
  return result;
}

// A name for something a test makes on a shared server or in a shared folder (a database, a schema,
// a role, a file): APrefix, the process id and a random token. The process id alone is not enough:
// ids come round again within one run (a small pid_max), and a name a crashed or failed test left
// behind would then meet a later test's name.
inline std::string QXTestUniqueName(const std::string& APrefix) {
  static const std::string token = [] {
    std::random_device device;
    const uint64_t value = (uint64_t(device()) << 32) ^ device();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return std::string(text);
  }();
  static std::atomic<int> counter{0};
  return APrefix + std::to_string(::getpid()) + "_" + token + "_" + std::to_string(++counter);
}

// A loopback port nobody listens on: one the system just handed out and took back.
inline int ClosedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(s);
  return ntohs(addr.sin_port);
}

}  // namespace QuonixTest
