// The adapter over the launcher's script bridge (`window.__KORVENDIL__`).
import { normalizeError, type CommandArgs, type EventTarget, type IpcAdapter, type ShellBridge } from './ipc';

/** `game_id` → `gameId`: every "_" before a lower-case letter or digit upper-cases it. */
export function camelTwin(key: string): string {
  return key.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
}

/**
 * A copy of the arguments where every snake_case key also appears under its
 * camelCase twin, unless the twin is already there.
 */
export function withCamelTwins(args: CommandArgs): CommandArgs {
  const out: CommandArgs = { ...args };
  for (const key of Object.keys(args)) {
    if (!key.includes('_')) continue;
    const twin = camelTwin(key);
    if (twin !== key && !Object.prototype.hasOwnProperty.call(out, twin)) out[twin] = args[key];
  }
  return out;
}

export function createShellIpc(bridge: ShellBridge): IpcAdapter {
  return {
    kind: 'shell',
    async invoke(command, args) {
      try {
        return await bridge.invoke(command, withCamelTwins(args ?? {}));
      } catch (failure) {
        throw normalizeError(failure);
      }
    },
    async listen(event, handler, options) {
      const target: EventTarget =
        typeof options?.target === 'string' ? { kind: 'AnyLabel', label: options.target } : { kind: 'Any' };
      let id: number;
      try {
        id = await bridge.listen(event, handler, target);
      } catch (failure) {
        throw normalizeError(failure);
      }
      let ended = false;
      return () => {
        if (ended) return;
        ended = true;
        void Promise.resolve()
          .then(() => bridge.unlisten(event, id))
          .catch(() => undefined);
      };
    },
  };
}
