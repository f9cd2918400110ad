// Loader of a build without the feedback desk.
#include "components/components.h"

namespace kasanemi {

FeedbackLoad load_feedback_component() {
  return {nullptr, "ImportError: この実行ファイルには feedback が入っていません"};
}

}  // namespace kasanemi
