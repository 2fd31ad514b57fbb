/*
 * Builds a fixture that serves the program's pages over loopback on a port the system picks, with
 * a real codec recording stored for call 70. SetUp runs the base fixture first, then adds the
 * codec, the file, the call row and a timeout page, and starts the server last. TearDown stops the
 * server before the base teardown.
 */
#include "ProgramServer.h"

#include <soci/soci.h>

#include <filesystem>

#include "HalvornEncoder.h"
#include "db/Database.h"
#include "pages/PageRegistry.h"

namespace badinput {

void ProgramServerTest::SetUp() {
  CallFinderTest::SetUp();
  std::filesystem::copy_file(HALVORN_SO, folder.Path() + "Halvorn.so");
  const std::string stored = folder.Path() + "VR/files/REC00001/";
  std::filesystem::create_directories(stored);
  // The key is dereferenced unchecked, so the folder's codec key must parse.
  const auto key = halvorn::ParseKey(testsupport::TestProgramFolder::kCodecKey);
  halvorn::WriteFileBytes(
      stored + "1.V64", halvorn::EncodeRecording(halvorn::SpeechLikeSignal(8000, 3), ".V64", *key));
  folder.Exec(
      "insert into tblvrcalls(record_id, calldate, calltime, destcli, callercli, duration, "
      "direction, vrfilename, callrecordid, calltag, agent_id) values (70, "
      "date('now','localtime'), 36000, '777', '201', 1, 'O', 'REC00001', '1.V64', null, '201')");
  testsupport::WriteFile(folder.Path() + "VR/Timeout.html", "<p>Session timed out</p>");

  // The controller must exist before the server, because each new session calls it through the
  // captured this.
  controller = std::make_unique<TIWServerController>();
  web::ServerOptions options;
  options.host = "127.0.0.1";
  // Port 0 lets the system choose; StartInBackground returns the real port that LoggedIn and the
  // tests connect to.
  options.port = 0;
  options.threads = 4;
  options.timeoutPage = folder.Path() + "VR/Timeout.html";
  options.sessions.newState = [this](web::Session& session) {
    return controller->IWServerControllerBaseNewSession(session);
  };
  options.sessions.startPage = [](web::Session& session) {
    return pages::CreatePage(pages::kStartPage, session);
  };
  server = std::make_unique<web::Server>(options);
  port = server->StartInBackground();
}

void ProgramServerTest::TearDown() {
  // The server is stopped first, while the folder and controller it uses still exist.
  server.reset();
  CallFinderTest::TearDown();
}

webtest::Browser ProgramServerTest::LoggedIn(const std::string& user) {
  webtest::Browser browser(port);
  browser.Get("/");
  browser.Post("IWButton2", {{"IWEdit1", user}, {"IWEdit2", user}});
  return browser;
}

std::shared_ptr<web::Session> ProgramServerTest::SessionOf(const webtest::Browser& browser) {
  return server->Sessions().Find(browser.SessionId(), browser.Key());
}

std::string ProgramServerTest::PageOf(const webtest::Browser& browser) {
  const auto session = SessionOf(browser);
  return session ? session->ActivePage()->ClassName() : "";
}

std::string ProgramServerTest::DatabaseDigest() const {
  db::Connection connection;
  db::ConnectionSettings settings;
  settings.engine = db::Engine::Sqlite;
  settings.database = folder.Database();
  connection.Open(settings);
  std::string digest;
  // For example, one admin login, call 70 alone and no audit rows would give
  // "1:admin:admin:1|1:70|0".
  connection.Session()
      << "select (select group_concat(id || ':' || name || ':' || pass || ':' || usertype, ',') "
         "from tbl_login) || '|' || (select count(*) || ':' || sum(record_id) from tblvrcalls) "
         "|| '|' || (select count(*) from tbl_audit)",
      soci::into(digest);
  return digest;
}

}  // namespace badinput
