#include "html_app/measure/events.h"

#include <cmath>

#include "core/numbers.h"
#include "platform/platform.h"

namespace kasanemi {

StartClock StartClock::take() {
  StartClock clock;
  clock.mono0 = platform::monotonic_seconds();
  clock.wall0 = system_now();
  return clock;
}

Moment StartClock::now() const {
  const double advanced = platform::monotonic_seconds() - mono0;
  return Moment{wall0.us + static_cast<std::int64_t>(std::llround(advanced * 1e6))};
}

double Measurement::ms_since_origin(std::optional<Moment> moment) const {
  return ms_between(_origin, moment.value_or(current_moment()));
}

void Measurement::log_event(std::string_view name, std::string_view detail,
                            std::optional<Moment> moment) noexcept {
  try {
    if (!logging_on()) return;
    const Moment at = moment.value_or(current_moment());
    EventRecord record{at, ms_since_origin(at), std::string(name), std::string(detail)};
    std::lock_guard lock(_events_lock);
    _events.push_back(std::move(record));
  } catch (...) {
    // Measuring must never break what it measures.
  }
}

std::optional<double> Measurement::milestone(std::string_view name) const {
  std::lock_guard lock(_events_lock);
  for (const auto& e : _events)
    if (e.name == name) return round_to(e.ms, 1);
  return std::nullopt;
}

std::vector<EventRecord> Measurement::snapshot() const {
  std::lock_guard lock(_events_lock);
  return _events;
}

void Measurement::note_api(std::string_view note) {
  std::lock_guard lock(_events_lock);
  if (note.empty() || _api_note.find(note) != std::string::npos) return;
  if (!_api_note.empty()) _api_note += "／";
  _api_note += note;
}

std::string Measurement::api_note() const {
  std::lock_guard lock(_events_lock);
  return _api_note;
}

}  // namespace kasanemi
