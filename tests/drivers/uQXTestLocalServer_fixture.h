// A throw-away server of one test's own, beside the shared one of the fixture
// (uQXTestService_fixture.h), for the tests that end a server under its clients.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "uQXStanError.h"
#include "uQXTestService_fixture.h"

namespace QuonixTest {

// A throw-away server of one test's own, for the tests that end a server under a client:
// scripts/services/<AService>.sh started into a state folder of its own, so the shared server of
// the fixture stays up for every other test. Kill ends the server's process at once (SIGKILL, as a
// crash or an operator would) and waits until it is gone; the destructor stops and removes
// whatever is left. APidFile names the file in the server's folder that holds its process id.
class TTestLocalServer {
 public:
  TTestLocalServer(std::string AService, std::string APidFile)
      : FService(std::move(AService)), FPidFile(std::move(APidFile)) {
    std::string pattern = "/tmp/qx-local-" + FService + ".XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no state folder for a local " + FService + " server");
    FState = pattern;
  }
  ~TTestLocalServer() {
    Script("stop");
    std::system(("rm -rf '" + FState + "'").c_str());
  }
  TTestLocalServer(const TTestLocalServer&) = delete;
  TTestLocalServer& operator=(const TTestLocalServer&) = delete;

  // Starts the server (again, after Kill) and answers its connection parameters.
  const TTestServiceParams& Start() {
    if (Script("start") != 0) throw std::runtime_error("the local " + FService + " server did not start: " + Log());
    FParams = QXTestServiceParams(FService, FState);
    return FParams;
  }
  const TTestServiceParams& GetParams() const { return FParams; }

  // Ends the server's process at once; its clients' connections break as at a crash.
  void Kill() {
    std::ifstream dirFile(FState + "/datadir");
    std::string dir;
    std::getline(dirFile, dir);
    std::ifstream pidFile(dir + "/" + FPidFile);
    long pid = 0;
    pidFile >> pid;
    if (pid <= 0) throw std::runtime_error("no process id of the local " + FService + " server in " + dir);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Gone or a zombie its parent has not reaped yet: either way it serves nobody.
    for (int i = 0; i < 200; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text;
      std::getline(stat, text);
      const size_t close = text.rfind(')');
      if (!stat || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')) return;
      ::usleep(50000);
    }
    throw std::runtime_error("the local " + FService + " server outlived its SIGKILL");
  }

 private:
  int Script(const char* ACommand) {
    const std::string cmd = "bash '" + std::string(QX_SERVICE_SCRIPTS) + "/" + FService + ".sh' " + ACommand + " '" +
                            FState + "' >'" + FState + "/script.log' 2>&1";
    return std::system(cmd.c_str());
  }
  std::string Log() const {
    std::ifstream in(FState + "/script.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string FService, FPidFile, FState;
  TTestServiceParams FParams;
};

// What an action did when its server was killed under it: the coded error it raised (code 0 and
// ekOther when it raised none), and how long after the kill it ended (Killed false: the action
// ended before the kill came).
struct TTestServerLoss {
  int Code = 0;
  Quonix::TQXCommandExceptionKind Kind = Quonix::TQXCommandExceptionKind::ekOther;
  bool Killed = false;
  std::chrono::steady_clock::duration AfterKill{};
};

// Runs AAction and kills AServer under it: once ARunning answers true (asked every 100 ms, for at
// most a minute), after a further ADelay.
template <class FAction, class FRunning>
TTestServerLoss QXRunKilled(TTestLocalServer& AServer, FRunning ARunning, FAction AAction,
                            std::chrono::milliseconds ADelay = std::chrono::milliseconds(200)) {
  using Clock = std::chrono::steady_clock;
  TTestServerLoss loss;
  std::atomic<bool> done{false};
  Clock::time_point killedAt;
  std::thread killer([&] {
    for (int i = 0; i < 600 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!ARunning()) continue;
      std::this_thread::sleep_for(ADelay);
      if (done) return;
      killedAt = Clock::now();
      loss.Killed = true;
      AServer.Kill();
      return;
    }
  });
  try {
    AAction();
  } catch (const Quonix::EQXDBEngineException& e) {
    loss.Code = e.GetQXCode();
    loss.Kind = e.GetKind();
  }
  const Clock::time_point ended = Clock::now();
  done = true;
  killer.join();
  if (loss.Killed) loss.AfterKill = ended - killedAt;
  return loss;
}

}  // namespace QuonixTest
