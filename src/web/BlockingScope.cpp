/*
 * Ties StartBlocking and EndBlocking on the current thread's Workers to a scope's lifetime.
 */
#include "web/BlockingScope.h"

#include "web/Workers.h"

namespace web {

BlockingScope::BlockingScope() : workers_(Workers::OfThisThread()) {
  if (workers_) workers_->StartBlocking();
}

BlockingScope::~BlockingScope() {
  if (workers_) workers_->EndBlocking();
}

}  // namespace web
