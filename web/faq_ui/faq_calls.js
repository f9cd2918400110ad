// The screen's status line and its calls to the launcher. A call that fails on the way is told
// on the status line and answers null; an answer that finds the database damaged offers its
// newest good backup.

export function statusLine(element) {
  return (text, isError = false) => {
    element.textContent = text || '';
    element.classList.toggle('error', !!isError);
  };
}

// screen: { $, state, say, bridge }. The damaged box offers to put the backup back, or to carry
// its entries away first.
export function faqCalls(screen) {
  const { $, state, say, bridge } = screen;
  const damagedBox = $('.faq-damaged');
  const showDamage = (r) => {
    state.backup = r && r.damaged && r.backup ? r.backup : null;
    damagedBox.hidden = !state.backup;
    if (state.backup) $('.faq-restore').textContent = `${r.backup_time} のバックアップに戻す`;
  };
  const call = async (name, ...args) => {
    try {
      const r = await bridge.call(name, ...args);
      if (r && r.damaged) showDamage(r);
      return r;
    } catch (e) {
      say(`FAQ の操作に失敗しました（${name}）: ${(e && e.message) || e}`, true);
      return null;
    }
  };
  return { call, showDamage };
}
