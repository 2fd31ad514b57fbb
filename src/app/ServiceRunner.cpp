/*
 * Runs the program as a service. Main parses the command line and sets the program folder.
 * RunService then raises the open-file limit, builds the controller, and either writes or removes
 * the service unit or serves. Serve clears leftover work files and blocks SIGINT and SIGTERM
 * before the server starts any thread. It then binds and runs the server on the calling thread,
 * while a separate thread waits for either signal and stops the server.
 */
#include "app/ServiceRunner.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/ConversionGuard.h"
#include "app/ServerController.h"
#include "app/ServiceUnit.h"
#include "base/ProgramFolder.h"
#include "base/WorkFiles.h"
#include "recordings/FileWork.h"
#include "web/Server.h"
#include "web/ServerLog.h"

namespace app {
namespace {

web::ServerOptions OptionsOf(TIWServerController& controller, const StartPage& startPage) {
  web::ServerOptions options;
  options.host = controller.BoundIP.empty() ? "0.0.0.0" : controller.BoundIP;
  options.port = controller.Port;
  options.threads = controller.ThreadPoolSize;
  options.timeoutPage = controller.SessionTimeoutURL;
  options.sessions.timeout = std::chrono::minutes(controller.SessionTimeout);
  options.sessions.timeoutBeforeLogin = std::chrono::minutes(controller.SessionTimeoutBeforeLogin);
  options.sessions.limit = static_cast<size_t>(controller.MaxSessions);
  options.sessions.perUserLimit = static_cast<size_t>(controller.MaxSessionsPerUser);
  options.sessions.rowBudget = static_cast<size_t>(controller.MemoryBudgetMB) << 20;
  // The controller is captured by reference: RunService keeps it alive until Serve returns.
  options.sessions.newState = [&controller](web::Session& session) {
    return controller.IWServerControllerBaseNewSession(session);
  };
  options.sessions.startPage = startPage;
  return options;
}

// A stop must end within ten seconds (a service manager kills what takes longer): the requests
// under way get what remains after the plays waiting for the conversion flag have answered. A
// handler that is still stuck then (a converter that does not end) cannot be waited for, so the
// process ends without it.
void Stop(web::Server& server, int signal) {
  // Eight seconds leaves room within the ten-second limit for logging and exit.
  constexpr auto kGrace = std::chrono::seconds(8);
  web::LogServerError(std::string("The server stops (SIG") + sigabbrev_np(signal) +
                      "): it accepts no more connections and answers the requests under way.");
  ConversionGuard::EndWaits();
  if (server.Shutdown(kGrace)) return;
  web::LogServerError("The server has stopped with requests unanswered after " +
                      std::to_string(kGrace.count()) + " seconds.");
  // _Exit skips destructors and atexit handlers, so the server and any stuck handler threads are
  // never torn down.
  std::_Exit(1);
}

// Before any work starts, since work files of this process's id can only be a former run's.
void RemoveLeftoverWorkFiles() {
  base::RemoveLeftoverSettingsFiles();
  recordings::RemoveLeftoverRecordingWork();
}

int Serve(TIWServerController& controller, const StartPage& startPage) {
  RemoveLeftoverWorkFiles();
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigset_t before;
  // New threads inherit this mask, so the signals stay blocked in every server thread, and only
  // the stopper's sigwait receives them. The old mask comes back only when binding fails.
  pthread_sigmask(SIG_BLOCK, &stopSignals, &before);  // before the server starts any thread

  web::Server server(OptionsOf(controller, startPage));
  int port;
  try {
    port = server.Bind();
  } catch (const std::exception& error) {
    web::LogServerError(error.what());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return 1;
  }
  std::cout << "Listening on " << (controller.BoundIP.empty() ? "0.0.0.0" : controller.BoundIP)
            << ":" << port << std::endl;
  std::thread stopper([&server, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    Stop(server, signal);
  });
  server.Run();
  // When Run returns, the stopper may still be waiting in sigwait. SIGTERM is in its wait set, so
  // this wakes it and join can return; Stop then also runs on the finished server.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  web::LogServerError("The server has stopped.");
  return 0;
}

// The unit runs this very binary, found through /proc/self/exe, with the current program folder as
// --home.
int ChangeUnit(const CommandLine& command, const TIWServerController& controller) {
  try {
    if (command.action == CommandLine::Action::Install) {
      InstallServiceUnit(
          command.unitFolder,
          {controller.AppName, controller.Description,
           std::filesystem::read_symlink("/proc/self/exe").string(), base::ProgramFolder()});
      if (!command.silent) std::cout << "Service " << controller.AppName << " installed.\n";
    } else {
      UninstallServiceUnit(command.unitFolder, controller.AppName);
      if (!command.silent) std::cout << "Service " << controller.AppName << " removed.\n";
    }
    return 0;
  } catch (const std::exception& error) {
    if (!command.silent) std::cerr << error.what() << std::endl;
    return 1;
  }
}

// Every session and connection holds files: the soft limit goes as high as the hard one allows.
void RaiseOpenFileLimit() {
  rlimit limit{};
  // Nothing happens when the limit cannot be read or already equals the hard limit, and a failing
  // setrlimit is ignored.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int RunService(const CommandLine& command, const StartPage& startPage) {
  RaiseOpenFileLimit();
  std::unique_ptr<TIWServerController> controller;
  try {
    controller = std::make_unique<TIWServerController>();
  } catch (const std::exception& error) {
    web::LogServerError(error.what());
    return 1;
  }
  if (command.action == CommandLine::Action::Install ||
      command.action == CommandLine::Action::Uninstall) {
    // Install and uninstall still build the controller first, so unusable settings make them exit
    // with code 1 as well.
    return ChangeUnit(command, *controller);
  }
  return Serve(*controller, startPage);
}

int Main(const std::vector<std::string>& arguments, const StartPage& startPage) {
  CommandLine command;
  try {
    command = ParseCommandLine(arguments);
  } catch (const UsageError& error) {
    std::cerr << error.what() << "\n" << kUsage;
    return 2;
  }
  if (command.action == CommandLine::Action::Help) {
    std::cout << kUsage;
    return 0;
  }
  // This must come before RunService, since the controller builds its time-out page path from the
  // program folder.
  if (!command.home.empty()) base::SetProgramFolder(command.home);
  return RunService(command, startPage);
}

}  // namespace app
