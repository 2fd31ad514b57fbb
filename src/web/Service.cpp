/*
 * Picks one of three runs from the command line: install the systemd unit, remove it, or serve.
 * Serving builds the server options from the controller's settings, binds, and serves until SIGINT
 * or SIGTERM arrives. Both signals are blocked first, so only a dedicated thread receives them
 * through sigwait, and that thread's Stop call is what makes Run return.
 */
#include "web/Service.h"

#include <pthread.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "app/ServerController.h"
#include "base/ProgramFolder.h"
#include "pages/PageRegistry.h"
#include "web/Server.h"
#include "web/ServerLog.h"
#include "web/ServiceUnit.h"

namespace web {
namespace {

ServerOptions OptionsOf(TIWServerController& controller) {
  ServerOptions options;
  // An empty BoundIP means every address of the machine.
  options.host = controller.BoundIP.empty() ? "0.0.0.0" : controller.BoundIP;
  options.port = controller.Port;
  options.threads = controller.ThreadPoolSize;
  options.timeoutPage = controller.SessionTimeoutURL;
  // The controller's SessionTimeout counts minutes.
  options.sessions.timeout = std::chrono::minutes(controller.SessionTimeout);
  // The controller is captured by reference, so it must outlive the server; in Serve the server is
  // a local that ends first.
  options.sessions.newUserSession = [&controller] {
    return controller.IWServerControllerBaseNewSession();
  };
  options.sessions.startPage = [](Session& session) {
    return pages::CreatePage(pages::kStartPage, session);
  };
  return options;
}

int Serve(TIWServerController& controller) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before any thread starts, so every thread created later inherits the mask, and the
  // signals wait for sigwait instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Server server(OptionsOf(controller));
  int port;
  try {
    port = server.Bind();
  } catch (const std::exception& error) {
    LogServerError(error.what());
    return 1;
  }
  std::cout << "Listening on " << (controller.BoundIP.empty() ? "0.0.0.0" : controller.BoundIP)
            << ":" << port << std::endl;
  // The signal set is copied into the thread, which sleeps in sigwait until one of the two signals
  // is pending.
  std::thread stopper([&server, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
  });
  server.Run();
  // If Run returned without a signal, the stopper is still in sigwait; sending it SIGTERM, which
  // it waits for, lets it return so that join does not block.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}

int ChangeUnit(const RunMode& mode, const TIWServerController& controller,
               const std::string& unitFolder) {
  try {
    if (mode.kind == RunMode::Kind::Install) {
      // The unit runs the program file this process was started from, read from /proc/self/exe.
      InstallServiceUnit(unitFolder, {controller.AppName, controller.Description,
                                      std::filesystem::read_symlink("/proc/self/exe").string(),
                                      base::ProgramFolder()});
      if (!mode.silent) std::cout << "Service " << controller.AppName << " installed." << std::endl;
    } else {
      UninstallServiceUnit(unitFolder, controller.AppName);
      if (!mode.silent) std::cout << "Service " << controller.AppName << " removed." << std::endl;
    }
    return 0;
  } catch (const std::exception& error) {
    if (!mode.silent) std::cerr << error.what() << std::endl;
    return 1;
  }
}

}  // namespace

int RunService(const std::vector<std::string>& arguments, const std::string& unitFolder) {
  const RunMode mode = ParseRunMode(arguments);
  std::unique_ptr<TIWServerController> controller;
  try {
    controller = std::make_unique<TIWServerController>();
  } catch (const std::exception& error) {
    LogServerError(error.what());
    return 1;
  }
  // The controller is built in every mode, so unreadable settings fail install and uninstall too.
  if (mode.kind != RunMode::Kind::Serve) return ChangeUnit(mode, *controller, unitFolder);
  return Serve(*controller);
}

}  // namespace web
