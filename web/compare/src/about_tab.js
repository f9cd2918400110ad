// The about tab: what the launcher reports about itself, a copy button, and the folders the
// user may want to open.
import { copyText } from './clipboard.js';
import { escapeHtml } from './html_text.js';
import { SHORTCUTS } from './shortcuts.js';

export const BROWSER_ABOUT = [
  'カサネミ 比較画面',
  '',
  '2 つのファイル（テキスト・CSV・Markdown・PDF）を行ごとに比べます。',
  'このページはブラウザで開かれています。アプリの情報・よくある質問・問合せ・',
  'スキャンした PDF の文字認識は、カサネミから開いたときに使えます。',
].join('\n');

// The folder part of a path written with / or \.
export const folderOf = (path) => path.replace(/[\\/][^\\/]*$/, '');

// The download folder is shown as "（ダウンロードフォルダ）" when the settings name none.
const isFolder = (text) => typeof text === 'string' && text !== '' && !text.startsWith('（');

export function aboutTab(win, elements, bridge) {
  const { text, copy, note, revealLog, revealDownloads, revealReports, shortcuts } = elements;
  let aboutText = BROWSER_ABOUT;
  const say = (message) => {
    note.textContent = message;
  };
  const offerReveal = (button, path) => {
    if (!bridge.has('reveal') || !path) return;
    button.hidden = false;
    button.onclick = async () => {
      const answer = await bridge.call('reveal', path).catch((error) => ({ ok: false, message: error.message }));
      say(answer?.ok ? '' : answer?.message ?? '開けませんでした');
    };
  };
  copy.addEventListener('click', async () => {
    say((await copyText(aboutText, bridge, win.navigator?.clipboard)) ? 'コピーしました' : 'コピーできませんでした');
  });
  shortcuts.innerHTML = SHORTCUTS.filter((s) => s.label)
    .map((s) => `<tr><td>${escapeHtml(s.text)}</td><td>${escapeHtml(s.label)}</td></tr>`)
    .join('');
  text.textContent = aboutText;

  let loaded = false;
  return {
    available: true,
    async activate() {
      if (loaded || !bridge.has('about')) return;
      loaded = true;
      try {
        const about = await bridge.call('about');
        if (about?.error) {
          aboutText = `アプリの情報を取れませんでした。\n${about.error}`;
        } else {
          aboutText = about.text;
          offerReveal(revealLog, about.log_path ? folderOf(about.log_path) : '');
          if (isFolder(about.save_dir)) offerReveal(revealDownloads, about.save_dir);
        }
      } catch (error) {
        aboutText = `アプリの情報を取れませんでした。\n${error.message}`;
      }
      text.textContent = aboutText;
      if (bridge.has('fb_info')) {
        const info = await bridge.call('fb_info').catch(() => null);
        if (info && !info.error && info.save_dir) offerReveal(revealReports, info.save_dir);
      }
    },
  };
}
