// Moves runs of changed lines on one side over equal neighbours. Where a file repeats lines,
// a run of changes can sit in several places with the same edit; this puts it where it joins
// the runs before and after it, and then where the other side changes too, so that one edit
// is shown as one place. The other side's marks stay as they are.
export function slideChanges(ids, changed, otherChanged) {
  const n = ids.length;
  // otherAt[s]: the other side has changes in slot s, the s-th gap between unchanged lines.
  const otherAt = [];
  let pending = 0;
  for (let j = 0; j < otherChanged.length; j++) {
    if (otherChanged[j]) pending = 1;
    else {
      otherAt.push(pending);
      pending = 0;
    }
  }
  otherAt.push(pending);
  let slot = 0;
  let i = 0;
  while (i < n) {
    if (!changed[i]) {
      i++;
      slot++;
      continue;
    }
    let start = i;
    let end = i;
    while (end < n && changed[end]) end++;
    let length;
    let paired;
    do {
      length = end - start;
      while (start > 0 && !changed[start - 1] && ids[start - 1] === ids[end - 1]) {
        changed[--start] = 1;
        changed[--end] = 0;
        slot--;
        while (start > 0 && changed[start - 1]) start--;
      }
      paired = otherAt[slot] ? end : -1;
      while (end < n && ids[start] === ids[end]) {
        changed[start++] = 0;
        changed[end++] = 1;
        slot++;
        while (end < n && changed[end]) end++;
        if (otherAt[slot]) paired = end;
      }
    } while (end - start !== length);
    while (paired >= 0 && end > paired) {
      changed[--start] = 1;
      changed[--end] = 0;
      slot--;
    }
    i = end;
  }
}
