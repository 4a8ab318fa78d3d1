// The launcher's bridge as the page sees it: the global
//
//   window.__KORVENDIL__ = {
//     invoke(cmd, args) -> Promise            // resolves with the command's reply value,
//                                             // rejects with its error: {code, message},
//                                             // or a plain text for the shell's own refusals
//     listen(event, handler) -> Promise<id>   // handler(payload) for every later event
//     unlisten(event, id) -> Promise          // ends that subscription
//   }
//
// Commands are called by name with one JSON object of arguments. Events are
// named ("catalog-updated", "game-changed", ...) and carry one JSON payload,
// handed to the handler as a value, never as script text. listen and unlisten
// go to the launcher as the two shell operations "plugin:event|listen"
// {event, handler} (answered with the subscription's id) and
// "plugin:event|unlisten" {event, eventId}.
//
// This script runs in the page's own world, in the top frame only. It talks to
// the launcher's side of the bridge (bridge_isolated.js) through DOM events.
(() => {
  "use strict";
  if (window.__KORVENDIL__) return;
  const doc = document;
  const CustomEventCtor = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const pending = new Map();
  const handlers = new Map(); // event name -> Map(handler id -> function)
  let nextCall = 1;
  let nextHandler = 1;

  // The JSON text's value, or undefined when it is not JSON.
  const parsed = (text) => {
    try {
      return parse(String(text));
    } catch (_) {
      return undefined;
    }
  };

  doc.addEventListener("korvendil:reply", (event) => {
    const reply = parsed(event.detail);
    if (!reply) return;
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value === undefined ? null : reply.value);
    else call.reject(reply.error);
  });

  doc.addEventListener("korvendil:event", (event) => {
    const message = parsed(event.detail);
    if (!message) return;
    const listeners = handlers.get(message.event);
    if (!listeners) return;
    const payload = parsed(message.payload);
    if (payload === undefined) return;
    for (const handler of [...listeners.values()]) {
      try {
        handler(payload);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  });

  const invoke = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      doc.dispatchEvent(
        new CustomEventCtor("korvendil:call", {
          detail: stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args }),
        }),
      );
    });

  const byEventId = new Map(); // the launcher's subscription id -> {name, handlerId}

  const listen = async (event, handler) => {
    if (typeof handler !== "function") throw new TypeError("listen: handler must be a function");
    const name = String(event);
    const handlerId = nextHandler++;
    if (!handlers.has(name)) handlers.set(name, new Map());
    handlers.get(name).set(handlerId, handler);
    try {
      const eventId = await invoke("plugin:event|listen", { event: name, handler: handlerId });
      byEventId.set(eventId, { name, handlerId });
      return eventId;
    } catch (error) {
      handlers.get(name).delete(handlerId);
      throw error;
    }
  };

  const unlisten = async (event, eventId) => {
    const entry = byEventId.get(eventId);
    if (entry) {
      byEventId.delete(eventId);
      const listeners = handlers.get(entry.name);
      if (listeners) listeners.delete(entry.handlerId);
    }
    await invoke("plugin:event|unlisten", { event: String(event), eventId });
  };

  Object.defineProperty(window, "__KORVENDIL__", {
    value: Object.freeze({ invoke, listen, unlisten }),
    writable: false,
    configurable: false,
  });
})();
