// The launcher tests' page: waits for the first "catalog-updated", checks it
// and one of its pictures through the image scheme, reports to the test
// program through the bridge, then asks it to finish the scenario. On the way
// it writes to the launcher's log as a careless page would: a content-policy
// refusal with everything the event holds, a forged one, and its first screen
// twice (the test program then reads launcher.log).
const bridge = window.__KORVENDIL__;
const scenario = location.hash.slice(1);
const list = document.getElementById("log");

async function report(name, ok, detail = "") {
  const li = document.createElement("li");
  li.textContent = `${ok ? "✔" : "✘"} ${name} ${detail}`;
  list.append(li);
  await bridge.invoke("report", { name, ok, detail: String(detail) });
}

function loadImage(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = src;
    document.getElementById("posters").append(img);
  });
}

const logged = (report) => bridge.invoke("plugin:log|report", report).then(() => "logged", (e) => String(e));

async function writeToTheLog() {
  const refusal = new Promise((resolve) => {
    document.addEventListener("securitypolicyviolation", (e) => {
      resolve(logged({ kind: "policy-violation", directive: e.effectiveDirective, origin: e.blockedURI,
                       sample: e.sample, page: location.href }));
    }, { once: true });
  });
  const img = new Image();
  img.src = "https://127.0.0.1:9/affiche.png?key=secret-de-page";
  document.body.append(img);
  await report("violation-logged", (await refusal) === "logged");
  const forged = await logged({ kind: "policy-violation", directive: "img-src\n2026-01-01T00:00:00Z ERROR faux",
                                origin: "https://user:secret-de-page@a.example/p?token=secret-de-page" });
  await report("forged-violation-logged", forged === "logged", forged);
  await report("first-screen-logged", (await logged({ kind: "first-screen" })) === "logged");
  await logged({ kind: "first-screen" });
  await report("unknown-report-refused", (await logged({ kind: "note", text: "x" })) !== "logged");
}

let seen = false;
bridge.listen("catalog-updated", async (payload) => {
  if (seen) return;
  seen = true;
  const games = payload?.catalog?.games ?? [];
  const ids = games.map((g) => g.id);
  await report("catalog-event", ids.length === 3 && ids[0] === "lanterne-des-marees", JSON.stringify(ids));
  await report("catalog-keys-sorted", JSON.stringify(Object.keys(payload)) === '["catalog","games","net"]',
               JSON.stringify(Object.keys(payload)));
  const poster = games[0]?.poster?.small?.url ?? "";
  await report("poster-address", /^kvasset:\/\/localhost\/[0-9a-f]{64}$/.test(poster), poster);
  const img = await loadImage(poster);
  await report("poster-served", img !== null && img.naturalWidth === 300, img ? img.naturalWidth : "error");
  await writeToTheLog();
  await bridge.invoke("catalog_seen", { scenario });
}).then(() => bridge.invoke("listening", {}));
