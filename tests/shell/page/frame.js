// Runs inside a sandboxed frame of another (opaque) origin and tells the top
// page what it could reach of the launcher's bridge.
const seen = {};
seen.ownBridge = typeof window.__KORVENDIL__;
seen.handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvendil);
try {
  seen.parentBridge = typeof parent.__KORVENDIL__;
} catch (e) {
  seen.parentBridge = "refused";
}
try {
  parent.document.dispatchEvent(
    new CustomEvent("korvendil:call", { detail: JSON.stringify({ id: 9999, cmd: "echo", args: { value: 1 } }) }),
  );
  seen.parentDocument = "reached";
} catch (e) {
  seen.parentDocument = "refused";
}
let posted = "none";
if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvendil) {
  posted = "sent";
  window.webkit.messageHandlers.korvendil
    .postMessage(JSON.stringify({ cmd: "echo", args: { value: 2 } }))
    .then(() => parent.postMessage({ kind: "frame-reply" }, "*"));
}
seen.posted = posted;
parent.postMessage({ kind: "frame-report", seen }, "*");
