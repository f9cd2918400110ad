#pragma once
// The launcher's side of the optional components: loading them and the texts it shows about
// them when they are missing.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/components.h"

namespace kasanemi {

struct App;

// The feedback desk, or a Failure whose message tells the user what to put where.
std::shared_ptr<FeedbackDesk> import_feedback();
// The same, told where the program lies and which window it rides on (the identity that
// setup gives is left as it was).
std::shared_ptr<FeedbackDesk> import_feedback(App& app);

// One short line on the OCR pipeline's state.
std::string ocr_state();

// Environment lines the launcher adds to a feedback report.
std::vector<std::pair<std::string, std::string>> feedback_extra(const App& app);

}  // namespace kasanemi
