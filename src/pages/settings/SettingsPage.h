#pragma once
#include "web/Page.h"

// The settings page: the installation's configuration, maintenance and permission tasks as
// texts; only its menu acts.
class TfSettings : public web::Page {
 public:
  explicit TfSettings(web::Session& owner);
  ~TfSettings() override;
};
