// Keyboard shortcuts, shown in the buttons' tooltips and the help screen.
export const SHORTCUTS = [
  { action: 'open-left', key: 'o', ctrl: true, shift: false, text: 'Ctrl+O', label: '左のファイルを開く' },
  { action: 'open-right', key: 'o', ctrl: true, shift: true, text: 'Ctrl+Shift+O', label: '右のファイルを開く' },
  { action: 'next', key: 'F7', ctrl: false, shift: false, text: 'F7 / Alt+↓', label: '次の差分' },
  { action: 'previous', key: 'F7', ctrl: false, shift: true, text: 'Shift+F7 / Alt+↑', label: '前の差分' },
  { action: 'next', key: 'ArrowDown', alt: true, text: '', label: '' },
  { action: 'previous', key: 'ArrowUp', alt: true, text: '', label: '' },
  { action: 'save-html', key: 's', ctrl: true, shift: false, text: 'Ctrl+S', label: 'HTML の報告として保存' },
  { action: 'save-tsv', key: 's', ctrl: true, shift: true, text: 'Ctrl+Shift+S', label: '差分を TSV で保存' },
  { action: 'find', key: 'f', ctrl: true, shift: false, text: 'Ctrl+F', label: '検索' },
  { action: 'find-next', key: 'F3', ctrl: false, shift: false, text: 'F3', label: '次を検索' },
  { action: 'find-previous', key: 'F3', ctrl: false, shift: true, text: 'Shift+F3', label: '前を検索' },
  { action: 'print', key: 'p', ctrl: true, shift: false, text: 'Ctrl+P', label: '印刷' },
  { action: 'help', key: 'F1', ctrl: false, shift: false, text: 'F1', label: 'ヘルプ' },
];

// The action for a keydown event, or null.
export function actionFor(event) {
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const ctrl = event.ctrlKey || event.metaKey;
  const found = SHORTCUTS.find((s) => s.key === key &&
    (s.ctrl === undefined || s.ctrl === ctrl) &&
    (s.shift === undefined || s.shift === event.shiftKey) &&
    Boolean(s.alt) === event.altKey);
  return found ? found.action : null;
}
