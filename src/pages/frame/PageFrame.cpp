/*
 * Supplies what content pages share: header picture paths under the program folder, the conversion
 * of the session's BrandColour text into an RGB value, the frame loading that applies both to a
 * page's named components, and the menu actions that switch page, send the help file or end the
 * session. Colour names are matched case-insensitively against two static tables: the class
 * library's fixed colours first, then its system colours.
 */
#include "pages/frame/PageFrame.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "app/UserSession.h"
#include "base/ProgramFolder.h"
#include "base/Settings.h"
#include "base/Text.h"
#include "pages/PageRegistry.h"
#include "web/Component.h"
#include "web/Media.h"
#include "web/Region.h"
#include "web/Session.h"

namespace pages {
namespace {

// The class library's colour names, as RGB.
const std::map<std::string, web::Color>& ColourNames() {
  // Built once on first use, with lowercase keys so that BrandColourToRgb can match after lowering
  // its input.
  static const std::map<std::string, web::Color> kNames = {
      {"clblack", 0x000000}, {"clmaroon", 0x800000},     {"clgreen", 0x008000},
      {"clolive", 0x808000}, {"clnavy", 0x000080},       {"clpurple", 0x800080},
      {"clteal", 0x008080},  {"clgray", 0x808080},       {"clsilver", 0xC0C0C0},
      {"clred", 0xFF0000},   {"cllime", 0x00FF00},       {"clyellow", 0xFFFF00},
      {"clblue", 0x0000FF},  {"clfuchsia", 0xFF00FF},    {"claqua", 0x00FFFF},
      {"clwhite", 0xFFFFFF}, {"clmoneygreen", 0xC0DCC0}, {"clskyblue", 0xA6CAF0},
      {"clcream", 0xFFFBF0}, {"clmedgray", 0xA4A0A0},    {"clltgray", 0xC0C0C0},
      {"cldkgray", 0x808080}};
  return kNames;
}

// Its system colour names, as Windows 10 shows them by default. clNone and clDefault name no
// colour, so the layout's stays.
const std::map<std::string, web::Color>& SystemColourNames() {
  static const std::map<std::string, web::Color> kNames = {
      {"clbtnface", 0xF0F0F0},
      {"clmenu", 0xF0F0F0},
      {"clwindow", 0xFFFFFF},
      {"clbtnhighlight", 0xFFFFFF},
      {"clhighlighttext", 0xFFFFFF},
      {"clwindowtext", 0x000000},
      {"clbtntext", 0x000000},
      {"clmenutext", 0x000000},
      {"clcaptiontext", 0x000000},
      {"clinfotext", 0x000000},
      {"clbackground", 0x000000},
      {"clhighlight", 0x0078D7},
      {"clbtnshadow", 0xA0A0A0},
      {"clgraytext", 0x6D6D6D},
      {"clinfobk", 0xFFFFE1},
      {"clactivecaption", 0x99B4D1},
      {"clinactivecaption", 0xBFCDDB},
      {"clappworkspace", 0xABABAB},
      {"clscrollbar", 0xC8C8C8},
      {"cl3ddkshadow", 0x696969},
      {"cl3dlight", 0xE3E3E3},
      {"clactiveborder", 0xB4B4B4},
      {"clinactiveborder", 0xF4F7FC},
      {"clwindowframe", 0x646464},
      {"clinactivecaptiontext", 0x000000},
      {"clgradientactivecaption", 0xB9D1EA},
      {"clgradientinactivecaption", 0xD7E4F2},
      {"clhotlight", 0x0066CC},
      {"clmenuhighlight", 0x3399FF},
      {"clmenubar", 0xF0F0F0},
  };
  return kNames;
}

std::optional<web::Color> NamedColour(const std::string& name) {
  // Returns the first table's match, so the fixed colours are probed before the system ones.
  for (const auto* names : {&ColourNames(), &SystemColourNames()}) {
    const auto found = names->find(name);
    if (found != names->end()) return found->second;
  }
  return std::nullopt;
}

}  // namespace

std::string HeaderPicturePath(int number) {
  return base::ProgramFolder() + "Img/" + std::to_string(number) + ".jpg";
}

std::optional<web::Color> BrandColourToRgb(const std::string& text) {
  // A name is matched on its lowered text and returned exactly as listed, with no byte swap; only
  // numbers are reordered below.
  if (const auto named = NamedColour(base::AsciiLowered(text))) return named;
  const auto number = base::ParseWholeNumber(text);
  // A number outside 0..0xFFFFFF gives nothing, and so does text that is neither a known name nor
  // a whole number.
  if (!number || *number < 0 || *number > 0xFFFFFF) return std::nullopt;
  const auto value = static_cast<web::Color>(*number);
  // Swaps the lowest and third bytes: 255 (0x0000FF, red in the lowest byte) becomes 0xFF0000,
  // while 0x00FF00 comes out unchanged.
  return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

void LoadPageFrame(web::Page& page) {
  try {
    // The pictures load in order, so a failure on the second keeps the logo already loaded and
    // leaves the third as the layout has it.
    page.Find<web::Image>("IWImageLogo").LoadPicture(HeaderPicturePath(1));
    page.Find<web::Image>("IWImage2").LoadPicture(HeaderPicturePath(2));
    page.Find<web::Image>("IWImage3").LoadPicture(HeaderPicturePath(3));
    const auto colour = BrandColourToRgb(CurrentFeaturesDM().BrandColour);
    // A BrandColour that converts to nothing leaves IWRegion10's colour unchanged without raising
    // anything.
    if (!colour) return;
    page.Find<web::Region>("IWRegion10").Colour = *colour;
  } catch (const std::exception&) {
    // A missing picture or an unusable colour leaves the rest as the layout has it.
  }
}

void OpenPage(web::Page& current, const std::string& className) {
  current.ShowForm(CreatePage(className, current.Owner()));
}

void SendHelp(web::Page& page) {
  page.Owner().SendFile(base::ProgramFolder() + "VR/WebHelp.pdf");
}

void Logout(web::Page& page) {
  page.Owner().Terminate("Application Closed");
}

}  // namespace pages
