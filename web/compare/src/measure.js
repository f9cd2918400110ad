// The page's timings, sent through Bridge.log under the names and keys the launcher's
// measurement files read. Each event carries the page's own clock (performance.now()).

export const round1 = (value) => Math.round(value * 10) / 10;
export const kilobytes = (size) => round1(size / 1024);

export const SIDE_LABEL = { left: '左', right: '右' };

export const readStartDetail = (side, size) => ({ 側: SIDE_LABEL[side], KB: kilobytes(size) });

export const readDoneDetail = ({ side, name, ms, size }) => ({
  側: SIDE_LABEL[side],
  ファイル: name,
  ms: round1(ms),
  KB: kilobytes(size),
});

export const comparedDetail = ({ left, right, counts, diffMs, drawMs, totalMs }) => ({
  左: left.name,
  右: right.name,
  左行: left.lines.length,
  右行: right.lines.length,
  差分計算ms: round1(diffMs),
  描画ms: round1(drawMs),
  合計ms: round1(totalMs),
  差分: counts.places,
  変更: counts.changed,
  削除: counts.deleted,
  追加: counts.added,
});

export class Timings {
  constructor(bridge, now = () => performance.now()) {
    this.bridge = bridge;
    this.now = now;
    this.shownSent = false;
  }

  // A measurement must never disturb the page: failures are dropped. at: when it happened.
  send(name, detail = '', at = this.now()) {
    if (!this.bridge.has('log')) return Promise.resolve();
    return this.bridge.call('log', name, at, detail).catch(() => {});
  }

  readStart(side, size) {
    return this.send('ファイル読込開始', readStartDetail(side, size));
  }

  readDone(load) {
    return this.send('読込解析完了', readDoneDetail(load));
  }

  compared(comparison) {
    return this.send('比較完了', comparedDetail(comparison));
  }

  loaded(at = this.now()) {
    return this.send('読み込み完了', '', at);
  }

  // Only the first paint counts as the page being shown.
  shown() {
    if (this.shownSent) return Promise.resolve();
    this.shownSent = true;
    return this.send('画面表示完了');
  }
}
