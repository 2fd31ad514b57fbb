#pragma once
#include <optional>
#include <string>

#include "web/Html.h"
#include "web/Page.h"

namespace pages {

// Img/N.jpg of the program folder.
std::string HeaderPicturePath(int number);

// BrandColour: a colour name, or a whole number (decimal or "0x") with red in its lowest byte,
// green in the next and blue in the third. Nothing for any other text.
std::optional<web::Color> BrandColourToRgb(const std::string& text);

// The frame of a content page: header pictures into IWImageLogo, IWImage2 and IWImage3, then
// the brand strip IWRegion10 in BrandColour. The first failure ends the step silently.
void LoadPageFrame(web::Page& page);

// Menu actions. Opening a page constructs it completely before the switch, so a failing
// constructor leaves the current page active.
void OpenPage(web::Page& current, const std::string& className);
void SendHelp(web::Page& page);  // VR/WebHelp.pdf as a download
void Logout(web::Page& page);    // ends the session with "Application Closed"

}  // namespace pages
