#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "web/SessionManager.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace web {

struct ServerOptions {
  std::string host = "0.0.0.0";  // all addresses of the machine
  int port = 80;                 // 0: any free port
  int threads = 32;
  std::string timeoutPage;  // answered to a request of an ended session
  SessionManager::Options sessions;
};

// The HTTP side: GET / shows the session's page (a new session when there is none, and always
// for start parameters that name a direct link), POST / runs one event of the shown page,
// GET /media/TOKEN plays a file of the page's player, GET /pic/KEY serves pictures.
class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listening socket; returns the port. Throws std::runtime_error when it cannot.
  int Bind();
  void Run();  // serves until Stop
  void Stop();
  // Bind and serve on a thread of its own; for tests.
  int StartInBackground();

  SessionManager& Sessions() { return sessions_; }

 private:
  void Route();
  void GetRoot(const httplib::Request& request, httplib::Response& response);
  void PostRoot(const httplib::Request& request, httplib::Response& response);
  void GetMedia(const httplib::Request& request, httplib::Response& response);
  void GetPicture(const httplib::Request& request, httplib::Response& response);
  void AnswerTimeout(httplib::Response& response) const;
  void AnswerPage(Session& session, httplib::Response& response);
  std::shared_ptr<Session> StartSession(const std::vector<std::string>& parameters,
                                        httplib::Response& response);

  ServerOptions options_;
  SessionManager sessions_;
  std::unique_ptr<httplib::Server> http_;
  std::thread background_;
};

// The query fields of a request target, each "name=value" decoded, in their order.
std::vector<std::string> QueryFields(const std::string& target);
// Decodes an application/x-www-form-urlencoded body; the first of equal names counts.
FormValues ParseFormBody(const std::string& body);
// Answers one file, or the byte range that `rangeHeader` asks for (206, or 416 when it lies
// outside the file). Throws std::runtime_error when the file cannot be opened.
void AnswerFile(const std::string& path, const std::string& rangeHeader,
                httplib::Response& response);

}  // namespace web
