import assert from 'node:assert/strict';
import { test } from 'node:test';
import { aboutTab, BROWSER_ABOUT } from '../src/about_tab.js';
import { bridgeOf } from '../src/bridge.js';
import { faqTab } from '../src/faq_tab.js';
import { helpScreen } from '../src/help_screen.js';
import { fakeBridge } from '../testkit/kit.mjs';
import { FakeElement } from '../testkit/fake_page.mjs';

// The help screen with a button and a panel for each tab, and tabs that record their activation.
function helpWith(available) {
  const names = ['guide', 'about', 'faq', 'feedback'];
  const buttons = names.map((name) => new FakeElement(`tab-${name}`, { dataset: { tab: name } }));
  const panels = names.map((name) => new FakeElement(`panel-${name}`, { dataset: { panel: name } }));
  const overlay = new FakeElement('help-screen', {
    hidden: true,
    querySelectorAll: (selector) => (selector === '[data-tab]' ? buttons : panels),
  });
  const closeButton = new FakeElement('help-close');
  const activated = [];
  const tabs = Object.fromEntries(names.map((name) => [name, { available: available.includes(name), activate: () => activated.push(name) }]));
  const help = helpScreen({ overlay, closeButton, tabs });
  const shown = () => panels.filter((p) => !p.hidden).map((p) => p.dataset.panel);
  const active = () => buttons.filter((b) => b.classList.contains('active')).map((b) => b.dataset.tab);
  return { help, overlay, closeButton, buttons, activated, shown, active };
}

test('the help screen shows the tabs whose methods exist and opens on the guide or the tab asked for', async () => {
  const { help, buttons, closeButton, activated, shown, active } = helpWith(['guide', 'about', 'faq']);
  assert.deepEqual(buttons.map((b) => b.hidden), [false, false, false, true]);
  assert.equal(help.isOpen, false);
  help.open();
  assert.deepEqual([help.isOpen, shown(), active(), activated, closeButton.focused], [true, ['guide'], ['guide'], ['guide'], true]);
  await buttons[2].click();
  assert.deepEqual([shown(), active(), activated], [['faq'], ['faq'], ['guide', 'faq']]);
  help.open('about');
  assert.deepEqual([shown(), activated.at(-1)], [['about'], 'about']);
});

test('the help screen closes by its button, Escape or a click beside its box, not by a click inside', async () => {
  const cases = [
    ['close button', ({ closeButton }) => closeButton.click(), false],
    ['Escape', ({ overlay }) => overlay.fire('keydown', { key: 'Escape' }), false],
    ['another key', ({ overlay }) => overlay.fire('keydown', { key: 'Enter' }), true],
    ['beside the box', ({ overlay }) => overlay.fire('click'), false],
    ['inside the box', ({ overlay }) => overlay.fire('click', { target: new FakeElement('about-text') }), true],
  ];
  for (const [name, act, open] of cases) {
    const screen = helpWith(['guide']);
    screen.help.open();
    await act(screen);
    assert.equal(screen.help.isOpen, open, name);
  }
});

// A window whose parser yields an empty page, enough for the tab to put the screen in.
const quietWindow = { document: {}, DOMParser: class { parseFromString() { return { head: { querySelectorAll: () => [] }, body: { childNodes: [] } }; } } };
const faqBody = () => new FakeElement('faq-body', { replaceChildren() { this.filled = true; }, querySelectorAll: () => [] });

test('the FAQ tab fetches the screen once; an answer without it says why, and the next opening asks again', async () => {
  const cases = [
    [async () => ({ ok: false, message: 'faq_ui.html が見つかりません。' }), 'faq_ui.html が見つかりません。'],
    [async () => ({ ok: false }), 'よくある質問の画面を出せませんでした。'],
    [async () => null, 'よくある質問の画面を出せませんでした。'],
    [async () => { throw new Error('切れました'); }, 'よくある質問の画面を出せませんでした: 切れました'],
  ];
  for (const [faqUi, told] of cases) {
    const desk = fakeBridge({ faq_ui: faqUi });
    const body = faqBody();
    const tab = faqTab(quietWindow, body, bridgeOf(desk.window));
    await tab.activate();
    await tab.activate();
    assert.equal(body.textContent, told);
    assert.equal(desk.calls.length, 2);
  }
  const desk = fakeBridge({ faq_ui: async () => ({ ok: true, html: '<p>FAQ</p>' }) });
  const body = faqBody();
  const tab = faqTab(quietWindow, body, bridgeOf(desk.window));
  assert.equal(tab.available, true);
  await tab.activate();
  await tab.activate();
  assert.deepEqual([body.filled, desk.calls], [true, [['faq_ui']]]);
  assert.equal(faqTab(quietWindow, faqBody(), bridgeOf({})).available, false);
});

// The about tab on plain elements, with the window's clipboard given.
function aboutWith(methods, clipboard) {
  const names = ['text', 'copy', 'note', 'revealLog', 'revealDownloads', 'revealReports', 'shortcuts'];
  const el = Object.fromEntries(names.map((name) => [name, new FakeElement(name, { hidden: name.startsWith('reveal') })]));
  const desk = fakeBridge(methods);
  const tab = aboutTab({ navigator: { clipboard } }, el, bridgeOf(desk.window));
  return { tab, el, calls: desk.calls };
}

test('the about tab shows the launcher\'s report once and offers the folders it names', async () => {
  const copied = [];
  const { tab, el, calls } = aboutWith({
    about: async () => ({ text: 'カサネミ 1.0\n…', log_path: '/home/u/.local/share/kasanemi/log/run.log', save_dir: '（ダウンロードフォルダ）' }),
    fb_info: async () => ({ save_dir: '/home/u/reports' }),
    reveal: async (path) => (path === '/home/u/reports' ? { ok: false, message: '開けませんでした: 見つかりません' } : { ok: true }),
  }, { writeText: async (text) => copied.push(text) });
  assert.equal(el.text.textContent, BROWSER_ABOUT);
  assert.match(el.shortcuts.innerHTML, /<tr><td>Ctrl\+O<\/td><td>左のファイルを開く<\/td><\/tr>/u);
  await tab.activate();
  await tab.activate();
  assert.equal(calls.filter(([name]) => name === 'about').length, 1);
  assert.equal(el.text.textContent, 'カサネミ 1.0\n…');
  assert.deepEqual([el.revealLog.hidden, el.revealDownloads.hidden, el.revealReports.hidden], [false, true, false]);
  await el.revealLog.onclick();
  assert.deepEqual([calls.at(-1), el.note.textContent], [['reveal', '/home/u/.local/share/kasanemi/log'], '']);
  await el.revealReports.onclick();
  assert.equal(el.note.textContent, '開けませんでした: 見つかりません');
  await el.copy.click();
  assert.deepEqual([copied, el.note.textContent], [['カサネミ 1.0\n…'], 'コピーしました']);
});

test('the about tab says when the report could not be had, and what a copy that failed means', async () => {
  const cases = [
    [async () => ({ error: 'IOError: 読めません' }), 'アプリの情報を取れませんでした。\nIOError: 読めません'],
    [async () => { throw new Error('切れました'); }, 'アプリの情報を取れませんでした。\n切れました'],
  ];
  for (const [about, shown] of cases) {
    const { tab, el } = aboutWith({ about }, { writeText: async () => { throw new Error('拒否'); } });
    await tab.activate();
    assert.equal(el.text.textContent, shown);
    assert.equal(el.revealLog.hidden, true);
    await el.copy.click();
    assert.equal(el.note.textContent, 'コピーできませんでした');
  }
});
