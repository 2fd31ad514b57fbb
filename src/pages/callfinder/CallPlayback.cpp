#include "app/RecordingCache.h"
#include "app/RecordingPlayback.h"
#include "app/UserSession.h"
#include "pages/callfinder/CallFinderPage.h"
#include "pages/frame/CallPlay.h"
#include "pages/frame/TodayDates.h"

namespace {

constexpr int kDdiColumn = 5;
constexpr int kStoredNameColumn = 11;

}  // namespace

// Record id, DDI and stored name come from the page's own grid, never from the request.
void TfCallDetails::gCallsImageClick(const web::Event& event) {
  const std::optional<int> row = pages::PlayableRow(gCalls, RecordIds, event.row);
  if (!row) return;
  gCalls.ActiveRow = *row;
  const std::string& recordId = RecordIds[static_cast<size_t>(*row)];
  if (!pages::PlayPermitted(Owner(), recordId, gCalls.Cell(kDdiColumn, *row))) {
    RefusePlay();
    return;
  }
  PlayCall(*row);
}

// The player and download image of an earlier play stay as they were.
void TfCallDetails::RefusePlay() {
  pages::SetDatesToToday(TIWDateSelector1, TIWDateSelector2);
  IWLabel10.Visible = true;
}

// A conversion that fails with an error leaves the handler once the guard is released: no audit
// row, the dates as they were. One that leaves nothing to play is still a permitted play.
void TfCallDetails::PlayCall(int row) {
  IWLabel10.Visible = false;
  TFeaturesDM& dm = CurrentFeaturesDM();
  const std::string& recordId = RecordIds[static_cast<size_t>(row)];
  std::string cacheFile = RecordingCache::CallFinderFile(dm.UserId, recordId);
  if (!PrepareRecording(dm, gCalls.Cell(kStoredNameColumn, row), cacheFile, PlayRules::CallFinder))
    cacheFile.clear();
  pages::ShowPlayed(Owner(), IWMPEG1, TIWFadeImage1, cacheFile);
  dm.AddAudit(recordId, TFeaturesDM::AuditPlayed);
  pages::SetDatesToToday(TIWDateSelector1, TIWDateSelector2);
}

void TfCallDetails::TIWFadeImage1Click() {
  pages::SendPlayed(Owner(), IWMPEG1);
}

void TfCallDetails::IWMPEG1HTMLTag(const web::Event& event) {
  if (event.tag) event.tag->Add("autostart", "true");
}
