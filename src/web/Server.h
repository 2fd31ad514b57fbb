#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "web/HttpMessage.h"
#include "web/SessionManager.h"
#include "web/Transport.h"

namespace web {

struct ServerOptions {
  std::string host = "0.0.0.0";  // all addresses of the machine
  int port = 80;                 // 0: any free port
  int threads = 32;
  RequestLimits limits;
  std::string timeoutPage;  // answered to a request of an ended session
  SessionManager::Options sessions;
};

// The HTTP side: GET / shows the session's page (a new session when there is none, and always
// for start parameters that name a direct link), POST / runs one event of the shown page,
// GET /media/TOKEN plays a file of the page's player, GET /pic/KEY serves pictures. Requests
// of one session run one at a time; one that finds its session busy waits without a thread.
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
  using Work = std::function<Answer(Session&)>;

  void Handle(Request request, const Reply& reply);
  void GetRoot(const Request& request, const Reply& reply);
  void PostRoot(Request request, const Reply& reply);
  void GetMedia(const Request& request, const std::string& token, const Reply& reply);
  // Runs `work` in the session's turn and replies with its answer.
  void InTurn(const std::shared_ptr<Session>& session, const Reply& reply, Work work);
  // Starts a session and shows its start page, or tells the visitor that the limit is reached.
  void ShowNewSession(const std::vector<std::string>& parameters, const Reply& reply);
  bool Live(const Session& session) const;
  Answer RunEvent(Session& session, const FormValues& values);
  Answer PageAnswer(Session& session);
  Answer TimeoutAnswer() const;
  Answer SessionLimitAnswer() const;

  ServerOptions options_;
  SessionManager sessions_;
  Transport transport_;
  std::thread background_;
};

// Answers one file, or the byte range that `rangeHeader` asks for (206, or 416 when it lies
// outside the file); the file goes out from disk. Throws std::runtime_error when the file cannot
// be opened.
Answer FileAnswer(const std::string& path, std::string_view rangeHeader);

}  // namespace web
