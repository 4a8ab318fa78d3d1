// The launcher's side of the page bridge. It runs in the script world
// "korvendil", in the top frame only, where the message handler "korvendil" is
// the only way to reach the launcher. No script of the page, and nothing in an
// embedded frame, can run in this world, so every message the launcher
// receives comes from here. The page reaches this script through DOM events on
// its own document, which an embedded frame of another origin cannot touch.
//
// Contract with the page's script (see bridge_page.js):
//   "korvendil:call"  detail: JSON text {id, cmd, args}   page -> here
//   "korvendil:reply" detail: JSON text {id, ok, value | error}   here -> page
//   "korvendil:event" detail: JSON text {event, payload}   here -> page
(() => {
  "use strict";
  if (location.protocol !== "korvendil:" || location.host !== "localhost") return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvendil;
  if (!handler) return;
  const doc = document;
  const CustomEventCtor = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;

  const answer = (id, envelope) => {
    envelope.id = id;
    doc.dispatchEvent(new CustomEventCtor("korvendil:reply", { detail: stringify(envelope) }));
  };

  doc.addEventListener("korvendil:call", (event) => {
    let call;
    try {
      call = parse(String(event.detail));
    } catch (_) {
      return;
    }
    if (!call || typeof call.id !== "number" || typeof call.cmd !== "string") return;
    const args = call.args === undefined ? {} : call.args;
    const refused = (error) => answer(call.id, { ok: false, error: String(error && error.message ? error.message : error) });
    handler.postMessage(stringify({ cmd: call.cmd, args })).then((reply) => {
      let envelope;
      try {
        envelope = typeof reply === "string" ? parse(reply) : reply;
      } catch (error) {
        return refused(error);
      }
      answer(call.id, envelope && typeof envelope === "object" ? envelope : { ok: false, error: "réponse illisible" });
    }, refused);
  });

  // Called by the launcher with the event's name and its payload as JSON text.
  globalThis.__korvendilDeliver = (event, payload) => {
    doc.dispatchEvent(new CustomEventCtor("korvendil:event", { detail: stringify({ event, payload }) }));
  };
})();
