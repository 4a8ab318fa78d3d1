// Shows whether the launcher's bridge answers, as text only.
const status = document.getElementById("bridge");
const bridge = window.__KORVENDIL__;
if (!bridge) {
  status.textContent = "Pont avec le launcher : absent (page ouverte hors du launcher).";
} else {
  bridge.invoke("bootstrap", {}).then(
    () => {
      status.textContent = "Pont avec le launcher : actif.";
    },
    (error) => {
      const text = typeof error === "string" ? error : (error && error.message) || "";
      status.textContent = `Pont avec le launcher : actif (les commandes arrivent bientôt : ${text}).`;
    },
  );
}
