// One call through the bridge as soon as the page runs, then a second one that
// tells the program the first reply arrived.
const bridge = window.__KORVENDIL__;
bridge.invoke("ping", { at: performance.now() }).then((reply) => {
  document.getElementById("state").textContent = `réponse : ${JSON.stringify(reply)}`;
  return bridge.invoke("replied", {});
});
