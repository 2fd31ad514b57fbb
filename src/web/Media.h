#pragma once
#include <string>

#include "web/Component.h"

namespace web {

class Image : public Component {
 public:
  using Component::Component;
  std::string PictureUrl;  // empty: no picture
  // Loads a picture file; throws when it is missing or cannot be read.
  void LoadPicture(const std::string& path);
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
};

// Plays a file of the server through /media/HANDLE+TOKEN (its session's media handle and its
// own token); the token changes with every file it is given, also the same file again.
class MediaPlayer : public Component {
 public:
  using Component::Component;
  bool RenderSize = false;
  // Off: the player's own controls and context menu offer no download.
  bool AllowDownload = true;
  void SetFileName(const std::string& path);
  const std::string& FileName() const { return fileName_; }
  const std::string& MediaToken() const { return token_; }
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;

 private:
  std::string fileName_;
  std::string token_;
};

}  // namespace web
