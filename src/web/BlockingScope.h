#pragma once

namespace web {

class Workers;

// Marks a stretch of handler code that waits without working (a poll with sleeps, a long outside
// program): while it lasts, the layer starts another thread where needed, so that other sessions
// stay served. Outside the layer's threads it does nothing.
class BlockingScope {
 public:
  BlockingScope();
  ~BlockingScope();
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

 private:
  Workers* workers_;
};

}  // namespace web
