// A small external store with selector hooks.
import { useCallback, useRef, useSyncExternalStore } from 'react';

export type Listener = () => void;
export type Patch<S> = Partial<S>;
export type PatchInput<S> = Patch<S> | ((state: S) => Patch<S> | null | undefined) | null | undefined;

export interface Store<S> {
  getState(): S;
  setState(patch: PatchInput<S>): void;
  subscribe(listener: Listener): () => void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<Listener>();
  return {
    getState: () => state,
    setState(input) {
      const patch = typeof input === 'function' ? input(state) : input;
      if (!patch) return;
      const changed = Object.keys(patch).some(
        (key) => !Object.is((patch as Record<string, unknown>)[key], (state as Record<string, unknown>)[key]),
      );
      if (!changed) return;
      state = { ...state, ...patch };
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/**
 * `derive` remembered for its last input: selectors over the whole game list
 * run on every render of their component, the list itself changes far less often.
 */
export function lastOf<I, T>(derive: (input: I) => T): (input: I) => T {
  let last: { input: I; value: T } | null = null;
  return (input) => {
    if (!last || !Object.is(last.input, input)) last = { input, value: derive(input) };
    return last.value;
  };
}

/** Identical, or two objects of the same kind with identical values under the same keys. */
export function shallowEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every(
    (k) => Object.prototype.hasOwnProperty.call(b, k) && Object.is((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]),
  );
}

/**
 * Selects a value of the store; the component renders again only when the
 * selected value changes under `equal`, and keeps the previous value when equal.
 */
export function useStore<S, T>(store: Store<S>, selector: (state: S) => T, equal: (a: T, b: T) => boolean = Object.is): T {
  const last = useRef<{ value: T } | null>(null);
  const select = useCallback(() => {
    const next = selector(store.getState());
    if (last.current && equal(last.current.value, next)) return last.current.value;
    last.current = { value: next };
    return next;
  }, [store, selector, equal]);
  return useSyncExternalStore(store.subscribe, select, select);
}
