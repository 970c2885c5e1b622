// The interactive map: pan (drag), zoom (wheel), search, hover, the
// strongest partners of a clicked item, and the legend toggling groups.
(function () {
  "use strict";
  const data = JSON.parse(document.getElementById("map-data").textContent);
  const svg = document.querySelector("#map svg");
  const labels = Array.from(document.querySelectorAll("#labels li"), (li) => li.textContent);
  const items = labels.map((_, i) => document.getElementById("item-" + i));
  const info = document.getElementById("info");
  const search = document.getElementById("search");
  const overlay = document.createElementNS("http://www.w3.org/2000/svg", "g");
  overlay.setAttribute("id", "partners");
  svg.insertBefore(overlay, document.getElementById("items"));

  const box = svg.viewBox.baseVal;
  const home = { x: box.x, y: box.y, w: box.width, h: box.height };
  let view = Object.assign({}, home);
  function setview(v) {
    view = v;
    svg.setAttribute("viewBox", v.x + " " + v.y + " " + v.w + " " + v.h);
  }
  function point(i) {
    const c = items[i].querySelector("circle");
    return { x: Number(c.getAttribute("cx")), y: Number(c.getAttribute("cy")) };
  }
  function describe(i) {
    const group = items[i].getAttribute("data-group");
    return labels[i] + (group === null ? "" : " (group " + group + ")");
  }

  // Zoom about the pointer; drag to pan.
  svg.addEventListener("wheel", (e) => {
    e.preventDefault();
    const r = svg.getBoundingClientRect();
    const px = view.x + ((e.clientX - r.left) / r.width) * view.w;
    const py = view.y + ((e.clientY - r.top) / r.height) * view.h;
    const w = Math.min(home.w * 4, Math.max(home.w / 50, view.w * Math.exp(e.deltaY * 0.002)));
    const k = w / view.w;
    setview({ x: px - (px - view.x) * k, y: py - (py - view.y) * k, w: w, h: view.h * k });
  }, { passive: false });
  let drag = null;
  let dragged = false;
  svg.addEventListener("pointerdown", (e) => {
    drag = { x: e.clientX, y: e.clientY, v: view };
    dragged = false;
  });
  window.addEventListener("pointermove", (e) => {
    if (!drag) return;
    const r = svg.getBoundingClientRect();
    if (Math.abs(e.clientX - drag.x) + Math.abs(e.clientY - drag.y) > 3) dragged = true;
    if (!dragged) return;
    setview({ x: drag.v.x - ((e.clientX - drag.x) / r.width) * drag.v.w,
              y: drag.v.y - ((e.clientY - drag.y) / r.height) * drag.v.h, w: drag.v.w, h: drag.v.h });
  });
  window.addEventListener("pointerup", () => { drag = null; });
  document.getElementById("reset").addEventListener("click", () => setview(Object.assign({}, home)));

  // Hover: the label and group.
  items.forEach((g, i) => g.addEventListener("mouseenter", () => { info.textContent = describe(i); }));

  // Click: lines to the item's strongest partners, and their list.
  function clearpartners() {
    overlay.replaceChildren();
    items.forEach((g) => g.classList.remove("partner", "chosen"));
  }
  function showpartners(i) {
    clearpartners();
    items[i].classList.add("chosen");
    const list = data.partners ? data.partners[i] : [];
    if (!data.partners) {
      info.textContent = describe(i) + ": the run holds no pair listing, so no partners";
      return;
    }
    const a = point(i);
    const names = [];
    for (const [j, logaff] of list) {
      const b = point(j);
      const line = document.createElementNS("http://www.w3.org/2000/svg", "line");
      line.setAttribute("x1", a.x);
      line.setAttribute("y1", a.y);
      line.setAttribute("x2", b.x);
      line.setAttribute("y2", b.y);
      overlay.appendChild(line);
      items[j].classList.add("partner");
      names.push(labels[j] + " (" + logaff.toFixed(3) + ")");
    }
    info.textContent = describe(i) + ": strongest partners by log affinity: " + (names.join(", ") || "none");
  }
  items.forEach((g, i) => g.addEventListener("click", (e) => {
    if (dragged) return;
    e.stopPropagation();
    showpartners(i);
  }));

  // Search: the item whose label is the text, else the first that starts
  // with it, else the first that holds it; highlighted and centred.
  function find(text) {
    const q = text.trim().toLowerCase();
    if (!q) return -1;
    const low = labels.map((l) => l.toLowerCase());
    for (const test of [(l) => l === q, (l) => l.startsWith(q), (l) => l.includes(q)]) {
      const i = low.findIndex(test);
      if (i >= 0) return i;
    }
    return -2;
  }
  search.addEventListener("input", () => {
    items.forEach((g) => g.classList.remove("found"));
    const i = find(search.value);
    document.body.setAttribute("data-found", String(i));
    if (i === -1) { info.textContent = ""; return; }
    if (i === -2) { info.textContent = "no item matches \u201c" + search.value.trim() + "\u201d"; return; }
    items[i].classList.add("found");
    items[i].style.display = "";
    const p = point(i);
    setview({ x: p.x - view.w / 2, y: p.y - view.h / 2, w: view.w, h: view.h });
    info.textContent = "found: " + describe(i);
  });

  // The legend: a click hides or shows the items of an entry's groups.
  if (data.entry) {
    const hidden = new Set();
    document.querySelectorAll("#legend > g").forEach((entry, k) => {
      entry.setAttribute("tabindex", "0");
      entry.setAttribute("role", "button");
      const toggle = () => {
        if (hidden.has(k)) hidden.delete(k); else hidden.add(k);
        entry.classList.toggle("off", hidden.has(k));
        items.forEach((g, i) => { g.style.display = hidden.has(data.entry[i]) ? "none" : ""; });
      };
      entry.addEventListener("click", toggle);
      entry.addEventListener("keydown", (e) => { if (e.key === "Enter" || e.key === " ") { e.preventDefault(); toggle(); } });
    });
  }
})();
