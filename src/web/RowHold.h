#pragma once
#include <cstddef>

#include "web/Session.h"

namespace web {

// The bytes of rows that page code keeps for a session (a report's result, say), counted against
// the server's memory budget for rows from when they are held until the hold ends or goes.
class RowHold {
 public:
  explicit RowHold(Session& session) : session_(&session) {}
  ~RowHold();
  RowHold(RowHold&& other) noexcept;
  RowHold& operator=(RowHold&& other) noexcept;
  RowHold(const RowHold&) = delete;
  RowHold& operator=(const RowHold&) = delete;

  // Holds `bytes` in place of what the hold held: true when the budget has room for them,
  // perhaps once sessions at rest have ended (see SessionManager); false, holding what it held,
  // when not.
  bool Set(size_t bytes);
  size_t Bytes() const { return bytes_; }

 private:
  Session* session_;
  size_t bytes_ = 0;
};

}  // namespace web
