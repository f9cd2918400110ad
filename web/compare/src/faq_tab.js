// The FAQ tab: the launcher's FAQ screen (faq_ui), fetched the first time the tab opens.
import { injectHtml } from './inject_html.js';

export function faqTab(win, body, bridge) {
  let shown = false;
  return {
    available: bridge.has('faq_ui'),
    async activate() {
      if (shown) return;
      body.textContent = 'よくある質問を読み込んでいます…';
      try {
        const screen = await bridge.call('faq_ui');
        if (!screen?.ok) {
          body.textContent = screen?.message || 'よくある質問の画面を出せませんでした。';
          return;
        }
        injectHtml(win, body, screen.html);
        shown = true;
      } catch (error) {
        body.textContent = `よくある質問の画面を出せませんでした: ${error.message}`;
      }
    },
  };
}
