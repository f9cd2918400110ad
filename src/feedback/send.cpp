/*
 * Carries one report from the page's payload to a single result object. send_report settles the
 * destinations and refuses early when a needed text is empty, before anything is stored or sent.
 * After that the report is stored, mail goes out with the stored files, and Teams is told what the
 * mail carried. Each step adds lines that are finally joined into the message.
 */
#include "feedback/send.h"

#include "core/text.h"
#include "feedback/compose.h"
#include "feedback/desk.h"
#include "feedback/mail.h"
#include "feedback/store.h"
#include "feedback/teams.h"

namespace kasanemi::feedback {
namespace {

Json stopped(const std::string& message) { return {{"ok", false}, {"message", message}}; }

// An entry in the payload wins over the setting, even when it says no. A setting that as_bool
// can't read counts as yes.
bool chosen(const Json& targets, const char* key, const std::string& setting_text) {
  if (targets.is_object() && targets.contains(key)) return truthy(targets[key]);
  return as_bool(setting_text, true);
}

}  // namespace

// Null is false. Text is judged by length alone, so "0" and "false" are true.
bool truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return false;
}

Json send_report(Desk& desk, const Json& given) {
  // Images travel in the payload as text of up to 20 MiB: it is read where it lies.
  static const Json no_payload = Json::object();
  // Both branches are const lvalues, so this binds without a copy; a temporary empty object here
  // would make the expression copy the payload.
  const Json& payload = given.is_object() ? given : no_payload;
  const auto cfg = desk.reload_config();
  const Json targets = payload.contains("targets") ? payload["targets"] : Json::object();
  const bool want_mail = chosen(targets, "mail", setting(*cfg, "send_mail"));
  const bool want_teams = chosen(targets, "teams", setting(*cfg, "send_teams"));
  if (!want_mail && !want_teams) return stopped("送り先が選ばれていません");
  const Fields fields = report_fields(desk, payload);
  if (fields.title.empty()) return stopped("標題を入れてください");
  if (trim(text_of(payload, "body")).empty()) return stopped("本文を入れてください");

  const std::string subject = subject_from(setting(*cfg, "mail_subject"), fields);
  const std::vector<EnvLine> env = env_lines(desk);
  const std::string save_dir = report_save_dir(*cfg, desk.app_name());
  // The body needs the image listing, so it is built in a callback that store_report supplies with
  // it.
  const Stored stored = store_report(save_dir, fields.kind, payload, subject, [&](const ImageListing& images) {
    return body_from(fields, payload, env, images);
  });

  Json result = Json::object();
  result["ok"] = false;
  result["subject"] = subject;
  result["folder"] = stored.folder;
  result["images"] = stored.files.size();
  result["notes"] = stored.notes;
  std::vector<std::string> lines;
  bool any_ok = false;
  bool any_failed = false;
  // Starts with the number of stored images and nothing mailed. The mail step fills in the rest,
  // so it has to run before Teams.
  ImagesForTeams images{stored.files.size(), 0, 0, false};
  if (want_mail) {
    const Leg mail = send_mail(*cfg, subject, stored.body, stored.files, stored.folder, save_dir);
    result["mail"] = {{"ok", mail.ok}, {"message", mail.message}};
    if (!mail.warning.empty()) result["mail"]["warning"] = mail.warning;
    lines.push_back(mail.message);
    (mail.ok ? any_ok : any_failed) = true;
    if (mail.ok) {
      (mail.sent ? images.in_sent_mail : images.in_draft) = mail.attached;
      images.mail_sent = true;
    }
  }
  if (want_teams) {
    const Leg teams = send_teams(desk, *cfg, payload, subject, images);
    result["teams"] = {{"ok", teams.ok}, {"message", teams.message}};
    lines.push_back(teams.message);
    (teams.ok ? any_ok : any_failed) = true;
  }
  // One success and one failure give false, though the per-destination entries still show which
  // one worked.
  result["ok"] = any_ok && !any_failed;
  // Old copies go only after delivery has read this one's files.
  if (!stored.folder.empty()) prune(save_dir, KEEP_FOLDERS, stored.folder);
  if (!stored.folder.empty()) lines.push_back("控え: " + stored.folder);
  lines.insert(lines.end(), stored.notes.begin(), stored.notes.end());
  std::string message;
  for (const auto& line : lines) {
    // Empty lines are dropped, so the message has no blank rows.
    if (line.empty()) continue;
    if (!message.empty()) message += '\n';
    message += line;
  }
  result["message"] = message;
  return result;
}

}  // namespace kasanemi::feedback
