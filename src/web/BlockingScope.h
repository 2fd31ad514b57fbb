#pragma once

namespace web {

// Marks a stretch of handler code that waits without working (a poll with sleeps, a long outside
// program), so that the layer can keep other sessions served while this thread is held.
class BlockingScope {
 public:
  BlockingScope() = default;
  ~BlockingScope() = default;
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;
};

}  // namespace web
