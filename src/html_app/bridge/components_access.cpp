/*
 * Connects the launcher to its optional feedback and OCR components. A missing feedback desk is
 * thrown as a Failure, whereas OCR trouble is returned as a line of text.
 */
#include "html_app/bridge/components_access.h"

#include "html_app/app.h"
#include "html_app/bridge/window_host.h"

namespace kasanemi {

std::shared_ptr<FeedbackDesk> import_feedback() {
  FeedbackLoad load = load_feedback_component();
  if (load.desk) return load.desk;
  throw Failure("ImportError", "問合せの処理（feedback）を読み込めません。\n\n" + load.error +
                                   "\n\nfeedback と feedback.ini を、この実行体と\n同じフォルダに置いてください。");
}

// Runs setup on every call, not just the first. The desk receives a pointer to the window host,
// not a copy.
std::shared_ptr<FeedbackDesk> import_feedback(App& app) {
  auto desk = import_feedback();
  FeedbackSetup where;
  where.here = app.values.HERE;
  where.bundle = app.values.BUNDLE;
  where.host = &window_host(app);
  desk->setup(where);
  return desk;
}

// Catches standard exceptions, so a broken component still yields a displayable line.
std::string ocr_state() {
  try {
    auto ocr = import_pdf_ocr();
    if (!ocr) return "使えません: pdf_ocr がありません";
    return ocr->state();
  } catch (const std::exception& e) {
    return "使えません: " + error_text(e);
  }
}

std::vector<std::pair<std::string, std::string>> feedback_extra(const App& app) {
  const auto& v = app.values;
  return {{"画面HTML", v.HTML_PATH},
          {"実行の形", v.PACKAGED ? "exe（" + v.PACKAGING + "）" : std::string("スクリプト")},
          {"設定", v.CONFIG_STATE}};
}

}  // namespace kasanemi
