/*
 * Collects the launch's events in memory, each with its moment and its distance from the origin.
 * Events chosen by the page are counted and cut to size first, then take the same path as the
 * launcher's own. One mutex guards the list, the counters and the notes; readers get copies, so
 * writing them out does not hold up recording.
 */
#include "html_app/measure/events.h"

#include <cmath>

#include "core/numbers.h"
#include "core/text.h"
#include "platform/platform.h"

namespace kasanemi {

StartClock StartClock::take() {
  StartClock clock;
  clock.mono0 = platform::monotonic_seconds();
  clock.wall0 = system_now();
  return clock;
}

// 1.5 seconds on the monotonic counter add 1,500,000 µs to the wall time read at the start.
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
    // The distance is fixed here, so a later set_origin does not move events already recorded.
    EventRecord record{at, ms_since_origin(at), std::string(name), std::string(detail)};
    std::lock_guard lock(_events_lock);
    _events.push_back(std::move(record));
  } catch (...) {
    // Measuring must never break what it measures.
  }
}

void Measurement::log_page_event(std::string_view name, std::string_view detail,
                                 std::optional<Moment> moment) noexcept {
  try {
    if (!logging_on()) return;
    {
      // Held for the counting alone: log_event takes the same mutex, and locking it twice in one
      // thread would hang.
      std::lock_guard lock(_events_lock);
      // The first of the page's milestones still counts past the bound: the launch's total is
      // read from it.
      auto first_milestone = [&] {
        if (name != "読み込み完了" && name != "画面表示完了") return false;
        for (const auto& e : _events)
          if (e.name == name) return false;
        return true;
      };
      if (_page_events >= PAGE_EVENTS_MAX && !first_milestone()) {
        ++_dropped;
        return;
      }
      ++_page_events;
    }
    // A detail of 2,300 ASCII bytes keeps 2,000 and says that 300 were left out; that remark comes
    // on top of the bound.
    std::string kept_detail = cut_utf8(detail, EVENT_DETAIL_MAX);
    if (kept_detail.size() < detail.size())
      kept_detail += "…（" + std::to_string(detail.size() - kept_detail.size()) + "バイト省略）";
    log_event(cut_utf8(name, EVENT_NAME_MAX), kept_detail, moment);
  } catch (...) {
    // Measuring must never break the page's call; the event list is the log that failed.
  }
}

std::size_t Measurement::dropped_events() const {
  std::lock_guard lock(_events_lock);
  return _dropped;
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
  // The test looks for a substring, so a note contained in a longer one already kept is dropped
  // too.
  if (note.empty() || _api_note.find(note) != std::string::npos) return;
  if (!_api_note.empty()) _api_note += "／";
  _api_note += note;
}

std::string Measurement::api_note() const {
  std::lock_guard lock(_events_lock);
  return _api_note;
}

}  // namespace kasanemi
