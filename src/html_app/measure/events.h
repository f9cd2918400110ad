#pragma once
// The launch's clock and its in-memory event list. Recording never fails and does no I/O,
// so that measuring does not lengthen the start it measures; the log writer reads a
// snapshot later.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.h"

namespace kasanemi {

struct EventRecord {
  Moment moment;
  double ms = 0;  // from the origin; negative when the moment lies before it
  std::string name;
  std::string detail;
};

// Wall clock read once at start, advanced by the monotonic counter afterwards, so that a
// clock adjustment during the run does not move the launcher's own timestamps.
struct StartClock {
  Moment wall0;
  double mono0 = 0;
  static StartClock take();
  Moment now() const;
};

// What the page (and the work it starts) may add to one launch's list: a page that logs
// without end costs a count in the remarks, not the machine's memory or a huge log.
inline constexpr std::size_t PAGE_EVENTS_MAX = 5000;
inline constexpr std::size_t EVENT_NAME_MAX = 200;     // bytes
inline constexpr std::size_t EVENT_DETAIL_MAX = 2000;  // bytes

class Measurement {
 public:
  explicit Measurement(StartClock clock) : _clock(clock), _origin(clock.wall0) {}

  // The one switch every writer checks; the launcher supplies it.
  void set_switch(std::function<bool()> on) { _switch = std::move(on); }
  bool logging_on() const { return !_switch || _switch(); }

  Moment current_moment() const { return _clock.now(); }
  const StartClock& clock() const { return _clock; }
  void set_origin(Moment origin, std::string kind) {
    _origin = origin;
    _origin_kind = std::move(kind);
  }
  Moment origin() const { return _origin; }
  const std::string& origin_kind() const { return _origin_kind; }
  double ms_since_origin(std::optional<Moment> moment = std::nullopt) const;

  void log_event(std::string_view name, std::string_view detail = {},
                 std::optional<Moment> moment = std::nullopt) noexcept;
  // The same for events whose name or detail the page chose: both cut to their bounds, and
  // past PAGE_EVENTS_MAX of them the event is only counted (but for the first "読み込み完了"
  // and "画面表示完了", which the launch's total is read from).
  void log_page_event(std::string_view name, std::string_view detail = {},
                      std::optional<Moment> moment = std::nullopt) noexcept;
  // How many page events were not kept.
  std::size_t dropped_events() const;
  // ms of the first event of that name, rounded to one decimal.
  std::optional<double> milestone(std::string_view name) const;
  std::vector<EventRecord> snapshot() const;

  // Short notes about facts the system would not give, each kept once, joined by "／".
  void note_api(std::string_view note);
  std::string api_note() const;

 private:
  StartClock _clock;
  Moment _origin;
  std::string _origin_kind;
  std::function<bool()> _switch;
  mutable std::mutex _events_lock;
  std::vector<EventRecord> _events;
  std::size_t _page_events = 0;
  std::size_t _dropped = 0;
  std::string _api_note;
};

}  // namespace kasanemi
