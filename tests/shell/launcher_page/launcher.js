// The launcher tests' page: waits for the first "catalog-updated", checks it
// and one of its pictures through the image scheme, reports to the test
// program through the bridge, then asks it to finish the scenario.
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
  await bridge.invoke("catalog_seen", { scenario });
}).then(() => bridge.invoke("listening", {}));
