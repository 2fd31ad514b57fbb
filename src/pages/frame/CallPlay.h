#pragma once
#include <optional>
#include <string>
#include <vector>

#include "web/Grid.h"
#include "web/Media.h"
#include "web/Session.h"

// What the call lists' Play and download images share (the call finder and the login page).
namespace pages {

inline constexpr const char* kPlayRefused = "You do not have permission to play this call.";

// The grid row, counted over all pages, of a click on the Play picture of `rowOnPage` of the page
// shown. Only a call of the last search that has a record id plays: the blank last row, a row of
// an earlier search and a call whose id could not be read give nothing.
std::optional<int> PlayableRow(const web::Grid& grid, const std::vector<std::string>& recordIds,
                               int rowOnPage);

// The user's right to hear calls to `ddi`. A refusal writes its audit row and says so; a check
// that cannot be answered throws, with nothing audited.
bool PlayPermitted(web::Session& session, const std::string& recordId, const std::string& ddi);

// Points the player at the played file and shows it with its download image. User type 3 gets
// neither the image nor a download in the player's own menu. An empty file: the play left nothing
// to play, which the user is told, and neither shows.
void ShowPlayed(web::Session& session, web::MediaPlayer& player, web::Image& download,
                const std::string& file);

// Sends the player's file under its own name; nothing for user type 3, who may not download.
void SendPlayed(web::Session& session, const web::MediaPlayer& player);

}  // namespace pages
