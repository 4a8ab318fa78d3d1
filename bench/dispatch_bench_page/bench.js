// Round trips through the bridge, page to reply and back: the shell's bare
// command, a small inline command and a small pool command, in interleaved
// rounds; the medians of the batches' means go back to the program in one last call.
const bridge = window.__KORVENDIL__;
const kinds = [
  ["bare", "ping", {}],
  ["inline", "get_settings", {}],
  ["pool", "get_diagnostics", {}],
];
const rounds = 40;
const perRound = 50;

async function measure() {
  const samples = { bare: [], inline: [], pool: [] };
  for (let i = 0; i < 50; i += 1) for (const [, cmd, args] of kinds) await bridge.invoke(cmd, args);
  for (let round = 0; round < rounds; round += 1) {
    for (const [kind, cmd, args] of kinds) {
      // The page's clock is coarse: time a batch, and take its mean.
      const began = performance.now();
      for (let i = 0; i < perRound; i += 1) await bridge.invoke(cmd, args);
      samples[kind].push((performance.now() - began) / perRound);
    }
  }
  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
  };
  const result = {};
  for (const kind of Object.keys(samples)) result[kind] = median(samples[kind]);
  document.getElementById("state").textContent = JSON.stringify(result);
  await bridge.invoke("report", result);
}

measure();
