// The program as these browser tests run it: the real login page, and stand-ins for the content
// pages (each shows the class it stands for, the frame, a player, Help and Logout), so that the
// tests drive the web layer and the login whatever the content pages show. The stand-ins link to
// a page of the layer's own test cases. A session started with "Wait=N" in its query waits N
// seconds in a blocking scope before its login page shows, as a long conversion would (for the
// web benchmark).
// With --make-folder DIR it writes a program folder with users and pictures instead.
#include <soci/soci.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/ServiceRunner.h"
#include "base/ProgramFolder.h"
#include "base/Settings.h"
#include "db/Schema.h"
#include "pages/PageRegistry.h"
#include "pages/frame/PageFrame.h"
#include "web/BlockingScope.h"
#include "web/Component.h"
#include "web/Grid.h"
#include "web/Labels.h"
#include "web/Lists.h"
#include "web/Media.h"
#include "web/Session.h"
#include "web/Timer.h"

namespace {

namespace fs = std::filesystem;

// Buttons that count, wait and download, a timer and a long check list; the label "State" says
// what the server has seen.
class LayerTestPage : public web::Page {
 public:
  explicit LayerTestPage(web::Session& owner)
      : web::Page(owner, BRIMCADE_BROWSER_TESTS "LayerTestPage.json") {
    auto& list = Find<web::CheckList>("List");
    for (int i = 0; i < 10000; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "value-%014d", i);  // 20 characters
      list.Items.push_back({text, false});
    }
    Bind("CountClick", [this](const web::Event&) { Show(++count_, ticks_); });
    Bind("SlowClick", [this](const web::Event&) {
      WaitForRelease();
      Owner().ShowMessage("Slow done");
    });
    Bind("StartClick", [this](const web::Event&) { Find<web::Timer>("Timer1").Enabled = true; });
    Bind("Timer1Timer", [this](const web::Event&) {
      Show(count_, ++ticks_);
      if (ticks_ == 3) Find<web::Timer>("Timer1").Enabled = false;
    });
    Bind("DownloadClick", [this](const web::Event&) {
      {
        [[maybe_unused]] const web::BlockingScope waiting;
        std::this_thread::sleep_for(std::chrono::seconds(2));
      }
      Owner().SendFile(Recording(), "Call recording.wav");
    });
    Bind("CsvClick", [this](const web::Event&) { Owner().SendFile(Recording(), "Calls.csv"); });
    Bind("SubmitClick", [this](const web::Event&) { Show(count_, ticks_); });
    Show(0, 0);
  }

 private:
  static std::string Recording() { return base::ProgramFolder() + "Files/Recording1.wav"; }

  // Until the test writes the file "release" into the program folder.
  static void WaitForRelease() {
    [[maybe_unused]] const web::BlockingScope waiting;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(base::ProgramFolder() + "release") &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void Show(int count, int ticks) {
    count_ = count;
    ticks_ = ticks;
    int ticked = 0;
    for (const auto& item : Find<web::CheckList>("List").Items) ticked += item.checked ? 1 : 0;
    Find<web::Label>("State").Caption = "count " + std::to_string(count) + ", ticks " +
                                        std::to_string(ticks) + ", ticked " +
                                        std::to_string(ticked);
  }

  int count_ = 0;
  int ticks_ = 0;
};

class StubPage : public web::Page {
 public:
  StubPage(web::Session& owner, const std::string& standsFor)
      : web::Page(owner, BRIMCADE_BROWSER_TESTS "StubPage.json") {
    pages::LoadPageFrame(*this);
    Find<web::Label>("IWLabel1").Caption = standsFor;
    Find<web::MediaPlayer>("IWMPEG1").SetFileName(base::ProgramFolder() + "Files/Recording1.wav");
    Bind("IWLink18Click", [this](const web::Event&) { pages::SendHelp(*this); });
    Bind("IWLink20Click", [this](const web::Event&) { pages::Logout(*this); });
    Bind("LayerTestClick",
         [this](const web::Event&) { ShowForm(std::make_unique<LayerTestPage>(Owner())); });
  }
};

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One second of a 440 Hz tone, 8000 Hz mono 16-bit.
std::string ToneWav() {
  std::string data;
  for (int i = 0; i < 8000; ++i) {
    const auto sample = static_cast<int16_t>((i / 9 % 2) ? 6000 : -6000);
    data.push_back(static_cast<char>(sample & 0xFF));
    data.push_back(static_cast<char>((sample >> 8) & 0xFF));
  }
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  auto u16 = [](uint16_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  return "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) +
         u16(1) + u32(8000) + u32(16000) + u16(2) + u16(16) + "data" +
         u32(static_cast<uint32_t>(data.size())) + data;
}

int MakeFolder(const fs::path& folder) {
  for (const char* sub :
       {"Log", "Files", "Temp/Reports", "VR/Player", "VR/files", "VR/rpt", "Img"}) {
    fs::create_directories(folder / sub);
  }
  WriteText(folder / "Brimcade.ini",
            "[SERVER]\r\nbound=1\r\nip=127.0.0.1\r\nport=0\r\n[Server]\r\nDriver=sqlite\r\n"
            "DatabaseName=brimcade.db\r\n[SYSTEM]\r\nBrandString=Welcome to the test recorder\r\n"
            "BrandColour=0x00FEAD1D\r\n");
  const fs::path assets = BRIMCADE_DEMO_ASSETS;
  for (const char* name :
       {"Img/1.jpg", "Img/2.jpg", "Img/3.jpg", "Img/4.jpg", "VR/WebHelp.pdf", "VR/Timeout.html"}) {
    fs::copy_file(assets / name, folder / name, fs::copy_options::overwrite_existing);
  }
  WriteText(folder / "Files/Recording1.wav", ToneWav());
  db::Connection connection;
  db::ConnectionSettings settings;
  settings.engine = db::Engine::Sqlite;
  settings.database = (folder / "brimcade.db").string();
  settings.createMissingFile = true;
  connection.Open(settings);
  db::CreateSchema(connection);
  soci::session& sql = connection.Session();
  sql << "insert into tbl_system(field, value) values('blNoLogs', '0')";
  sql << "insert into tbl_login(id, name, pass, usertype) values"
         "(1, 'admin', 'admin', 1), (2, 'agent', 'agent', 2), (3, 'listener', 'listener', 3)";
  return 0;
}

std::unique_ptr<web::Page> StartPage(web::Session& session) {
  for (const std::string& parameter : session.StartParameters()) {
    if (parameter.rfind("Wait=", 0) != 0) continue;
    web::BlockingScope scope;
    std::this_thread::sleep_for(
        std::chrono::seconds(base::ParseWholeNumber(parameter.substr(5)).value_or(0)));
  }
  return pages::CreatePage(pages::kStartPage, session);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 2 && arguments[0] == "--make-folder") return MakeFolder(arguments[1]);
  if (arguments.size() != 2 || arguments[0] != "--home") {
    std::cerr << "usage: brimcade-browser-server --home DIR | --make-folder DIR" << std::endl;
    return 2;
  }
  base::SetProgramFolder(arguments[1]);
  pages::RegisterPages();
  for (const char* className : {"TIWMain", "TfCallDetails", "TfReports", "TfSettings"}) {
    const std::string standsFor = className;
    pages::RegisterPage(className, [standsFor](web::Session& owner) {
      return std::make_unique<StubPage>(owner, standsFor);
    });
  }
  return app::RunService({}, StartPage);
}
