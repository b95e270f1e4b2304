// The console's only script: copy buttons, live log lines and fresh charts.
// Every page works without it. Text from the service is set with
// textContent, never parsed as markup.
"use strict";

function setUpCopyButtons(root) {
  for (const button of root.querySelectorAll("button[data-copy]")) {
    const source = document.getElementById(button.dataset.copy);
    if (!source || !navigator.clipboard) continue;
    button.hidden = false;
    button.addEventListener("click", async () => {
      try {
        await navigator.clipboard.writeText(source.textContent);
        button.textContent = "Copied";
      } catch {
        button.textContent = "Copy failed";
      }
      setTimeout(() => { button.textContent = "Copy"; }, 1500);
    });
  }
}

function logLine(line) {
  const item = document.createElement("li");
  item.className = line.kind === "call" ? "call" : "output";
  const time = document.createElement("time");
  time.textContent = line.time;
  const kind = document.createElement("span");
  kind.className = "kind";
  kind.textContent = line.kind;
  const text = document.createElement("span");
  text.className = "text";
  text.textContent = line.text;
  item.append(time, " ", kind, " ", text);
  return item;
}

function followLogs(list) {
  let after = list.dataset.after || "0";
  const poll = async () => {
    try {
      const answer = await fetch(list.dataset.follow + "?after=" + encodeURIComponent(after),
                                 { credentials: "same-origin", cache: "no-store" });
      if (answer.ok) {
        const { lines } = await answer.json();
        if (lines.length > 0) {
          after = String(lines[0].sequence);
          document.getElementById("no-log-lines")?.remove();
          for (const line of lines.slice().reverse()) list.prepend(logLine(line));
          while (list.children.length > 1000) list.lastElementChild.remove();
        }
      }
    } catch {
      // The service may be restarting; the next poll tries again.
    }
    setTimeout(poll, 1000);
  };
  setTimeout(poll, 1000);
}

function refreshMetering(section) {
  const refresh = async () => {
    try {
      const answer = await fetch(section.dataset.refresh, { credentials: "same-origin", cache: "no-store" });
      if (answer.ok) {
        const parsed = new DOMParser().parseFromString(await answer.text(), "text/html");
        const fresh = parsed.querySelector("#metering");
        if (fresh) section.replaceChildren(...Array.from(fresh.childNodes).map((node) => document.importNode(node, true)));
      }
    } catch {
      // Kept as it was until the next refresh.
    }
    setTimeout(refresh, 5000);
  };
  setTimeout(refresh, 5000);
}

document.addEventListener("DOMContentLoaded", () => {
  setUpCopyButtons(document);
  const logs = document.querySelector("ol[data-follow]");
  if (logs) followLogs(logs);
  const metering = document.querySelector("section[data-refresh]");
  if (metering) refreshMetering(metering);
});
