// Gives each distinct line a number, so that comparing lines compares integers. An open
// hash table over the lines' characters: with hundreds of thousands of lines it is about
// twice as fast as a Map and leaves the garbage collector little to do.
export function lineIds(sides, key) {
  let total = 0;
  for (const lines of sides) total += lines.length;
  let capacity = 16;
  while (capacity < total * 2) capacity *= 2;
  const mask = capacity - 1;
  const slots = new Int32Array(capacity).fill(-1);
  const keys = [];
  const ids = sides.map((lines) => {
    const out = new Int32Array(lines.length);
    for (let i = 0; i < lines.length; i++) {
      const text = key(lines[i]);
      let hash = 0x811c9dc5;
      for (let c = 0; c < text.length; c++) hash = Math.imul(hash ^ text.charCodeAt(c), 0x01000193);
      let at = hash & mask;
      let id = slots[at];
      while (id >= 0 && keys[id] !== text) {
        at = (at + 1) & mask;
        id = slots[at];
      }
      if (id < 0) {
        id = keys.length;
        keys.push(text);
        slots[at] = id;
      }
      out[i] = id;
    }
    return out;
  });
  return { ids, distinct: keys.length };
}
