/*
 * Shared steps for the call lists' Play and download images. A click goes through PlayableRow to
 * find the call, then PlayPermitted to check the user's right to its DDI, then ShowPlayed to point
 * the player at the played file; SendPlayed serves a later download click.
 */
#include "pages/frame/CallPlay.h"

#include <algorithm>

#include "app/RecordingPlayback.h"
#include "app/UserSession.h"

namespace pages {

std::optional<int> PlayableRow(const web::Grid& grid, const std::vector<std::string>& recordIds,
                               int rowOnPage) {
  // With 20 rows per page on page index 2, row 3 on the page is grid row 43.
  const int row = rowOnPage + grid.RowsPerPage * grid.CurrentPage;
  // Leaves out the closing blank row; max keeps an empty grid at zero calls.
  const int calls = std::max(grid.TotalRows() - 1, 0);
  if (rowOnPage < 0 || row >= calls || static_cast<size_t>(row) >= recordIds.size() ||
      recordIds[static_cast<size_t>(row)].empty()) {
    return std::nullopt;
  }
  return row;
}

bool PlayPermitted(web::Session& session, const std::string& recordId, const std::string& ddi) {
  TFeaturesDM& dm = CurrentFeaturesDM();
  if (dm.IsDdiAllowed(ddi)) return true;
  dm.AddAudit(recordId, TFeaturesDM::AuditRefused);
  session.ShowMessage(kPlayRefused);
  return false;
}

void ShowPlayed(web::Session& session, web::MediaPlayer& player, web::Image& download,
                const std::string& file) {
  player.SetFileName(file);
  player.Visible = !file.empty();
  // User type 3 never gets downloads, here or in SendPlayed.
  player.AllowDownload = CurrentFeaturesDM().UserType != 3;
  download.Visible = !file.empty() && player.AllowDownload;
  if (file.empty()) session.ShowMessage(kRecordingNotConverted);
}

void SendPlayed(web::Session& session, const web::MediaPlayer& player) {
  if (CurrentFeaturesDM().UserType == 3) return;
  session.SendFile(player.FileName());
}

}  // namespace pages
