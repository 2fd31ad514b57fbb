/*
 * Keeps a hold's byte count registered through SessionManager::ChangeHeldRows: a move hands the
 * count over and zeroes the source, and destruction releases it, so the bytes are counted once.
 */
#include "web/RowHold.h"

#include <utility>

#include "web/SessionManager.h"

namespace web {

RowHold::~RowHold() {
  Set(0);
}

RowHold::RowHold(RowHold&& other) noexcept
    : session_(other.session_), bytes_(std::exchange(other.bytes_, 0)) {}

RowHold& RowHold::operator=(RowHold&& other) noexcept {
  if (this != &other) {
    Set(0);
    session_ = other.session_;
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool RowHold::Set(size_t bytes) {
  if (!SessionManager::ChangeHeldRows(*session_, bytes_, bytes)) return false;
  bytes_ = bytes;
  return true;
}

}  // namespace web
