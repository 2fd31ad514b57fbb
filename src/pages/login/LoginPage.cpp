#include "pages/login/LoginPage.h"

#include "app/UserSession.h"
#include "base/Settings.h"
#include "pages/PageRegistry.h"
#include "pages/frame/PageFrame.h"
#include "web/Session.h"

namespace {

constexpr size_t kRecordIdCount = 201;
constexpr const char* kRecordIdParameter = "Recordid=";
constexpr const char* kFindCallsParameter = "FindCalls=";

int32_t WholeNumberOrThrow(const std::string& text) {
  const auto value = base::ParseWholeNumber(text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) {
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  }
  return static_cast<int32_t>(*value);
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TIWfLogin::TIWfLogin(web::Session& owner)
    : web::Page(owner, "LoginPage.json"),
      RecordIds(kRecordIdCount),
      IWRegion1(Find<web::Region>("IWRegion1")),
      IWRegion2(Find<web::Region>("IWRegion2")),
      IWRegion3(Find<web::Region>("IWRegion3")),
      IWRegion4(Find<web::Region>("IWRegion4")),
      IWRegion5(Find<web::Region>("IWRegion5")),
      IWRegion7(Find<web::Region>("IWRegion7")),
      IWImageLogo(Find<web::Image>("IWImageLogo")),
      IWImage2(Find<web::Image>("IWImage2")),
      IWImage3(Find<web::Image>("IWImage3")),
      IWImage4(Find<web::Image>("IWImage4")),
      IWLabel1(Find<web::Label>("IWLabel1")),
      IWEdit1(Find<web::Edit>("IWEdit1")),
      IWEdit2(Find<web::Edit>("IWEdit2")),
      IWEdit3(Find<web::Edit>("IWEdit3")),
      IWEdit4(Find<web::Edit>("IWEdit4")),
      IWEdit5(Find<web::Edit>("IWEdit5")),
      IWEdit6(Find<web::Edit>("IWEdit6")),
      IWTimer1(Find<web::Timer>("IWTimer1")),
      gCalls(Find<web::Grid>("gCalls")) {
  Bind("IWButton2Click", [this](const web::Event&) { IWButton2Click(); });
  Bind("IWLink15Click", [this](const web::Event&) { IWLink15Click(); });
  Bind("IWButton3Click", [this](const web::Event&) { IWButton3Click(); });
  Bind("IWButton1Click", [this](const web::Event&) { IWButton1Click(); });
  Bind("IWTimer1Timer", [this](const web::Event&) { IWTimer1Timer(); });

  for (web::Region* region : {&IWRegion1, &IWRegion3, &IWRegion4, &IWRegion5}) {
    region->Alignment = web::Align::Client;
  }
  // A picture that cannot be loaded leaves its place empty; the page still opens.
  const std::pair<web::Image*, int> pictures[] = {
      {&IWImageLogo, 1}, {&IWImage2, 2}, {&IWImage3, 3}, {&IWImage4, 4}};
  for (const auto& [image, number] : pictures) {
    try {
      image->LoadPicture(pages::HeaderPicturePath(number));
    } catch (const std::exception&) {
    }
  }
  IWLabel1.Caption = CurrentFeaturesDM().BrandString;
}

TIWfLogin::~TIWfLogin() = default;

void TIWfLogin::ShowSingleCallLayout() {
  IWRegion2.Visible = false;
  IWRegion1.Visible = false;
  IWRegion3.Visible = false;
  IWRegion4.Visible = true;
  IWRegion7.Visible = false;
}

void TIWfLogin::ShowRecentCallsLayout() {
  IWRegion2.Visible = false;
  IWRegion1.Visible = false;
  IWRegion3.Visible = false;
  IWRegion4.Visible = false;
  IWRegion5.Visible = true;
}

bool TIWfLogin::StartDirectLink() {
  bool matched = false;
  for (const std::string& parameter : Owner().StartParameters()) {
    if (Contains(parameter, kRecordIdParameter)) {
      ShowSingleCallLayout();
      Width = 600;
      Height = 200;
      matched = true;
    } else if (Contains(parameter, kFindCallsParameter)) {
      ShowRecentCallsLayout();
      matched = true;
    }
  }
  if (matched) IWTimer1.Enabled = true;
  return matched;
}

void TIWfLogin::IWTimer1Timer() {
  IWTimer1.Enabled = false;
  for (const std::string& parameter : Owner().StartParameters()) {
    if (Contains(parameter, kRecordIdParameter)) {
      ShowSingleCallLayout();
      PlayRecord(parameter.substr(std::min<size_t>(9, parameter.size())));
    } else if (Contains(parameter, kFindCallsParameter)) {
      ShowRecentCallsLayout();
      FindNumbers = parameter.substr(std::min<size_t>(10, parameter.size()));
      if (FindNumbers.size() > 5) FindCallsByNumbers(FindNumbers);
    }
  }
}

void TIWfLogin::IWButton2Click() {
  TFeaturesDM& dm = CurrentFeaturesDM();
  const std::string userName = IWEdit1.Text;
  const std::string password = IWEdit2.Text;
  dm.UserId = "-1";
  Owner().SetAuthenticated(false);
  const db::Params credentials = {{"name", userName}, {"pass", password}};
  const std::string id = dm.GetQueryValue(
      "-1", "r", "select id as r from tbl_login where name = :name and pass = :pass", credentials);
  try {
    if (WholeNumberOrThrow(id) < 0) {
      Owner().ShowMessage("Invalid Login Details");
      return;
    }
    dm.UserId = id;
    dm.UserType = WholeNumberOrThrow(dm.GetQueryValue(
        "0", "r", "select usertype as r from tbl_login where name = :name and pass = :pass",
        credentials));
    // NULL DDIs are left out: a NULL grant would open every restricted DDI, and a NULL restricted
    // DDI would hide every incoming call from a user without grants.
    dm.UserFilter =
        "  and agent_id in (select extno from tbl_user_extensions where id= " + dm.UserId + ") " +
        " and (destcli not in (select ddi from tbl_vrddi where  ddi not in (select "
        "ddi from tbl_userddi where id=" +
        dm.UserId + " and ddi is not null) and ddi is not null)or direction ='O') ";
    Owner().SetAuthenticated(true);
    if (StartDirectLink()) return;
    ShowNextPage();
  } catch (const pages::PageNotAvailable& missing) {
    // A login that does not get past the login page has not logged the session in.
    Owner().SetAuthenticated(false);
    Owner().ShowMessage(missing.what());
  } catch (const std::exception&) {
    Owner().SetAuthenticated(false);
    Owner().ShowMessage("Invalid Login Details");
  }
}

void TIWfLogin::ShowNextPage() {
  const char* next = CurrentFeaturesDM().UserType < 2 ? "TIWMain" : "TfCallDetails";
  ShowForm(pages::CreatePage(next, Owner()));
}

void TIWfLogin::IWLink15Click() {
  if (IWEdit1.Text.empty()) {
    Owner().ShowMessage("Please enter your username to change password.");
    return;
  }
  IWEdit4.Text.clear();
  IWEdit5.Text.clear();
  IWEdit6.Text.clear();
  IWEdit3.Text = IWEdit1.Text;
  IWRegion3.Visible = true;
  IWRegion1.Visible = false;
}

void TIWfLogin::IWButton3Click() {
  IWRegion1.Visible = true;
  IWRegion3.Visible = false;
}

// Only the row whose name and current password matched changes; the new password is looked
// for afterwards, so a failed update says so instead of reporting success.
void TIWfLogin::IWButton1Click() {
  TFeaturesDM& dm = CurrentFeaturesDM();
  const std::string count = dm.GetQueryValue(
      "-1", "r", "select count(*) as r from tbl_login where name = :name and pass = :pass",
      {{"name", IWEdit3.Text}, {"pass", IWEdit4.Text}});
  if (base::ParseWholeNumber(count).value_or(-1) < 1) {
    Owner().ShowMessage("Incorrect Password.");
    return;
  }
  if (IWEdit5.Text.empty()) {
    Owner().ShowMessage("No passwords entered.");
    return;
  }
  if (IWEdit6.Text != IWEdit5.Text) {
    Owner().ShowMessage("New passwords do not match.");
    return;
  }
  dm.ExecQuery("update tbl_login set pass = :newpass where name = :name and pass = :pass",
               {{"newpass", IWEdit5.Text}, {"name", IWEdit3.Text}, {"pass", IWEdit4.Text}});
  const std::string updated = dm.GetQueryValue(
      "0", "r", "select count(*) as r from tbl_login where name = :name and pass = :pass",
      {{"name", IWEdit3.Text}, {"pass", IWEdit5.Text}});
  if (base::ParseWholeNumber(updated).value_or(0) < 1) {
    Owner().ShowMessage("Password could not be updated.");
    return;
  }
  Owner().ShowMessage("Password updated sucessfully.");
  IWRegion1.Visible = true;
  IWRegion3.Visible = false;
}

// The single-call play and the recent-calls listing come with the login page's playback.
void TIWfLogin::PlayRecord(const std::string&) {}

void TIWfLogin::FindCallsByNumbers(const std::string&) {}
