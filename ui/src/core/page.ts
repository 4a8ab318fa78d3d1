// The page's start: subscribe to the launcher events, bootstrap, then replay
// what arrived meanwhile. The start also hands the page's actions to the
// events and toasts below them that start actions of their own.
import { pageFollowUps } from './actions';
import { appStore } from './appState';
import { getIpcAdapter, setLastUsedIpc } from './bridge';
import { armCatalogWait, cancelCatalogWait } from './catalogWait';
import { handleEvent } from './events';
import { provideFollowUps } from './followUps';
import { EVENT_NAMES, type EventName, type IpcAdapter, type Unlisten } from './ipc';
import { bootstrapPatch } from './reducers';
import type { BootstrapReply } from './types';

let subscriptions: Unlisten[] = [];
let startGeneration = 0;

function endSubscriptions(): void {
  for (const end of subscriptions) end();
  subscriptions = [];
}

export interface StartOptions {
  getAdapter?: () => Promise<IpcAdapter>;
}

/** Starts the page: subscribe, bootstrap, then replay what arrived meanwhile. */
export async function startPage(options: StartOptions = {}): Promise<void> {
  const generation = ++startGeneration;
  provideFollowUps(pageFollowUps);
  endSubscriptions();
  cancelCatalogWait();
  appStore.setState({ phase: 'loading', fatalReason: null });
  try {
    const adapter = await (options.getAdapter ?? getIpcAdapter)();
    setLastUsedIpc(adapter);
    let queue: { event: EventName; payload: unknown }[] | null = [];
    const deliver = (event: EventName) => (payload: unknown) => {
      if (generation !== startGeneration) return;
      if (queue) queue.push({ event, payload });
      else handleEvent(event, payload);
    };
    const ends = await Promise.all(EVENT_NAMES.map((event) => adapter.listen(event, deliver(event))));
    if (generation !== startGeneration) {
      for (const end of ends) end();
      return;
    }
    subscriptions = ends;
    const reply = (await adapter.invoke('bootstrap', {})) as BootstrapReply;
    if (generation !== startGeneration) return;
    appStore.setState(bootstrapPatch(appStore.getState(), reply, adapter.kind));
    const queued = queue;
    queue = null;
    for (const { event, payload } of queued) handleEvent(event, payload);
    armCatalogWait();
  } catch (failure) {
    if (generation !== startGeneration) return;
    const reason = (failure as { reason?: unknown } | null)?.reason;
    appStore.setState({ phase: 'fatal', fatalReason: typeof reason === 'string' ? reason : null });
  }
}
