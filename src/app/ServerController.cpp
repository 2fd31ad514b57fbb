#include "app/ServerController.h"

#include <stdexcept>

#include "base/ProgramFolder.h"
#include "base/Settings.h"

namespace {

int WholeNumberIn(const std::string& text, int64_t least, int64_t most, const std::string& what) {
  const auto number = base::ParseWholeNumber(text);
  if (!number || *number < least || *number > most) {
    throw std::invalid_argument("'" + text + "' is not a valid " + what);
  }
  return static_cast<int>(*number);
}

}  // namespace

TIWServerController::TIWServerController() {
  const base::IniFile ini = base::ReadSettings();
  const bool bound = ini.ReadBool("SERVER", "bound", false);
  const std::string ip = ini.ReadString("SERVER", "ip", "127.0.0.1");
  const std::string port = ini.ReadString("SERVER", "port", "80");
  SessionTimeoutURL = base::ProgramFolder() + "VR/Timeout.html";
  if (bound) BoundIP = ip;
  Port = WholeNumberIn(port, 0, 65535, "port number");
  if (const auto sessions = ini.Find("SERVER", "MaxSessions")) {
    MaxSessions = WholeNumberIn(*sessions, 1, 1000000, "number of sessions (MaxSessions)");
  }
}

std::unique_ptr<TIWUserSession> TIWServerController::IWServerControllerBaseNewSession(
    web::Session& session) {
  auto userSession = std::make_unique<TIWUserSession>();
  userSession->FeaturesDM->ShowMessage = [&session](const std::string& text) {
    session.ShowMessage(text);
  };
  return userSession;
}
