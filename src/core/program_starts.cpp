#include "core/program_starts.h"

namespace kasanemi {

ProgramStarts::ProgramStarts(std::size_t max, std::chrono::milliseconds span, Clock clock)
    : _max(max), _span(span), _clock(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {}

bool ProgramStarts::take() {
  const auto now = _clock();
  std::lock_guard lock(_lock);
  while (!_recent.empty() && now - _recent.front() >= _span) _recent.pop_front();
  if (_recent.size() >= _max) return false;
  _recent.push_back(now);
  return true;
}

ProgramStarts& program_starts() {
  // Never destroyed: a late call from a worker after exit began still finds it.
  static auto* starts = new ProgramStarts();
  return *starts;
}

}  // namespace kasanemi
