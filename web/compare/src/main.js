// Entry point. Reports "読み込み完了" (when the page had loaded) and "画面表示完了" once the
// first frame after that has been painted.
import { startApp } from './app.js';

const app = startApp(window);

const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

// Both go out after the paint: the launcher learns the page's time origin as the page finishes
// loading, and an event it receives before that is placed at the time it arrives instead.
const reportStart = () => {
  const loadedAt = performance.now();
  afterPaint().then(() => {
    app.timings.loaded(loadedAt);
    app.timings.shown();
  });
};

if (document.readyState === 'complete') reportStart();
else window.addEventListener('load', reportStart, { once: true });
