// The page's elements as its modules use them, for tests without a browser: the properties the
// modules set and read, listeners that can be fired and awaited, and a document that finds
// elements by id. No layout and no HTML parsing: a test reads innerHTML as the text it is.

export class FakeElement {
  constructor(id = '', props = {}) {
    this.id = id;
    this.hidden = false;
    this.disabled = false;
    this.checked = false;
    this.value = '';
    this.textContent = '';
    this.innerHTML = '';
    this.className = '';
    this.title = '';
    this.dataset = {};
    this.style = {};
    this.classes = new Set();
    this.classList = {
      toggle: (name, on = !this.classes.has(name)) => (on ? this.classes.add(name) : this.classes.delete(name), on),
      contains: (name) => this.classes.has(name),
      add: (name) => this.classes.add(name),
    };
    this.listeners = [];
    Object.assign(this, props);
  }

  addEventListener(type, run) {
    this.listeners.push([type, run]);
  }

  // Runs the listeners of `type` with an event whose target is this element unless props say
  // otherwise, and waits for what they started. Resolves with the event.
  async fire(type, props = {}) {
    const event = {
      type,
      target: this,
      defaultPrevented: false,
      preventDefault() {
        this.defaultPrevented = true;
      },
      ...props,
    };
    await Promise.all(this.listeners.filter(([t]) => t === type).map(([, run]) => run(event)));
    return event;
  }

  click() {
    return this.fire('click');
  }

  focus() {
    this.focused = true;
  }

  select() {}
}

// A <select> whose options are what its innerHTML lists; its value is the first option's
// until one is chosen.
export class FakeSelect extends FakeElement {
  get options() {
    return Array.from(this.innerHTML.matchAll(/<option>(.*?)<\/option>/g), (m) => m[1]);
  }

  get value() {
    return this.chosen ?? this.options[0] ?? '';
  }

  set value(text) {
    this.chosen = text === '' ? undefined : text;
  }
}

// A document holding one element for each id; kinds: { id: class } for ids that need another kind.
export function fakeDocument(ids, kinds = {}) {
  const elements = new Map(ids.map((id) => [id, new (kinds[id] ?? FakeElement)(id)]));
  return {
    elements,
    getElementById: (id) => elements.get(id) ?? null,
  };
}
