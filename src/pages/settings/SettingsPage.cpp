/*
 * Builds the settings page from SettingsPage.json and binds its menu links: three open other pages
 * by name, one sends help and one logs out, and nothing else on the page is bound.
 */
#include "pages/settings/SettingsPage.h"

#include "pages/frame/PageFrame.h"

TfSettings::TfSettings(web::Session& owner) : web::Page(owner, "SettingsPage.json") {
  Bind("IWLink14Click", [this](const web::Event&) { pages::OpenPage(*this, "TIWMain"); });
  Bind("IWLink15Click", [this](const web::Event&) { pages::OpenPage(*this, "TfCallDetails"); });
  Bind("IWLink16Click", [this](const web::Event&) { pages::OpenPage(*this, "TfReports"); });
  // Help sends the help document here as on every other page.
  Bind("IWLink18Click", [this](const web::Event&) { pages::SendHelp(*this); });
  Bind("IWLink21Click", [this](const web::Event&) { pages::Logout(*this); });
  pages::LoadPageFrame(*this);
}

TfSettings::~TfSettings() = default;
