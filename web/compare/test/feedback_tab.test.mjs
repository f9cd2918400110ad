import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bridgeOf } from '../src/bridge.js';
import { feedbackTab } from '../src/feedback_tab.js';
import { fakeBridge } from '../testkit/kit.mjs';
import { fakeDocument, FakeSelect } from '../testkit/fake_page.mjs';

const IDS = ['feedback-form', 'feedback-unavailable', 'fb-kind', 'fb-feature', 'fb-title', 'fb-body', 'fb-mail', 'fb-teams',
  'fb-images', 'fb-image-note', 'fb-result', 'fb-reveal-copy', 'fb-config-state', 'fb-capture-window', 'fb-capture-screen',
  'fb-pick', 'fb-config', 'fb-send', 'fb-mail-note', 'fb-teams-note', 'fb-env'];

const INFO = {
  kinds: ['不具合', '要望'],
  templates: { 不具合: '【起きたこと】\n', 要望: '【ほしいもの】\n' },
  config_state: '読み込みました: /home/u/feedback.ini',
  mail_ready: true, send_mail: true, mail_to: 'desk@example.com', mail_method_label: 'SMTP で送る',
  teams_ready: false, send_teams: false,
  env: [{ name: '設定', value: '/home/u/kasanemi.ini' }, { name: 'OS', value: 'Debian <13>' }],
};

// The tab on a page of its own, with a desk that answers as given.
function tabWith(methods) {
  const doc = fakeDocument(IDS, { 'fb-kind': FakeSelect });
  const desk = fakeBridge(methods);
  const tab = feedbackTab({ document: doc }, bridgeOf(desk.window));
  const el = (id) => doc.getElementById(id);
  return { tab, el, calls: desk.calls };
}

test('the form shows the desk as fb_info tells it; a missing desk or a failed ask says why instead', async () => {
  const { tab, el } = tabWith({ fb_info: async () => INFO });
  assert.equal(tab.available, true);
  await tab.activate();
  assert.equal(el('feedback-form').hidden, false);
  assert.equal(el('feedback-unavailable').hidden, true);
  assert.deepEqual(el('fb-kind').options, ['不具合', '要望']);
  assert.equal(el('fb-body').value, '【起きたこと】\n');
  assert.equal(el('fb-config-state').hidden, true);
  assert.deepEqual([el('fb-mail').checked, el('fb-mail').disabled, el('fb-mail-note').textContent], [true, false, 'SMTP で送る（desk@example.com）']);
  assert.deepEqual([el('fb-teams').checked, el('fb-teams').disabled], [false, true]);
  assert.equal(el('fb-env').innerHTML,
    '<tr><th>設定（カサネミの設定ファイル。feedback.ini ではありません）</th><td>/home/u/kasanemi.ini</td></tr>' +
    '<tr><th>OS</th><td>Debian &lt;13&gt;</td></tr>');

  const cases = [
    [async () => ({ error: 'feedback.ini: <壊れています>' }), 'feedback.ini: &lt;壊れています&gt;'],
    [async () => { throw new Error('通じません'); }, '通じません'],
  ];
  for (const [fbInfo, shown] of cases) {
    const missing = tabWith({ fb_info: fbInfo });
    await missing.tab.activate();
    assert.equal(missing.el('feedback-form').hidden, true);
    assert.equal(missing.el('feedback-unavailable').hidden, false);
    assert.equal(missing.el('feedback-unavailable').innerHTML, `<p>問合せの機能を使えません。</p><pre>${shown}</pre>`);
  }
  assert.equal(tabWith({}).tab.available, false);
});

test('a settings file that did not load is named; another kind swaps an untouched template only', async () => {
  const { tab, el } = tabWith({ fb_info: async () => ({ ...INFO, config_state: '3 行目: 値がありません' }) });
  await tab.activate();
  assert.equal(el('fb-config-state').hidden, false);
  assert.equal(el('fb-config-state').textContent, '設定ファイル feedback.ini: 3 行目: 値がありません');
  el('fb-kind').value = '要望';
  await el('fb-kind').fire('change');
  assert.equal(el('fb-body').value, '【ほしいもの】\n');
  el('fb-body').value = '自分の言葉';
  el('fb-kind').value = '不具合';
  await el('fb-kind').fire('change');
  assert.equal(el('fb-body').value, '自分の言葉');
  // Asked again, the desk's state does not undo what the user wrote or chose.
  await tab.activate();
  assert.deepEqual([el('fb-kind').value, el('fb-body').value, el('fb-kind').options.length], ['不具合', '自分の言葉', 2]);
});

test('pictures are captured, picked and taken off; what is left goes with the report', async () => {
  const shot = { ok: true, name: 'window.png', mime: 'image/png', data: 'data:image/png;base64,AAAA', message: '取り込みました' };
  const { tab, el, calls } = tabWith({
    fb_info: async () => INFO,
    fb_capture: async (mode) => (mode === 'window' ? shot : { ok: false, message: '画面全体は取り込めません' }),
    fb_pick_images: async () => ({ ok: true, images: [{ name: 'a.png', mime: 'image/png', data: 'data:image/png;base64,BB' }], message: '' }),
    fb_send: async () => ({ ok: true, message: '送りました', folder: '/r/1' }),
    reveal: async () => ({ ok: true }),
  });
  await tab.activate();
  await el('fb-capture-window').click();
  assert.equal(el('fb-image-note').textContent, '取り込みました');
  await el('fb-capture-screen').click();
  assert.equal(el('fb-image-note').textContent, '画面全体は取り込めません');
  await el('fb-pick').click();
  assert.equal((el('fb-images').innerHTML.match(/<li>/g) ?? []).length, 2);
  await el('fb-images').fire('click', { target: { dataset: { remove: '0' } } });
  assert.match(el('fb-images').innerHTML, /^<li><img src="data:image\/png;base64,BB" alt=""><span>a\.png<\/span><button type="button" data-remove="0">外す<\/button><\/li>$/);

  el('fb-title').value = '保存できない';
  el('fb-body').value = '本文';
  const submit = await el('feedback-form').fire('submit');
  assert.equal(submit.defaultPrevented, true);
  const [, payload] = calls.find(([name]) => name === 'fb_send');
  assert.deepEqual(payload, {
    targets: { mail: true, teams: false }, kind: '不具合', title: '保存できない', feature: '', body: '本文',
    images: [{ name: 'a.png', mime: 'image/png', data: 'data:image/png;base64,BB' }],
  });
  // Sent: the form is ready for the next report, and the copy's folder can be opened.
  assert.deepEqual([el('fb-result').className, el('fb-result').textContent], ['result ok', '送りました']);
  assert.deepEqual([el('fb-images').innerHTML, el('fb-title').value, el('fb-body').value], ['', '', '【起きたこと】\n']);
  assert.equal(el('fb-send').disabled, false);
  assert.equal(el('fb-reveal-copy').hidden, false);
  await el('fb-reveal-copy').onclick();
  assert.deepEqual(calls.at(-1), ['reveal', '/r/1']);
});

test('a report that was not sent keeps everything the user wrote', async () => {
  const cases = [
    [async () => ({ ok: false, message: '標題を入れてください' }), '標題を入れてください'],
    [async () => { throw new Error('切れました'); }, '問合せの機能を呼べませんでした（切れました）'],
  ];
  for (const [fbSend, shown] of cases) {
    const { tab, el } = tabWith({ fb_info: async () => INFO, fb_send: fbSend });
    await tab.activate();
    el('fb-title').value = '題';
    el('fb-body').value = '書いたこと';
    await el('feedback-form').fire('submit');
    assert.deepEqual([el('fb-result').className, el('fb-result').textContent], ['result ng', shown]);
    assert.deepEqual([el('fb-title').value, el('fb-body').value, el('fb-reveal-copy').hidden], ['題', '書いたこと', true]);
  }
});
