#pragma once
#include <memory>
#include <string>

#include "CallFinderFixture.h"
#include "WebTestSupport.h"
#include "app/ServerController.h"
#include "web/Server.h"

namespace badinput {

// The program's own pages served over HTTP on loopback, on the call finder's test recorder, plus
// call 70 of today (admin may play it) whose recording is a real codec file.
class ProgramServerTest : public cftest::CallFinderTest {
 protected:
  static constexpr const char* kPlayableCall = "70";

  void SetUp() override;
  void TearDown() override;

  // A browser that logged in as `user` (password the same) and shows its first page.
  webtest::Browser LoggedIn(const std::string& user);
  // The session that the browser's page names; nullptr when there is none.
  std::shared_ptr<web::Session> SessionOf(const webtest::Browser& browser);
  // The class of the page that the browser's session shows.
  std::string PageOf(const webtest::Browser& browser);
  // A figure that any change to the users or calls would move.
  std::string DatabaseDigest() const;

  std::unique_ptr<TIWServerController> controller;
  std::unique_ptr<web::Server> server;
  int port = 0;
};

}  // namespace badinput
