// Short Japanese descriptions of a comparison, shared by the screen and the saved report.

// Moved lines are told apart from the lines deleted and added for good. With the two documents,
// an empty side is named as such instead of counting every line of the other as removed.
export function summaryText(counts, docs = null) {
  const empty = (doc) => doc && doc.lines.length === 0;
  if (docs && empty(docs.left) && empty(docs.right)) return 'どちらのファイルも空です';
  if (docs && empty(docs.right)) return `右のファイルは空です（左は ${docs.left.lines.length.toLocaleString('ja-JP')} 行）`;
  if (docs && empty(docs.left)) return `左のファイルは空です（右は ${docs.right.lines.length.toLocaleString('ja-JP')} 行）`;
  if (counts.places === 0) return '違いはありません';
  const moved = counts.moved ?? 0;
  const move = moved > 0 ? `・移動 ${moved} 行` : '';
  return `差分 ${counts.places} か所（変更 ${counts.changed} 行・削除 ${counts.deleted - moved} 行・追加 ${counts.added - moved} 行${move}）`;
}

// Line ends are not part of the lines compared: where the two files end their lines differently,
// it is said, and where that is all that differs, said so.
export function lineEndText(result) {
  const a = result.left.lineEnds;
  const b = result.right.lineEnds;
  if (!a || !b || a === b) return '';
  const which = `左 ${a}・右 ${b}`;
  if (result.rows.counts.places === 0) return `違いは改行コードだけです（${which}）。`;
  return `改行コードも違います（${which}）。`;
}

// Said on screen and in the report when a search stopped short of the shortest edit.
export function limitedText(rows) {
  if (!rows.limited) return '';
  return '行の並びが込み入っているため、一部の区間は最短の対応を探しきれず、近い対応で示しています。差分の数は実際より多いことがあります。';
}

const OPTION_TEXT = {
  ignoreSpace: '空白の違いを無視',
  ignoreCase: '大文字と小文字を区別しない',
  ignoreWidth: '全角と半角を区別しない',
  ignoreKana: 'ひらがなとカタカナを区別しない',
  ignoreBlankLines: '空行を無視',
};

export function optionsText(options) {
  return Object.keys(OPTION_TEXT)
    .filter((key) => options[key])
    .map((key) => OPTION_TEXT[key])
    .join('・');
}

export function docText(doc) {
  const parts = [doc.kind, doc.encoding, `${doc.lines.length.toLocaleString('ja-JP')} 行`];
  return parts.filter(Boolean).join('・');
}

// A PDF that mixes pages of text with pages that are only pictures: said at the top.
export function scannedText(doc) {
  const scanned = doc.scanned;
  if (!scanned) return '';
  const pages = `${scanned.pages.join('・')} ページ`;
  const head = `文字のあるページと画像だけのページ（${pages}）が混ざった PDF です。`;
  if (scanned.read) return `${head}画像だけのページは文字認識（OCR）で読み、その行に印を付けています。`;
  return `${head}画像だけのページの文字は比較に入っていません${scanned.reason ? `（${scanned.reason.replace(/。$/u, '')}）` : ''}。`;
}
