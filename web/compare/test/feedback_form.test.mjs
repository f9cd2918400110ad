import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bodyForKind, destinations, feedbackPayload, sendOutcome } from '../src/feedback_form.js';

test('destinations follow fb_info: presets, readiness and the reason shown', () => {
  const ready = { mail_ready: true, send_mail: true, mail_to: 'desk@example.com', mail_method_label: '下書きを開く', mail_reason: '', teams_ready: true, send_teams: false, teams_host: 'example.webhook.office.com' };
  const cases = [
    { info: ready, mail: { enabled: true, checked: true, note: '下書きを開く（desk@example.com）' }, teams: { enabled: true, checked: false, note: '（example.webhook.office.com）' } },
    {
      info: { ...ready, mail_ready: false, send_mail: false, mail_reason: 'SMTP サーバ（smtp_server）が未設定です', teams_ready: false, teams_host: '' },
      mail: { enabled: false, checked: false, note: 'SMTP サーバ（smtp_server）が未設定です' },
      teams: { enabled: false, checked: false, note: 'Teams の宛先（teams_url）が設定されていません' },
    },
  ];
  for (const c of cases) assert.deepEqual(destinations(c.info), { mail: c.mail, teams: c.teams });
});

test('changing the kind swaps the template unless the user wrote something', () => {
  const cases = [
    ['', 'old', 'new', 'new'],
    ['  \n', 'old', 'new', 'new'],
    ['old', 'old', 'new', 'new'],
    ['old and mine', 'old', 'new', 'old and mine'],
  ];
  for (const [body, oldTemplate, newTemplate, expected] of cases) assert.equal(bodyForKind(body, oldTemplate, newTemplate), expected);
});

test('the payload carries the form and only the image fields the desk reads', () => {
  const payload = feedbackPayload({
    kind: '不具合', title: '保存できない', feature: '比較画面', body: '本文', mail: true, teams: false,
    images: [{ name: '画面.png', mime: 'image/png', data: 'data:image/png;base64,AAAA', width: 10, height: 5 }],
  });
  assert.equal(JSON.stringify(payload), JSON.stringify({
    targets: { mail: true, teams: false }, kind: '不具合', title: '保存できない', feature: '比較画面', body: '本文',
    images: [{ name: '画面.png', mime: 'image/png', data: 'data:image/png;base64,AAAA' }],
  }));
});

test('the send result is shown with its combined message', () => {
  const cases = [
    [{ ok: true, message: 'メールの下書きを開きました\n控え: /tmp/r', folder: '/tmp/r' }, { ok: true, text: 'メールの下書きを開きました\n控え: /tmp/r', folder: '/tmp/r' }],
    [{ ok: false, message: '標題を入れてください' }, { ok: false, text: '標題を入れてください', folder: '' }],
    [undefined, { ok: false, text: '送れませんでした。', folder: '' }],
  ];
  for (const [result, shown] of cases) assert.deepEqual(sendOutcome(result), shown);
});
