#pragma once
// How many programs the page may have started for it (the file manager, default programs,
// the browser): a few within a short span, the rest refused, so that a page calling in a
// loop cannot fill the machine with processes. Thread-safe.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kasanemi {

inline constexpr std::size_t PROGRAM_STARTS_MAX = 4;
inline constexpr std::chrono::milliseconds PROGRAM_STARTS_SPAN{2000};
// What a refused start tells the user.
inline constexpr const char* TOO_MANY_STARTS =
    "続けて開きすぎています。少し待ってから、もう一度開いてください。";

class ProgramStarts {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ProgramStarts(std::size_t max = PROGRAM_STARTS_MAX,
                         std::chrono::milliseconds span = PROGRAM_STARTS_SPAN, Clock clock = {});
  // True, and the start counted, when fewer than `max` were counted within the last span.
  bool take();

 private:
  std::size_t _max;
  std::chrono::milliseconds _span;
  Clock _clock;
  std::mutex _lock;
  std::deque<std::chrono::steady_clock::time_point> _recent;
};

// The process's own count, shared by every route that starts a program.
ProgramStarts& program_starts();

}  // namespace kasanemi
