// The shortest edit between two runs of line ids, in linear space: the forward and backward
// searches meet in the middle of an optimal path and each half is solved the same way.
// Changed lines are marked in the flag arrays; unmarked lines pair up in order.
//
// A search that passes `costLimit` edits splits at the furthest point it has reached instead
// of the optimal one; the result is still a complete pairing, only maybe not the shortest,
// and `limited` on the returned record says that it happened.

const UNREACHED = -0x40000000;

// a, b: Int32Array ids; whereA/whereB map positions in a/b to line numbers of the flags.
export function shortestEdit(a, b, whereA, whereB, changedA, changedB, costLimit) {
  const size = a.length + b.length + 3;
  const forward = new Int32Array(2 * size).fill(UNREACHED);
  const backward = new Int32Array(2 * size).fill(UNREACHED);
  const state = { forward, backward, offset: size, costLimit, limited: false };
  const stack = [0, a.length, 0, b.length];
  while (stack.length) {
    let b1 = stack.pop();
    let b0 = stack.pop();
    let a1 = stack.pop();
    let a0 = stack.pop();
    while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) {
      a0++;
      b0++;
    }
    while (a0 < a1 && b0 < b1 && a[a1 - 1] === b[b1 - 1]) {
      a1--;
      b1--;
    }
    if (a0 === a1 || b0 === b1) {
      for (let i = a0; i < a1; i++) changedA[whereA[i]] = 1;
      for (let j = b0; j < b1; j++) changedB[whereB[j]] = 1;
      continue;
    }
    const [x, y] = middle(a, a0, a1, b, b0, b1, state);
    stack.push(x, a1, y, b1, a0, x, b0, y);
  }
  return { limited: state.limited };
}

// A point (x, y) on a shortest path through the box, found by searching from both corners
// until the searches overlap. Diagonal k holds the points with x - y = k (forward, from the
// top-left) or u - v = k (backward, counted from the bottom-right).
function middle(a, a0, a1, b, b0, b1, state) {
  const { forward, backward, offset } = state;
  const n = a1 - a0;
  const m = b1 - b0;
  const delta = n - m;
  const odd = (delta & 1) !== 0;
  const half = Math.ceil((n + m) / 2);
  // Diagonals reached so far on each side, one step behind the one being worked.
  forward[offset + 1] = 0;
  backward[offset + 1] = 0;
  let fLo = 1;
  let fHi = 1;
  let bLo = 1;
  let bHi = 1;
  for (let d = 0; d <= half; d++) {
    if (d > state.costLimit) {
      state.limited = true;
      return furthest(n, m, a0, b0, state, fLo, fHi, bLo, bHi, delta);
    }
    const lo = Math.max(-d, -m);
    const hi = Math.min(d, n);
    for (let k = lo + ((lo + d) & 1); k <= hi; k += 2) {
      let x = UNREACHED;
      if (k + 1 <= fHi && k + 1 >= fLo) x = forward[offset + k + 1]; // down from k + 1
      if (k - 1 >= fLo && k - 1 <= fHi && forward[offset + k - 1] + 1 > x && forward[offset + k - 1] + 1 <= n) {
        x = forward[offset + k - 1] + 1; // right from k - 1
      }
      if (d === 0) x = 0;
      let y = x - k;
      if (x < 0 || y < 0 || y > m || x > n) {
        forward[offset + k] = UNREACHED;
        continue;
      }
      while (x < n && y < m && a[a0 + x] === b[b0 + y]) {
        x++;
        y++;
      }
      forward[offset + k] = x;
      const c = delta - k;
      if (odd && c >= bLo && c <= bHi) {
        const u = backward[offset + c];
        if (u >= 0 && x + u >= n) return [a0 + x, b0 + y];
      }
    }
    fLo = lo + ((lo + d) & 1);
    fHi = hi - ((hi + d) & 1);
    for (let c = lo + ((lo + d) & 1); c <= hi; c += 2) {
      let u = UNREACHED;
      if (c + 1 <= bHi && c + 1 >= bLo) u = backward[offset + c + 1];
      if (c - 1 >= bLo && c - 1 <= bHi && backward[offset + c - 1] + 1 > u && backward[offset + c - 1] + 1 <= n) {
        u = backward[offset + c - 1] + 1;
      }
      if (d === 0) u = 0;
      let v = u - c;
      if (u < 0 || v < 0 || v > m || u > n) {
        backward[offset + c] = UNREACHED;
        continue;
      }
      while (u < n && v < m && a[a1 - 1 - u] === b[b1 - 1 - v]) {
        u++;
        v++;
      }
      backward[offset + c] = u;
      const k = delta - c;
      if (!odd && k >= fLo && k <= fHi) {
        const x = forward[offset + k];
        if (x >= 0 && x + u >= n) return [a1 - u, b1 - v];
      }
    }
    bLo = fLo;
    bHi = fHi;
  }
  // Not reached: the searches always meet by half the longest path.
  return [a0 + (n >> 1), b0];
}

// The point that either search has carried furthest towards its far corner.
function furthest(n, m, a0, b0, state, fLo, fHi, bLo, bHi) {
  const { forward, backward, offset } = state;
  let best = -1;
  let point = [a0 + (n >> 1), b0 + (m >> 1)];
  for (let k = fLo; k <= fHi; k += 2) {
    const x = forward[offset + k];
    if (x < 0) continue;
    const y = x - k;
    if (x + y > best && x + y < n + m && x + y > 0) {
      best = x + y;
      point = [a0 + x, b0 + y];
    }
  }
  for (let c = bLo; c <= bHi; c += 2) {
    const u = backward[offset + c];
    if (u < 0) continue;
    const v = u - c;
    if (u + v > best && u + v < n + m && u + v > 0) {
      best = u + v;
      point = [a0 + n - u, b0 + m - v];
    }
  }
  return point;
}
