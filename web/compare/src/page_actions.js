// The screen's commands: each is a button with the same id and may have a shortcut key, which
// the button's tooltip names. Keys do nothing while the help screen is open.
import { actionFor, SHORTCUTS } from './shortcuts.js';

// actions: { id: run }; paused() tells when keys are to be left alone.
export function bindActions(doc, actions, paused) {
  for (const [action, run] of Object.entries(actions)) {
    const button = doc.getElementById(action);
    if (!button) continue;
    const shortcut = SHORTCUTS.find((s) => s.action === action && s.text);
    if (shortcut) button.title = `${shortcut.label}（${shortcut.text}）`;
    button.addEventListener('click', run);
  }
  doc.addEventListener('keydown', (event) => {
    if (paused()) return;
    const action = actionFor(event);
    if (!action) return;
    event.preventDefault();
    actions[action]();
  });
}
