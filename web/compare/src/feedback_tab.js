// The feedback tab: a report form on the launcher's feedback desk (fb_info, fb_capture,
// fb_pick_images, fb_send). When the desk is missing the tab says why instead.
import { bodyForKind, destinations, feedbackPayload, sendOutcome } from './feedback_form.js';
import { escapeHtml } from './html_text.js';

const byId = (id) => document.getElementById(id);

// A call that failed on the way (not an answer of the desk) still reads as a record.
const failedCall = (error) => ({ ok: false, message: `問合せの機能を呼べませんでした（${error.message}）` });

// The environment list names the launcher's own settings file "設定"; say so, since the
// desk's file is another one.
const envName = (name) => (name === '設定' ? '設定（カサネミの設定ファイル。feedback.ini ではありません）' : name);

export function feedbackTab(bridge) {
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
  const imageList = byId('fb-images');
  const imageNote = byId('fb-image-note');
  const result = byId('fb-result');
  const revealCopy = byId('fb-reveal-copy');
  const configState = byId('fb-config-state');
  let info = null;
  let images = [];
  let currentTemplate = '';

  const showImages = () => {
    imageList.innerHTML = images.map((image, i) =>
      `<li><img src="${escapeHtml(image.data)}" alt=""><span>${escapeHtml(image.name)}</span>` +
      `<button type="button" data-remove="${i}">外す</button></li>`).join('');
  };
  imageList.addEventListener('click', (event) => {
    const index = event.target.dataset?.remove;
    if (index === undefined) return;
    images.splice(Number(index), 1);
    showImages();
  });

  const capture = async (mode) => {
    imageNote.textContent = '取り込んでいます…';
    const shot = await bridge.call('fb_capture', mode).catch(failedCall);
    if (shot?.ok) {
      images.push({ name: shot.name, mime: shot.mime, data: shot.data });
      showImages();
    }
    imageNote.textContent = shot?.message ?? '';
  };
  byId('fb-capture-window').addEventListener('click', () => capture('window'));
  byId('fb-capture-screen').addEventListener('click', () => capture('screen'));
  byId('fb-pick').addEventListener('click', async () => {
    const picked = await bridge.call('fb_pick_images').catch(failedCall);
    if (picked?.ok) {
      images.push(...(picked.images ?? []));
      showImages();
    }
    imageNote.textContent = picked?.message ?? '';
  });
  byId('fb-config').addEventListener('click', async () => {
    const answer = await bridge.call('fb_reveal_config').catch(failedCall);
    imageNote.textContent = answer?.ok ? '' : answer?.message ?? '';
  });

  field.kind.addEventListener('change', () => {
    const template = info?.templates?.[field.kind.value] ?? '';
    field.body.value = bodyForKind(field.body.value, currentTemplate, template);
    currentTemplate = template;
  });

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
      images,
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
      images = [];
      showImages();
      field.title.value = '';
      field.body.value = currentTemplate;
    }
    send.disabled = false;
    await refresh();
  });

  // The kinds and the template go in once; what the user typed stays when the state is
  // asked again.
  const fill = () => {
    if (field.kind.options.length === 0) {
      field.kind.innerHTML = (info.kinds ?? []).map((k) => `<option>${escapeHtml(k)}</option>`).join('');
    }
    const template = info.templates?.[field.kind.value] ?? '';
    field.body.value = bodyForKind(field.body.value, currentTemplate, template);
    currentTemplate = template;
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
  };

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
    fill();
  };

  return {
    available: bridge.has('fb_info'),
    async activate() {
      await refresh();
    },
  };
}
