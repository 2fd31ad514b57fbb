/*
 * Image renders an <img> showing its stored picture URL; it becomes a click target only when a
 * click handler is bound and it is enabled. MediaPlayer renders an <audio> element whose source is
 * the session's media handle followed by a random token made for each file it is given. The page's
 * OnHTMLTag handler may change the tag's attributes before they are written out.
 */
#include "web/Media.h"

#include <nlohmann/json.hpp>

#include "web/Page.h"
#include "web/Pictures.h"
#include "web/Random.h"
#include "web/Session.h"

namespace web {

// ---- Image ----

void Image::LoadPicture(const std::string& path) {
  // The picture is turned into a URL once, at load time; Render only writes out the stored URL.
  PictureUrl = Pictures::LoadFile(path);
}

void Image::Configure(const nlohmann::json& layout) {
  // Only the base settings come from the layout. The layout loader calls LoadPicture separately
  // when the entry names a picture.
  Component::Configure(layout);
}

void Image::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  // With no handler bound, or while disabled, the image renders as a plain picture with no click
  // attribute.
  const bool clickable = !Binding("OnClick").empty() && Enabled;
  out += "<img class=\"c-image" + std::string(clickable ? " c-clickable" : "") + "\" " +
         BoxStyle(box) + " alt=\"\"";
  if (!PictureUrl.empty()) out += " src=\"" + HtmlEscape(PictureUrl) + "\"";
  if (clickable) out += ClickAttribute(Name());
  out += ">";
}

// ---- MediaPlayer ----

void MediaPlayer::SetFileName(const std::string& path) {
  fileName_ = path;
  // A fresh token even for the same path, so a URL rendered earlier no longer matches a lookup by
  // token. An empty path clears the token, and Render then writes no src.
  token_ = path.empty() ? std::string() : RandomToken();
}

void MediaPlayer::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  RenderSize = layout.value("renderSize", RenderSize);
}

void MediaPlayer::Render(RenderContext& context, const Rect& box) const {
  HtmlTag tag;
  // The src is set before the tag handler runs, so the handler can read or replace it.
  if (!token_.empty()) tag.Add("src", "/media/" + context.page.Owner().MediaHandle() + token_);
  context.page.RunTagHandler(*this, tag);
  std::string& out = context.out;
  out += "<div class=\"c-player\" " + BoxStyle(box) + "><audio controls preload=\"auto\"";
  if (RenderSize) out += " style=\"width:100%\"";
  if (!AllowDownload) out += " controlsList=\"nodownload\" oncontextmenu=\"return false\"";
  for (const auto& [name, value] : tag.attributes) {
    out += " " + HtmlEscape(name) + "=\"" + HtmlEscape(value) + "\"";
    // The attribute is written as given, and an exact "true" also adds autoplay.
    if (name == "autostart" && value == "true") out += " autoplay";
  }
  out += "></audio></div>";
}

}  // namespace web
