#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "web/HttpMessage.h"
#include "web/SessionManager.h"
#include "web/Transport.h"

namespace base {
class FileReadError;
}

namespace web {

struct ServerOptions {
  std::string host = "0.0.0.0";  // all addresses of the machine
  int port = 80;                 // 0: any free port
  int threads = 32;
  RequestLimits limits;
  std::string timeoutPage;  // answered to a request of an ended session
  SessionManager::Options sessions;
};

// The HTTP side. GET / shows a start page of a session yet to start, with the browser's key
// cookie when the browser has none; POST / runs one event of the page that the form names by
// its `__session` (a new session for a form without one), unless a page of another site sent
// it; GET /media/HANDLE+TOKEN plays a file
// of a session's player; GET /pic/KEY serves pictures. Every request of a session must carry
// the key of the browser that started it. Requests of one session run one at a time; one that
// finds its session busy waits without a thread.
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
  // Stops accepting and answers the requests under way for at most `grace`, then stops; false
  // when some were still unanswered.
  bool Shutdown(std::chrono::milliseconds grace);
  // Bind and serve on a thread of its own; for tests.
  int StartInBackground();

  SessionManager& Sessions() { return sessions_; }

 private:
  using Work = std::function<Answer(Session&)>;

  void Handle(Request request, const Reply& reply);
  void GetRoot(const Request& request, const Reply& reply);
  void PostRoot(Request request, const Reply& reply);
  void GetMedia(const Request& request, const std::string& address, const Reply& reply);
  // Starts a session from the start page's fields and runs the posted event there, or tells the
  // visitor that the limit is reached.
  void StartSession(const std::shared_ptr<const FormValues>& values, const Request& request,
                    const Reply& reply);
  // Runs `work` in the session's turn and replies with its answer.
  void InTurn(const std::shared_ptr<Session>& session, const Reply& reply, Work work);
  void Serve(const std::shared_ptr<Session>& session, const Reply& reply,
             const std::shared_ptr<const Work>& work);
  // Runs the posted event with the request's cookies; the answer sets those that it set.
  Answer RunEvent(Session& session, const FormValues& values, const std::string& cookie,
                  bool inPlace, bool fresh);
  Answer EventAnswer(Session& session, const FormValues& values, bool inPlace, bool fresh);
  // The page's answer; in place, `whole` replaces all of it.
  Answer PageAnswer(Session& session, bool inPlace, bool whole);
  Answer StartPageAnswer(const std::string& target);
  std::string RenderStartPage(const std::string& target,
                              const std::vector<std::string>& alerts = {},
                              bool inPlace = false) const;
  Answer UnreadableStartAnswer(const std::string& startQuery, bool inPlace,
                               const base::FileReadError& error) const;
  Answer TimeoutAnswer() const;
  Answer SessionLimitAnswer() const;

  ServerOptions options_;
  Transport transport_;
  SessionManager sessions_;  // after the transport, which its reaper posts to
  // The start page of a visit without start parameters, which is the same for every visitor
  // (its token counts for nothing: the first event starts a session of its own). Rendered at
  // most once a second, so that a flood of visits costs little and a changed setting shows soon.
  std::mutex startLock_;
  std::string startPage_;
  std::chrono::steady_clock::time_point startRendered_;
  std::thread background_;
};

// Answers one file, or the byte range that `rangeHeader` asks for (206, or 416 when it lies
// outside the file); the file goes out from disk. Throws std::runtime_error when the file cannot
// be opened.
Answer FileAnswer(const std::string& path, std::string_view rangeHeader);

}  // namespace web
