// The FAQ screen's own modules (web/faq_ui), where they can run without a browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import markdownit from 'markdown-it';
import { answerMarkdown, isRemote, keptClass, sizeOfTitle, withSizes } from '../../faq_ui/answer_markup.js';
import { movePlace } from '../../faq_ui/entry_list.js';
import { faqCalls, statusLine } from '../../faq_ui/faq_calls.js';
import { bridgeOf } from '../src/bridge.js';
import { fakeBridge } from '../testkit/kit.mjs';
import { FakeElement } from '../testkit/fake_page.mjs';

test('a picture size after the reference goes into the title, but not inside code', () => {
  const cases = [
    ['![図](a.png =300x200)', '![図](a.png "=300x200")'],
    ['![図](a.png =300x)', '![図](a.png "=300x")'],
    ['![図](a.png =x50)', '![図](a.png "=x50")'],
    ['前 `![図](a.png =3x2)` 後 ![b](b.png =4x5)', '前 `![図](a.png =3x2)` 後 ![b](b.png "=4x5")'],
    ['```\n![図](a.png =3x2)\n```\n![図](a.png =3x2)', '```\n![図](a.png =3x2)\n```\n![図](a.png "=3x2")'],
    ['![図](a.png)', '![図](a.png)'],
  ];
  for (const [text, expected] of cases) assert.equal(withSizes(text), expected, text);
  assert.deepEqual(['=300x200', '=x50', '=3x', '図の説明', '', null].map(sizeOfTitle),
    [['300', '200'], ['', '50'], ['3', ''], null, null, null]);
});

test('the rendered Markdown links nothing that runs and keeps references as written', () => {
  const md = answerMarkdown(markdownit);
  const cases = [
    ['[a](javascript:alert(1))', false],
    ['[a]( VBScript:x)', false],
    ['[a](data:text/html,x)', false],
    ['[a](https://example.com/%E3%81%82?x=1&y=2)', true],
    ['[a](../画像/図.png)', true],
  ];
  for (const [text, linked] of cases) assert.equal(/<a href=/.test(md.render(text)), linked, text);
  assert.match(md.render('[a](../画像/図.png)'), /<a href="\.\.\/画像\/図\.png">/u);
  assert.match(md.render('![図](図.png)'), /<img src="図.png" alt="図">/u);
  assert.match(md.render('![図](data:image/png;base64,AAAA)'), /<img src="data:image\/png;base64,AAAA"/);
  assert.doesNotMatch(md.render('![図](data:text/html;base64,AAAA)'), /<img/);
});

test('pictures from the network or another computer are remote; this computer\'s are not', () => {
  const cases = [
    ['https://example.com/a.png', true],
    ['HTTP://example.com/a.png', true],
    ['data:image/png;base64,AA', true],
    ['//server/share/a.png', true],
    ['\\\\server\\share\\a.png', true],
    ['file://server/share/a.png', true],
    ['file:///C:/画像/a.png', false],
    ['file://localhost/home/a.png', false],
    ['画像/a.png', false],
    ['C:\\画像\\a.png', false],
    ['/home/u/a.png', false],
  ];
  for (const [ref, remote] of cases) assert.equal(isRemote(ref), remote, ref);
});

test('an answer keeps only the language class of a code block', () => {
  const cases = [['language-js', 'language-js'], ['faq-bar language-c++ hidden', ''], ['language-shell x', 'language-shell'], ['', '']];
  for (const [text, kept] of cases) assert.equal(keptClass(text), kept, text);
});

test('a move names the entry it goes after among those shown', () => {
  const shown = [{ id: 7 }, { id: 3 }, { id: 9 }, { id: 4 }];
  const cases = [[-1, 1, 'first'], [-1, 2, { after: 7 }], [-1, 3, { after: 3 }], [1, 0, { after: 3 }], [1, 2, { after: 4 }]];
  for (const [delta, index, place] of cases) assert.deepEqual(movePlace(shown, delta, index), place, `${delta} ${index}`);
});

// The calls with the screen's status line and damaged box as plain elements.
function callsWith(methods) {
  const parts = { '.faq-damaged': new FakeElement('damaged', { hidden: true }), '.faq-restore': new FakeElement('restore') };
  const status = new FakeElement('status');
  const state = { backup: null };
  const desk = fakeBridge(methods);
  const { call } = faqCalls({ $: (selector) => parts[selector], state, say: statusLine(status), bridge: bridgeOf(desk.window) });
  return { call, state, status, parts, calls: desk.calls };
}

test('a call sends its arguments as given; a damaged answer offers the backup; a failure is told', async () => {
  const damaged = { ok: false, damaged: true, backup: '/b/faq-1.db', backup_time: '2026-05-01 09:00', message: '壊れています' };
  const screen = callsWith({
    faq_list: async () => damaged,
    faq_save: async () => { throw new Error('届きません'); },
  });
  assert.deepEqual(await screen.call('faq_list', '検索', ''), damaged);
  assert.deepEqual(screen.calls, [['faq_list', '検索', '']]);
  assert.equal(screen.state.backup, '/b/faq-1.db');
  assert.equal(screen.parts['.faq-damaged'].hidden, false);
  assert.equal(screen.parts['.faq-restore'].textContent, '2026-05-01 09:00 のバックアップに戻す');

  const cases = [
    ['faq_save', 'FAQ の操作に失敗しました（faq_save）: 届きません'],
    ['faq_missing', 'FAQ の操作に失敗しました（faq_missing）: faq_missing は使えません'],
  ];
  for (const [name, told] of cases) {
    assert.equal(await screen.call(name, { question: 'q' }), null);
    assert.equal(screen.status.textContent, told);
    assert.equal(screen.status.classList.contains('error'), true);
  }
});
