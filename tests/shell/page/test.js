// The window tests' page: runs the scenario named after "#" and reports each
// check to the test program through the bridge ("report"), then "done".
const bridge = window.__KORVENDIL__;
const list = document.getElementById("log");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

async function report(name, ok, detail = "") {
  const li = document.createElement("li");
  li.className = ok ? "ok" : "fail";
  li.textContent = `${ok ? "✔" : "✘"} ${name} ${detail}`;
  list.append(li);
  await bridge.invoke("report", { name, ok, detail: String(detail) });
}

async function rejection(promise) {
  try {
    await promise;
    return { resolved: true };
  } catch (error) {
    return { error };
  }
}

const TRICKY = {
  quotes: `a "double" 'single' \`back\` \\ slash`,
  script: "</script><script>window.injected = 1</script>",
  astral: "😀 𝄞 🎮 \u{10FFFF}",
  controls: "\u0000\u001f\u2028\u2029",
  nested: { list: [1, -2, 3.5, null, true, "é"], empty: {} },
};

const scenarios = {
  async bridge() {
    await report("echo", same(await bridge.invoke("echo", { value: { a: 1, s: "x" } }), { a: 1, s: "x" }));

    const failed = await rejection(bridge.invoke("fail", {}));
    await report("error-reply", same(failed.error, { code: "busy", message: "occupé : essai" }), JSON.stringify(failed));

    const unknown = await rejection(bridge.invoke("nope", {}));
    await report("unknown-command", unknown.error === "Command nope not found", JSON.stringify(unknown));

    const shellOp = await rejection(bridge.invoke("plugin:window|close", {}));
    await report("other-shell-operation-refused", typeof shellOp.error === "string", JSON.stringify(shellOp));

    const fault = await rejection(bridge.invoke("fault", {}));
    await report("fault-interrupted", same(fault.error, { code: "unknown", message: "opération interrompue" }),
                 JSON.stringify(fault));

    const calls = [];
    for (let i = 0; i < 100; i++) calls.push(bridge.invoke("echo", { value: i, delay_ms: i % 7 }));
    const values = await Promise.all(calls);
    await report("hundred-concurrent", values.every((v, i) => v === i), `${values.length}`);

    let received = [];
    const id = await bridge.listen("probe-event", (payload) => received.push(payload));
    await bridge.invoke("emit", { event: "probe-event", payload: TRICKY });
    for (let i = 0; i < 50 && received.length === 0; i++) await sleep(20);
    await report("event-payload", received.length === 1 && same(received[0], TRICKY) && window.injected === undefined,
                 JSON.stringify(received));

    await bridge.unlisten("probe-event", id);
    received = [];
    await bridge.invoke("emit", { event: "probe-event", payload: 1 });
    await sleep(200);
    await report("unlisten", received.length === 0);

    const background = getComputedStyle(document.body).backgroundColor;
    await report("style-sheet-served", background === "rgb(5, 7, 13)", background);
  },

  async csp() {
    await report("inline-script-blocked", window.inlineRan === undefined);
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
    let evalBlocked = false;
    try {
      eval("1 + 1");
    } catch (e) {
      evalBlocked = e instanceof EvalError;
    }
    const dynamic = document.createElement("script");
    dynamic.textContent = "window.dynamicRan = true";
    document.head.append(dynamic);
    await sleep(200);
    await report("eval-blocked", evalBlocked);
    await report("dynamic-inline-blocked", window.dynamicRan === undefined);
    await report("violations-reported", violations.filter((d) => d.startsWith("script-src")).length >= 2,
                 violations.join(","));

    const load = (src) =>
      new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve("loaded");
        img.onerror = () => resolve("refused");
        img.src = src;
      });
    await report("kvasset-image-allowed", (await load(`kvasset://localhost/${"ab".repeat(32)}`)) === "loaded");
    await report("kvasset-missing-404", (await load(`kvasset://localhost/${"ab".repeat(31)}`)) === "refused");
    await report("remote-image-refused", (await load("https://127.0.0.1:9/x.png")) === "refused");
    await sleep(100);
    await report("remote-image-violation-reported", violations.includes("img-src"), violations.join(","));
  },

  async isolation() {
    let ownCalls = 0; // this page's calls, to tell them from any call of a frame
    const refusedSoFar = () => {
      ownCalls++;
      return bridge.invoke("navigations_refused", {});
    };
    const check = (...args) => {
      ownCalls++;
      return report(...args);
    };
    // Waits until the view has refused one more load than `before`, or gives up.
    const oneMoreRefusal = async (before) => {
      for (let i = 0; i < 250; i++) {
        const now = await refusedSoFar();
        if (now > before) return now;
        await sleep(20);
      }
      return before;
    };

    // A sandboxed frame of another (opaque) origin carrying a script that
    // would report at once what it reaches of the bridge: it never runs, since
    // no frame of the page gets a document.
    const before = await bridge.invoke("calls_seen", {});
    let refused = await refusedSoFar();
    const frameReport = new Promise((resolve) => {
      window.addEventListener("message", (e) => {
        if (e.data && e.data.kind === "frame-report") resolve(e.data.seen);
        if (e.data && e.data.kind === "frame-reply") resolve({ reply: true });
      });
      setTimeout(() => resolve(null), 1500);
    });
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.srcdoc = '<!doctype html><p>autre origine</p><script src="korvendil://localhost/frame.js"></script>';
    document.body.append(frame);
    let now = await oneMoreRefusal(refused);
    const seen = await frameReport;
    await check("srcdoc-frame-refused", now > refused && seen === null, JSON.stringify(seen));
    refused = now;

    // The page inside a frame of itself: WebKitGTK does not apply
    // "frame-ancestors 'none'" to our scheme, the view refuses it.
    const framed = document.createElement("iframe");
    framed.src = "korvendil://localhost/index.html#idle";
    document.body.append(framed);
    now = await oneMoreRefusal(refused);
    await sleep(200);
    const mounted = framed.contentDocument !== null && framed.contentDocument.getElementById("root") !== null;
    await check("page-frame-refused", now > refused && !mounted, `${refused} -> ${now}, mounted ${mounted}`);
    refused = now;

    const after = await bridge.invoke("calls_seen", {});
    await report("frame-message-unanswered", after - before === ownCalls + 1, `${before} -> ${after}, ${ownCalls} own`);

    const opened = window.open("korvendil://localhost/index.html#bridge");
    await report("new-window-refused", opened === null);

    // The main frame keeps the page document; only its route may change.
    const start = location.href;
    for (const target of ["kvasset://localhost/frame.html", "about:blank", "about:srcdoc",
                          "korvendil://localhost/missing.html", "korvendil://localhost/"]) {
      location.href = target;
      now = await oneMoreRefusal(refused);
      await report(`navigation-refused ${target}`, location.href === start && now > refused, `${refused} -> ${now}`);
      refused = now;
    }
    location.hash = "#/games";
    await sleep(100);
    await report("route-change-allowed", location.hash === "#/games" && (await refusedSoFar()) === refused,
                 location.href);
  },

  async idle() {
    // For the window-state and single-instance checks: the page only says it is there.
  },
};

const name = location.hash.slice(1) || "bridge";
(async () => {
  try {
    await scenarios[name]();
  } catch (error) {
    await report("scenario", false, String(error && error.stack ? error.stack : error));
  }
  await bridge.invoke("done", {});
})();
