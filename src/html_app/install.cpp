/*
 * Creates the shortcuts and tells the user how it went. do_install tries each place in turn and
 * records one outcome for it, so a failure at one does not stop the next. install_report then
 * turns the outcomes into text, and its made_any flag picks both the kind of box and the exit
 * status: one shortcut out of two still exits with 0.
 */
#include "html_app/install.h"

#include "core/paths.h"
#include "core/text.h"
#include "html_app/dialogs.h"
#include "platform/platform.h"
#include "platform/shortcuts.h"

namespace kasanemi {

InstallReport install_report(const LauncherValues& values, const std::vector<PlaceOutcome>& outcomes) {
  // Two lists, because the report names the shortcuts that were made before the failures, whatever
  // the order of the places.
  std::vector<std::string> made, failures;
  for (const PlaceOutcome& o : outcomes) {
    switch (o.result) {
      case PlaceResult::made:
        made.push_back(o.label + "：");
        made.push_back("  " + o.link_path);
        break;
      case PlaceResult::no_folder: failures.push_back(o.label + "：場所が見つかりませんでした"); break;
      case PlaceResult::not_made: failures.push_back(o.label + "：作成できませんでした"); break;
    }
  }
  std::vector<std::string> lines = {values.APP_TITLE + " v" + values.APP_VERSION, ""};
  if (!made.empty()) {
    lines.push_back("ショートカットを作成しました。");
    lines.push_back("");
    lines.insert(lines.end(), made.begin(), made.end());
  } else {
    lines.push_back("ショートカットを作成できませんでした。");
  }
  if (!failures.empty()) {
    lines.push_back("");
    lines.insert(lines.end(), failures.begin(), failures.end());
  }
  // Added even when nothing was made, so a failure report also names the target.
  lines.insert(lines.end(), {"", "リンク先:", "  " + values.EXE_PATH, "", "※ ショートカットは今の場所を指しています。",
                             "\u3000 このフォルダを移動したら、もう一度 --install してください。"});
  InstallReport report;
  report.made_any = !made.empty();
  report.text = join(lines, "\n");
  return report;
}

std::string unpackaged_install_message() {
  return "--install は exe 版で使ってください。\n"
         "\n"
         "いまはパッケージ化されていないスクリプトとして動いているため、\n"
         "ショートカットのリンク先が定まりません。";
}

std::optional<std::string> shell_folder(const std::optional<std::string>& registered,
                                        const std::optional<std::string>& fallback) {
  if (registered && !registered->empty() && is_directory(*registered)) return registered;
  // The fallback is returned unchecked, so the caller still has to test that it exists.
  return fallback;
}

int do_install(const LauncherValues& values) {
  // Unpackaged, the executable is a build product that moves with every build.
  if (!values.PACKAGED) return fail(values, unpackaged_install_message());

  using platform::ShortcutPlace;
  // A new account has no menu folder until something makes it; the desktop is left as it is.
  platform::make_standard_folder(ShortcutPlace::menu);
  // Follows the executable's present name, so a renamed copy gets a shortcut of its own: with a
  // suffix of ".lnk", "tool.exe" would give "tool.lnk".
  const std::string shortcut_name = file_stem(values.EXE_NAME) + platform::shortcut_suffix();
  const struct {
    const char* label;
    ShortcutPlace place;
    std::optional<std::string> folder;
  } places[] = {
      {"デスクトップ", ShortcutPlace::desktop,
       shell_folder(platform::registered_folder(ShortcutPlace::desktop), path_join(platform::home_dir(), "Desktop"))},
      {"スタートメニュー", ShortcutPlace::menu,
       shell_folder(platform::registered_folder(ShortcutPlace::menu), std::nullopt)},
  };

  std::vector<PlaceOutcome> outcomes;
  for (const auto& p : places) {
    // Catches both a place with no folder at all, as the menu has no fallback, and a desktop
    // fallback path that does not exist.
    if (!p.folder || !is_directory(*p.folder)) {
      outcomes.push_back({p.label, PlaceResult::no_folder, {}});
      continue;
    }
    const std::string link = path_join(*p.folder, shortcut_name);
    const bool made = platform::create_shortcut(
        p.place, {link, values.EXE_PATH, values.HERE, values.APP_TITLE, values.APP_TITLE});
    // The link path is filled in only on success, since the report prints it only for shortcuts
    // that were made.
    outcomes.push_back({p.label, made ? PlaceResult::made : PlaceResult::not_made, made ? link : ""});
  }

  const InstallReport report = install_report(values, outcomes);
  dialog(values, report.made_any ? platform::MessageKind::information : platform::MessageKind::error, report.text);
  return report.made_any ? 0 : 1;
}

}  // namespace kasanemi
