// Work that waits until the page is idle, off the path of input and frames.

/** Runs `work` once the page is idle (within a second at most); returns its cancellation. */
export function whenIdle(work: () => void): () => void {
  if (typeof requestIdleCallback === 'function') {
    const handle = requestIdleCallback(work, { timeout: 1000 });
    return () => cancelIdleCallback(handle);
  }
  const handle = setTimeout(work, 200);
  return () => clearTimeout(handle);
}

/**
 * Runs the steps one after another while the page is idle: as many in each
 * idle period as it leaves time for (one at least; one per task where the
 * page has no idle callbacks), so that no long task stands between an input
 * and its frame. Returns the cancellation of the steps not yet run.
 */
export function whenIdleSteps(steps: Iterator<unknown>): () => void {
  let stopped = false;
  let cancel = () => {};
  const schedule = (first: boolean) => {
    if (typeof requestIdleCallback === 'function') {
      const handle = requestIdleCallback(run, { timeout: 1000 });
      cancel = () => cancelIdleCallback(handle);
    } else {
      const handle = setTimeout(run, first ? 200 : 0);
      cancel = () => clearTimeout(handle);
    }
  };
  function run(deadline?: IdleDeadline) {
    do {
      if (stopped || steps.next().done) return;
    } while (deadline !== undefined && deadline.timeRemaining() > 1);
    schedule(false);
  }
  schedule(true);
  return () => {
    stopped = true;
    cancel();
  };
}
