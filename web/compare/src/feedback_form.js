// The feedback form's decisions, apart from the screen.

// Changing the kind replaces the body with the new template unless the user has written
// something of their own.
export function bodyForKind(body, oldTemplate, newTemplate) {
  return body.trim() === '' || body === oldTemplate ? newTemplate : body;
}

// Check box state and the note beside it, from fb_info.
export function destinations(info) {
  return {
    mail: {
      enabled: Boolean(info.mail_ready),
      checked: Boolean(info.send_mail),
      note: info.mail_ready ? `${info.mail_method_label}（${info.mail_to}）` : info.mail_reason || '使えません',
    },
    teams: {
      enabled: Boolean(info.teams_ready),
      checked: Boolean(info.send_teams),
      note: info.teams_ready ? `（${info.teams_host || '設定の宛先'}）` : 'Teams の宛先（teams_url）が設定されていません',
    },
  };
}

export function feedbackPayload({ kind, title, feature, body, mail, teams, images }) {
  return {
    targets: { mail, teams },
    kind,
    title,
    feature,
    body,
    images: images.map(({ name, mime, data }) => ({ name, mime, data })),
  };
}

// What the form shows after fb_send.
export function sendOutcome(result) {
  const ok = result?.ok === true;
  const text = result?.message || (ok ? '送りました。' : '送れませんでした。');
  return { ok, text, folder: result?.folder || '' };
}
