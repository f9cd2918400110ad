#include "html_app/install.h"

#include "html_app/dialogs.h"

namespace kasanemi {

int do_install(const LauncherValues& values) {
  return fail(values, "ショートカットの作成はまだ用意されていません。");
}

}  // namespace kasanemi
