/*
 * Runs the login page: a per-name throttled password check, the password change form, and two
 * direct links from the session's start parameters, one playing a single call by record id and one
 * listing recent calls by caller number. A successful login stores the user's id, type and call
 * filter in the data module, then opens the next page or, for a direct link, switches layout and
 * enables a timer that does the play or search. The grid and RecordIds share row numbers, so a
 * clicked row finds its record id at the same index.
 */
#include "pages/login/LoginPage.h"

#include <algorithm>
#include <optional>

#include "app/LoginThrottle.h"
#include "app/RecordingCache.h"
#include "app/RecordingPlayback.h"
#include "app/SignInCookies.h"
#include "app/UserSession.h"
#include "base/Settings.h"
#include "base/TextFile.h"
#include "pages/PageRegistry.h"
#include "pages/frame/CallGrid.h"
#include "pages/frame/CallPlay.h"
#include "pages/frame/PageFrame.h"
#include "web/Session.h"

namespace {

// One slot per grid row: up to kRecentCallsLimit call rows plus the empty row that SetTotalRows
// adds after them.
constexpr size_t kRecordIdCount = 201;
constexpr const char* kRecordIdParameter = "Recordid=";
constexpr const char* kFindCallsParameter = "FindCalls=";

int32_t WholeNumberOrThrow(const std::string& text) {
  const auto value = base::ParseWholeNumber(text);
  // Text outside the int32 range throws just as non-numeric text does.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) {
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  }
  return static_cast<int32_t>(*value);
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

constexpr int kRecentCallsLimit = 200;
constexpr int kRecentCallsDays = 60;
constexpr size_t kNumberParts = 10;
constexpr size_t kSearchedParts = 3;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// conditions is appended directly after the date test, so it must start with its own " and"; the
// limit goes to both Top at the select and Limit at the end.
std::string RecentCallsStatement(const db::Dialect& sql, const std::string& conditions) {
  const std::string lines[] = {
      "select " + sql.Top(kRecentCallsLimit) + "tblvrcalls.record_id as rec_id," +
          sql.DateText103("calldate") +
          " as calldate,calltime,destcli,callercli,duration,direction,vrfilename,callrecordid,"
          "f1 as cliname,tbl_ddi.ddiname,calltag,agent_id,(select min(username) from "
          "tbl_extensions where tbl_extensions.extno = tblvrcalls.agent_id ) as agentname",
      "from tblvrcalls LEFT JOIN (select (" +
          sql.Concat(sql.Concat("company_name ", "': '"), "contactname") +
          ") as f1,contact_number from tbl_customer_contact cc,tbl_customers c",
      "where cc.customer_id=c.customer_id ) as customers on "
      "tblvrcalls.callercli=customers.contact_number",
      "LEFT JOIN tbl_ddi ON tblvrcalls.destcli=tbl_ddi.ddi",
      "where calldate >=" + sql.NowLessDays(kRecentCallsDays) + conditions,
      " order by record_id desc" + sql.Limit(kRecentCallsLimit)};
  std::string statement;
  for (const std::string& line : lines) statement += (statement.empty() ? "" : "\n") + line;
  return statement;
}

// What the single-call link needs of a call, looked up by its record id.
struct StoredCall {
  std::string recordId;  // as the database holds it
  std::string storedName;
  std::string ddi;  // "N/A" for a call that is not incoming
};

// Only a call that the user's call filter admits is found. char(92) is the backslash between the
// folder and the file, written so on both engines.
std::optional<StoredCall> LookUpCall(TFeaturesDM& dm, const std::string& recordId) {
  const db::Dialect& sql = dm.Sql();
  const std::string statement =
      "select " + sql.Concat(sql.Concat("vrfilename", "char(92)"), "callrecordid") +
      " as val,record_id as rec,direction,destcli from tblvrcalls where record_id = :recordid" +
      dm.UserFilter;
  // pgVal is a query held by the data module, so it is closed before its text is replaced and
  // again before returning.
  db::Query& query = dm.pgVal;
  try {
    query.Close();
    query.SetSQL(statement);
    // The record id is bound as a parameter; only the user filter is joined into the text.
    query.Open({{"recordid", recordId}});
  } catch (const std::exception& error) {
    // A query that fails to open is logged with its statement and reported as no call, the same as
    // an unknown id.
    dm.WriteLog(std::string(" Error ") + error.what() + "  --" + statement);
    return std::nullopt;
  }
  std::optional<StoredCall> call;
  if (!query.Eof()) {
    const bool incoming = dm.GetFieldText("direction", query) == "I";
    call = StoredCall{dm.GetFieldText("rec", query), dm.GetFieldText("val", query),
                      incoming ? dm.GetFieldText("destcli", query) : "N/A"};
  }
  query.Close();
  return call;
}

}  // namespace

// NULL DDIs are left out: a NULL grant would open every restricted DDI, and a NULL restricted
// DDI would hide every incoming call.
std::string UserCallFilter(const std::string& userId) {
  // userId is joined into the text twice. The first test keeps calls whose agent_id is one of the
  // user's extensions; the second drops incoming calls to a DDI listed in tbl_vrddi but not
  // granted in tbl_userddi, while direction 'O' always passes it.
  return "  and agent_id in (select extno from tbl_user_extensions where id= " + userId + ") " +
         " and (destcli not in (select ddi from tbl_vrddi where  ddi not in (select "
         "ddi from tbl_userddi where id=" +
         userId + " and ddi is not null) and ddi is not null)or direction ='O') ";
}

std::vector<std::string> SearchNumbersOf(const std::string& value) {
  // Starts with one empty part so that digits before the first comma have a place; a comma met
  // when ten parts exist ends the scan.
  std::vector<std::string> parts(1);
  for (const char c : value) {
    if (c == ',') {
      if (parts.size() == kNumberParts) break;
      parts.emplace_back();
    } else if (IsDigit(c)) {
      parts.back() += c;
    }
  }
  std::vector<std::string> numbers;
  for (size_t i = 0; i < std::min(kSearchedParts, parts.size()); ++i) {
    const std::string& part = parts[i];
    // For "01234 567890,44 7700 900123" the parts are 01234567890 and 447700900123, giving
    // 234567890 and 700900123; a part of 8 digits stays whole, and one of 7 or fewer is dropped.
    if (part.size() > 7) numbers.push_back(part.size() == 8 ? part : part.substr(part.size() - 9));
  }
  return numbers;
}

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
      gCalls(Find<web::Grid>("gCalls")),
      IWMPEG1(Find<web::MediaPlayer>("IWMPEG1")),
      IWMPEG2(Find<web::MediaPlayer>("IWMPEG2")),
      TIWFadeImage1(Find<web::Image>("TIWFadeImage1")),
      TIWFadeImage2(Find<web::Image>("TIWFadeImage2")) {
  // Each handler name from the layout is tied to its member; gCallsImageClick and
  // TIWFadeImage1Click take the event for its row or sender.
  Bind("IWButton2Click", [this](const web::Event&) { IWButton2Click(); });
  Bind("IWLink15Click", [this](const web::Event&) { IWLink15Click(); });
  Bind("IWButton3Click", [this](const web::Event&) { IWButton3Click(); });
  Bind("IWButton1Click", [this](const web::Event&) { IWButton1Click(); });
  Bind("IWTimer1Timer", [this](const web::Event&) { IWTimer1Timer(); });
  Bind("gCallsImageClick", [this](const web::Event& event) { gCallsImageClick(event); });
  Bind("TIWFadeImage1Click", [this](const web::Event& event) { TIWFadeImage1Click(event); });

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
  // A start page shown before its session starts has no data module: the settings tell.
  IWLabel1.Caption = CurrentUserSession() ? CurrentFeaturesDM().BrandString
                                          : BrandStringSetting(base::ReadSettings());
}

TIWfLogin::~TIWfLogin() = default;

void TIWfLogin::ShowSingleCallLayout() {
  // Hides the login, password change, header and recent-calls player regions; IWRegion5 is left as
  // it is.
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
  // Every parameter is examined; when both kinds appear, the layout of the last one matched stays
  // on screen.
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
  // Disabled before anything else so the handler runs only once, even if the play or search below
  // throws.
  IWTimer1.Enabled = false;
  for (const std::string& parameter : Owner().StartParameters()) {
    if (Contains(parameter, kRecordIdParameter)) {
      ShowSingleCallLayout();
      // Drops the first nine characters, the length of "Recordid="; a shorter parameter gives an
      // empty id, which PlayRecord ignores.
      PlayRecord(parameter.substr(std::min<size_t>(9, parameter.size())));
    } else if (Contains(parameter, kFindCallsParameter)) {
      ShowRecentCallsLayout();
      FindNumbers = parameter.substr(std::min<size_t>(10, parameter.size()));
      // A value of five characters or fewer starts no search, though FindNumbers still keeps it.
      if (FindNumbers.size() > 5) FindCallsByNumbers(FindNumbers);
    }
  }
}

LoginThrottle::Key TIWfLogin::ThrottleKeyOf(const std::string& userName) const {
  // The compared form of the name is used both for the cookie's name and for the throttle key, as
  // it is for Owner().LogIn.
  const std::string user = UserNameAsCompared(userName);
  const std::string cookie = Owner().RequestCookie(SignInCookies::CookieName(user));
  const bool signedIn = !cookie.empty() && SignInCookies::OfProgramFolder()->Valid(
                                               user, cookie, SignInCookies::Clock::now());
  // A cookie that is missing or that Valid rejects gives an empty second part, which puts the
  // attempt in the name's shared count.
  return {user, signedIn ? cookie : std::string()};
}

// A name that failed often is checked only now and then; an attempt before its turn is told when
// to come again, and waits for nothing.
bool TIWfLogin::PasswordCheckDue(const LoginThrottle::Key& key) {
  const auto wait = LoginThrottle::Shared().Admit(key, LoginThrottle::Clock::now());
  if (!wait) return true;
  // Rounded up to whole seconds and shown as at least 1: a wait of 200 ms reads "1 seconds", and
  // one of 2.1 s reads "3 seconds".
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(*wait).count();
  Owner().ShowMessage("Too many failed attempts for this user name. Please try again in " +
                      std::to_string(std::max<int64_t>(seconds, 1)) + " seconds.");
  return false;
}

void TIWfLogin::IWButton2Click() {
  const std::string userName = IWEdit1.Text;
  const LoginThrottle::Key key = ThrottleKeyOf(userName);
  // The throttle is consulted before the password is checked, so a blocked attempt never reaches
  // the database.
  if (!PasswordCheckDue(key)) return;
  if (!LogIn(userName)) return;
  // Counted as a success once the password was right, even if the next page then failed to open.
  LoginThrottle::Shared().Succeeded(key);
  if (!Owner().Authenticated()) return;
  for (const auto& cookie : SignInCookies::OfProgramFolder()->AfterLogin(
           key.name, Owner().RequestCookies(), SignInCookies::Clock::now())) {
    Owner().SetCookie(cookie.name, cookie.value, cookie.maxAge);
  }
}

bool TIWfLogin::LogIn(const std::string& userName) {
  TFeaturesDM& dm = CurrentFeaturesDM();
  const std::string password = IWEdit2.Text;
  // Cleared before the check so that a failed attempt leaves no earlier user's id or
  // authentication in place.
  dm.UserId = "-1";
  Owner().SetAuthenticated(false);
  const db::Params credentials = {{"name", userName}, {"pass", password}};
  const std::string id = dm.GetQueryValue(
      "-1", "r", "select id as r from tbl_login where name = :name and pass = :pass", credentials);
  bool matched = false;
  try {
    if (WholeNumberOrThrow(id) < 0) {
      Owner().ShowMessage("Invalid Login Details");
      return false;
    }
    // From here on the password was right, so the catches that do not rethrow return true.
    matched = true;
    dm.UserId = id;
    dm.UserType = WholeNumberOrThrow(dm.GetQueryValue(
        "0", "r", "select usertype as r from tbl_login where name = :name and pass = :pass",
        credentials));
    // Stored before StartDirectLink runs, since the direct link's look-ups append it.
    dm.UserFilter = UserCallFilter(dm.UserId);
    Owner().LogIn(UserNameAsCompared(userName));
    if (!StartDirectLink()) ShowNextPage();
    return true;
  } catch (const pages::PageNotAvailable& missing) {
    // A login that does not get past the login page has not logged the session in.
    Owner().SetAuthenticated(false);
    Owner().ShowMessage(missing.what());
  } catch (const base::FileReadError&) {
    // The next page's layout could not be read: the user is told so, not that the login failed.
    Owner().SetAuthenticated(false);
    throw;
  } catch (const std::exception&) {
    Owner().SetAuthenticated(false);
    Owner().ShowMessage("Invalid Login Details");
  }
  return matched;
}

void TIWfLogin::ShowNextPage() {
  // Any type below 2, such as 0 or 1, goes to TIWMain; 2 or more goes to TfCallDetails.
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
  // Counted against the same throttle as the login, so this form cannot be used to try passwords
  // faster.
  const LoginThrottle::Key key = ThrottleKeyOf(IWEdit3.Text);
  if (!PasswordCheckDue(key)) return;
  const std::string count = dm.GetQueryValue(
      "-1", "r", "select count(*) as r from tbl_login where name = :name and pass = :pass",
      {{"name", IWEdit3.Text}, {"pass", IWEdit4.Text}});
  // The default "-1" and any unreadable count both fall below 1 and are treated as a wrong
  // password.
  if (base::ParseWholeNumber(count).value_or(-1) < 1) {
    Owner().ShowMessage("Incorrect Password.");
    return;
  }
  LoginThrottle::Shared().Succeeded(key);
  if (IWEdit5.Text.empty()) {
    Owner().ShowMessage("No passwords entered.");
    return;
  }
  if (IWEdit6.Text != IWEdit5.Text) {
    Owner().ShowMessage("New passwords do not match.");
    return;
  }
  // The old password is part of the where clause, so a row whose password changed since the check
  // is left untouched.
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

void TIWfLogin::FindCallsByNumbers(const std::string& numbers) {
  TFeaturesDM& dm = CurrentFeaturesDM();
  // The raw parameter value is logged before it is cut into numbers.
  dm.WriteLog(numbers);  // the daily log escapes control characters
  // Every search number is bound; the final member, which no call meets, keeps the group valid
  // when there is none.
  std::string condition = " and (";
  db::Params searchNumbers;
  for (const std::string& number : SearchNumbersOf(numbers)) {
    // Names run number1, number2, number3, in step with the parameters already added.
    const std::string name = "number" + std::to_string(searchNumbers.size() + 1);
    condition += "callercli like :" + name + " or ";
    searchNumbers.push_back({name, "%" + number + "%"});
  }
  condition += "tblvrcalls.record_id = -1)";
  std::string logged = condition;
  for (const db::Param& number : searchNumbers) logged += " " + number.name + "=" + number.value;
  dm.WriteLog(logged);
  LoadRecentCalls(condition, searchNumbers);
}

// A statement that the database refuses fails before the grid is touched.
void TIWfLogin::LoadRecentCalls(const std::string& numberCondition,
                                const db::Params& searchNumbers) {
  TFeaturesDM& dm = CurrentFeaturesDM();
  db::Query& calls = dm.qCalls;
  calls.Close();
  calls.SetSQL(RecentCallsStatement(dm.Sql(), numberCondition + dm.UserFilter));
  calls.Open(searchNumbers);
  gCalls.ClearCells();
  // Every id slot is blanked so that a row from an earlier, longer list cannot be played after a
  // shorter one.
  std::fill(RecordIds.begin(), RecordIds.end(), std::string());
  // Takes at most 200 rows even if the count is higher; SetTotalRows then adds one empty row, for
  // a grid of at most 201 rows.
  const int rows = std::min(calls.RecordCount(), kRecentCallsLimit);
  gCalls.SetTotalRows(rows + 1);
  for (int row = 0; row < rows; ++row, calls.Next()) FillRecentCallRow(row, calls);
  calls.Close();
}

void TIWfLogin::FillRecentCallRow(int row, const db::Query& calls) {
  TFeaturesDM& dm = CurrentFeaturesDM();
  const pages::CallGridCells cells = pages::CallCells(dm, calls);
  // RecordIds is indexed by grid row, which is how gCallsImageClick finds the id behind a click.
  RecordIds[static_cast<size_t>(row)] = dm.GetFieldText("rec_id", calls);
  for (size_t column = 0; column < cells.size(); ++column) {
    gCalls.SetCell(static_cast<int>(column), row, cells[column]);
  }
}

// The single-call play ends silently on a failure, except that a play which leaves nothing to
// play says so.
void TIWfLogin::PlayRecord(const std::string& recordId) {
  // Only an id made wholly of digits is looked up; an empty or mixed value returns at once.
  if (recordId.empty() || !std::all_of(recordId.begin(), recordId.end(), IsDigit)) return;
  TFeaturesDM& dm = CurrentFeaturesDM();
  std::optional<StoredCall> call;
  try {
    call = LookUpCall(dm, recordId);
    // A call that is not found, has a stored name under four characters, or lies outside the
    // user's DDI permission plays nothing and shows nothing.
    if (!call || call->storedName.size() < 4 ||
        !pages::PlayPermitted(Owner(), call->recordId, call->ddi))
      return;
  } catch (const std::exception&) {
    return;
  }
  std::string cacheFile;
  try {
    cacheFile = RecordingCache::LoginPageFile(call->recordId);
    // A false return continues with an empty file name, so the audit row is still written and the
    // player is given nothing to play.
    if (!PrepareRecording(dm, call->storedName, cacheFile, PlayRules::LoginPageLink))
      cacheFile.clear();
  } catch (const std::exception&) {
    // An exception while preparing shows the player with no file and writes no audit row.
    pages::ShowPlayed(Owner(), IWMPEG1, TIWFadeImage1, "");
    return;
  }
  dm.AddAudit(call->recordId, TFeaturesDM::AuditPlayed);
  pages::ShowPlayed(Owner(), IWMPEG1, TIWFadeImage1, cacheFile);
}

void TIWfLogin::gCallsImageClick(const web::Event& event) {
  const std::optional<int> row = pages::PlayableRow(gCalls, RecordIds, event.row);
  if (!row) return;
  gCalls.ActiveRow = *row;
  const std::string recordId = RecordIds[static_cast<size_t>(*row)];
  // Columns 5 and 11 of the row are passed as the DDI for PlayPermitted and as the stored name for
  // PrepareRecording.
  if (!pages::PlayPermitted(Owner(), recordId, gCalls.Cell(5, *row))) return;
  TFeaturesDM& dm = CurrentFeaturesDM();
  std::string cacheFile = RecordingCache::LoginPageFile(recordId);
  // Unlike PlayRecord, nothing here catches an exception from preparing the recording.
  if (!PrepareRecording(dm, gCalls.Cell(11, *row), cacheFile, PlayRules::LoginPageGrid))
    cacheFile.clear();
  dm.AddAudit(recordId, TFeaturesDM::AuditPlayed);
  pages::ShowPlayed(Owner(), IWMPEG2, TIWFadeImage2, cacheFile);
}

// Sends the file of the player beside the clicked image.
void TIWfLogin::TIWFadeImage1Click(const web::Event& event) {
  pages::SendPlayed(Owner(), event.sender == TIWFadeImage2.Name() ? IWMPEG2 : IWMPEG1);
}
