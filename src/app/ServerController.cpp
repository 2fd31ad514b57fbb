#include "app/ServerController.h"

#include <stdexcept>

#include "base/ProgramFolder.h"
#include "base/Settings.h"

TIWServerController::TIWServerController() {
  const base::IniFile ini = base::ReadSettings();
  const bool bound = ini.ReadBool("SERVER", "bound", false);
  const std::string ip = ini.ReadString("SERVER", "ip", "127.0.0.1");
  const std::string port = ini.ReadString("SERVER", "port", "80");
  SessionTimeoutURL = base::ProgramFolder() + "VR/Timeout.html";
  if (bound) BoundIP = ip;
  const auto number = base::ParseWholeNumber(port);
  if (!number || *number < 0 || *number > 65535) {
    throw std::invalid_argument("'" + port + "' is not a valid port number");
  }
  Port = static_cast<int>(*number);
}

std::unique_ptr<TIWUserSession> TIWServerController::IWServerControllerBaseNewSession() {
  return std::make_unique<TIWUserSession>();
}
