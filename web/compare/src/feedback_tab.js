// The feedback tab: a report form on the launcher's feedback desk (fb_info, fb_capture,
// fb_pick_images, fb_send). When the desk is missing the tab says why instead.
import { bodyForKind, destinations, feedbackPayload, sendOutcome } from './feedback_form.js';
import { escapeHtml } from './html_text.js';

// A call that failed on the way (not an answer of the desk) still reads as a record.
const failedCall = (error) => ({ ok: false, message: `問合せの機能を呼べませんでした（${error.message}）` });

// The environment list names the launcher's own settings file "設定"; say so, since the
// desk's file is another one.
const envName = (name) => (name === '設定' ? '設定（カサネミの設定ファイル。feedback.ini ではありません）' : name);

// The pictures that go with a report: captured from the window or the screen, or picked from
// files; each can be taken off again. The note under them tells how the last ask went.
function attachments(byId, bridge) {
  const list = byId('fb-images');
  const note = byId('fb-image-note');
  let images = [];
  const show = () => {
    list.innerHTML = images.map((image, i) =>
      `<li><img src="${escapeHtml(image.data)}" alt=""><span>${escapeHtml(image.name)}</span>` +
      `<button type="button" data-remove="${i}">外す</button></li>`).join('');
  };
  list.addEventListener('click', (event) => {
    const index = event.target.dataset?.remove;
    if (index === undefined) return;
    images.splice(Number(index), 1);
    show();
  });

  const capture = async (mode) => {
    note.textContent = '取り込んでいます…';
    const shot = await bridge.call('fb_capture', mode).catch(failedCall);
    if (shot?.ok) {
      images.push({ name: shot.name, mime: shot.mime, data: shot.data });
      show();
    }
    note.textContent = shot?.message ?? '';
  };
  byId('fb-capture-window').addEventListener('click', () => capture('window'));
  byId('fb-capture-screen').addEventListener('click', () => capture('screen'));
  byId('fb-pick').addEventListener('click', async () => {
    const picked = await bridge.call('fb_pick_images').catch(failedCall);
    if (picked?.ok) {
      images.push(...(picked.images ?? []));
      show();
    }
    note.textContent = picked?.message ?? '';
  });

  return {
    get images() {
      return images;
    },
    clear() {
      images = [];
      show();
    },
    say(text) {
      note.textContent = text;
    },
  };
}

// The body starts as the kind's template; another kind swaps the template while keeping what
// the user wrote (bodyForKind).
function bodyTemplate(field) {
  let current = '';
  return {
    follow(templates) {
      const template = templates?.[field.kind.value] ?? '';
      field.body.value = bodyForKind(field.body.value, current, template);
      current = template;
    },
    reset() {
      field.body.value = current;
    },
  };
}

// The kinds and the template go in once; what the user typed stays when the state is asked
// again.
function showDeskState(byId, field, template, info) {
  if (field.kind.options.length === 0) {
    field.kind.innerHTML = (info.kinds ?? []).map((k) => `<option>${escapeHtml(k)}</option>`).join('');
  }
  template.follow(info.templates);
  const configState = byId('fb-config-state');
  const state = info.config_state ?? '';
  configState.hidden = state === '' || state.startsWith('読み込みました');
  configState.textContent = configState.hidden ? '' : `設定ファイル feedback.ini: ${state}`;
  const targets = destinations(info);
  for (const name of ['mail', 'teams']) {
    field[name].checked = targets[name].checked;
    field[name].disabled = !targets[name].enabled;
    byId(`fb-${name}-note`).textContent = targets[name].note;
  }
  byId('fb-env').innerHTML = (info.env ?? [])
    .map((line) => `<tr><th>${escapeHtml(envName(line.name))}</th><td>${escapeHtml(line.value)}</td></tr>`).join('');
}

export function feedbackTab(win, bridge) {
  const byId = (id) => win.document.getElementById(id);
  const form = byId('feedback-form');
  const unavailable = byId('feedback-unavailable');
  const field = {
    kind: byId('fb-kind'),
    feature: byId('fb-feature'),
    title: byId('fb-title'),
    body: byId('fb-body'),
    mail: byId('fb-mail'),
    teams: byId('fb-teams'),
  };
  const result = byId('fb-result');
  const revealCopy = byId('fb-reveal-copy');
  const pictures = attachments(byId, bridge);
  const template = bodyTemplate(field);
  let info = null;

  byId('fb-config').addEventListener('click', async () => {
    const answer = await bridge.call('fb_reveal_config').catch(failedCall);
    pictures.say(answer?.ok ? '' : answer?.message ?? '');
  });
  field.kind.addEventListener('change', () => template.follow(info?.templates));

  // The desk reads feedback.ini at every ask, so an edited file shows without a restart.
  const refresh = async () => {
    let answer;
    try {
      answer = await bridge.call('fb_info');
    } catch (error) {
      answer = { error: error.message };
    }
    if (answer?.error !== undefined) {
      unavailable.hidden = false;
      unavailable.innerHTML = `<p>問合せの機能を使えません。</p><pre>${escapeHtml(answer.error)}</pre>`;
      form.hidden = true;
      return;
    }
    info = answer;
    unavailable.hidden = true;
    form.hidden = false;
    showDeskState(byId, field, template, info);
  };

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const send = byId('fb-send');
    send.disabled = true;
    result.hidden = false;
    result.className = 'result';
    result.textContent = '送っています…';
    revealCopy.hidden = true;
    const payload = feedbackPayload({
      kind: field.kind.value,
      title: field.title.value,
      feature: field.feature.value,
      body: field.body.value,
      mail: field.mail.checked,
      teams: field.teams.checked,
      images: pictures.images,
    });
    const answer = await bridge.call('fb_send', payload).catch(failedCall);
    const outcome = sendOutcome(answer);
    result.className = `result ${outcome.ok ? 'ok' : 'ng'}`;
    result.textContent = outcome.text;
    if (outcome.folder && bridge.has('reveal')) {
      revealCopy.hidden = false;
      revealCopy.onclick = () => bridge.call('reveal', outcome.folder);
    }
    if (outcome.ok) {
      pictures.clear();
      field.title.value = '';
      template.reset();
    }
    send.disabled = false;
    await refresh();
  });

  return {
    available: bridge.has('fb_info'),
    async activate() {
      await refresh();
    },
  };
}
