#include "html_app/measure/events.h"

#include <cmath>

#include "core/numbers.h"
#include "core/text.h"
#include "platform/platform.h"

namespace kasanemi {

StartClock StartClock::take() {
  StartClock clock;
  clock._MONO0 = platform::monotonic_seconds();
  clock._WALL0 = system_now();
  return clock;
}

Moment StartClock::now() const {
  const double advanced = platform::monotonic_seconds() - _MONO0;
  return Moment{_WALL0.us + static_cast<std::int64_t>(std::llround(advanced * 1e6))};
}

double Measurement::_ms(std::optional<Moment> moment) const {
  return ms_between(ORIGIN, moment.value_or(_now()));
}

void Measurement::log_event(std::string_view name, std::string_view detail,
                            std::optional<Moment> moment) noexcept {
  try {
    if (!logging_on()) return;
    const Moment at = moment.value_or(_now());
    EventRecord record{at, _ms(at), std::string(name), std::string(detail)};
    std::lock_guard lock(_LOG_LOCK);
    _EVENTS.push_back(std::move(record));
  } catch (...) {
    // Measuring must never break what it measures.
  }
}

void Measurement::log_page_event(std::string_view name, std::string_view detail,
                                 std::optional<Moment> moment) noexcept {
  try {
    if (!logging_on()) return;
    {
      std::lock_guard lock(_LOG_LOCK);
      // The first of the page's milestones still counts past the bound: the launch's total is
      // read from it.
      auto first_milestone = [&] {
        if (name != "読み込み完了" && name != "画面表示完了") return false;
        for (const auto& e : _EVENTS)
          if (e.name == name) return false;
        return true;
      };
      if (_page_events >= PAGE_EVENTS_MAX && !first_milestone()) {
        ++_dropped;
        return;
      }
      ++_page_events;
    }
    std::string kept_detail = cut_utf8(detail, EVENT_DETAIL_MAX);
    if (kept_detail.size() < detail.size())
      kept_detail += "…（" + std::to_string(detail.size() - kept_detail.size()) + "バイト省略）";
    log_event(cut_utf8(name, EVENT_NAME_MAX), kept_detail, moment);
  } catch (...) {
  }
}

std::size_t Measurement::dropped_events() const {
  std::lock_guard lock(_LOG_LOCK);
  return _dropped;
}

std::optional<double> Measurement::_milestone(std::string_view name) const {
  std::lock_guard lock(_LOG_LOCK);
  for (const auto& e : _EVENTS)
    if (e.name == name) return round_to(e.ms, 1);
  return std::nullopt;
}

std::vector<EventRecord> Measurement::snapshot() const {
  std::lock_guard lock(_LOG_LOCK);
  return _EVENTS;
}

void Measurement::_note_api(std::string_view note) {
  std::lock_guard lock(_LOG_LOCK);
  if (note.empty() || _API_NOTE.find(note) != std::string::npos) return;
  if (!_API_NOTE.empty()) _API_NOTE += "／";
  _API_NOTE += note;
}

std::string Measurement::api_note() const {
  std::lock_guard lock(_LOG_LOCK);
  return _API_NOTE;
}

}  // namespace kasanemi
