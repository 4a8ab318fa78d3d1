// What the simulated core keeps across a reload of the page, as the real
// core keeps its state files: only when a storage is given (the browser
// tests hand it the tab's session storage), nothing otherwise.

/** The part of the Web Storage interface the simulation uses. */
export interface KeptStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface Kept {
  /** The value saved under `name`, or null when none was saved or it cannot be read. */
  load(name: string): unknown;
  save(name: string, value: unknown): void;
}

const PREFIX = 'korvendil-sim:';

export function keptIn(storage: KeptStorage | null): Kept {
  return {
    load(name) {
      try {
        const text = storage?.getItem(PREFIX + name);
        return text ? (JSON.parse(text) as unknown) : null;
      } catch {
        return null;
      }
    },
    save(name, value) {
      try {
        storage?.setItem(PREFIX + name, JSON.stringify(value));
      } catch {
        // A full or refused storage only loses the memory across a reload.
      }
    },
  };
}

/** The tab's session storage, when the page has one it may use. */
export function sessionKept(): KeptStorage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}
