#pragma once

namespace web {

// The script of every page, for its <head>. The page calls start(resume) there, before its body
// shows (resume: a start page that may resume the tab's session), and boot({alerts, timers})
// at the end of its body.
const char* PageScript();

}  // namespace web
