// Loads the interactive map page in Debian's Chromium (through
// playwright-core, which uses the installed browser and downloads none) and
// drives it: node page_test.js PAGE.html SCREENSHOT.png LABEL GROUPS
// LABEL is an item to search for, GROUPS the number of items in the
// legend's first entry.  Prints one JSON line of what the screenshot must
// show (checked by html_check.py); exits 1 on the first failure.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { chromium } = require("playwright-core");

const [page_path, shot, label, first_group] = process.argv.slice(2);
const failures = [];
function check(ok, what) { if (!ok) failures.push(what); }

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "affimap-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
    viewport: { width: 800, height: 900 },
    deviceScaleFactor: 1,
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    page.setDefaultTimeout(10000);
    const errors = [];
    const fetched = [];
    page.on("console", (m) => { if (m.type() === "error" || m.type() === "warning") errors.push(m.text()); });
    page.on("pageerror", (e) => errors.push(String(e)));
    const url = "file://" + path.resolve(page_path);
    // A self-contained page asks for nothing but itself.
    await context.route("**/*", (route) => {
      if (route.request().url() === url) return route.continue();
      fetched.push(route.request().url());
      return route.abort();
    });
    await page.goto(url, { waitUntil: "load" });
    check(errors.length === 0, "console errors on load: " + errors.join(" | "));

    // Search finds the item, highlights it and says so.
    await page.fill("#search", label);
    const found = Number(await page.getAttribute("body", "data-found"));
    const labels = await page.$$eval("#labels li", (l) => l.map((x) => x.textContent));
    check(found >= 0 && labels[found] === label, `search for ${label} found item ${found}`);
    check(await page.$eval(`#item-${found}`, (g) => g.classList.contains("found")), "the found item is not highlighted");
    const info = await page.textContent("#info");
    check(info.startsWith("found: " + label), `info after the search: ${info}`);
    const none = await page.evaluate(() => {
      const s = document.getElementById("search");
      s.value = "no such item at all";
      s.dispatchEvent(new Event("input"));
      return [document.body.getAttribute("data-found"), document.getElementById("info").textContent];
    });
    check(none[0] === "-2" && none[1].startsWith("no item matches"), `a search that finds nothing: ${none}`);
    await page.fill("#search", label);

    // The screenshot, with the found item centred and ringed.
    const box = await page.$eval(`#item-${found} circle`, (c) => {
      const r = c.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2, r: r.width / 2, fill: c.getAttribute("fill") };
    });
    await page.screenshot({ path: shot });

    // Hover: the label and the group.
    await page.mouse.move(box.x, box.y);
    const hover = await page.textContent("#info");
    check(hover.startsWith(label + " (group "), `info on hover: ${hover}`);

    // Click: lines to the strongest partners, and their list.
    await page.mouse.click(box.x, box.y);
    const lines = await page.$$eval("#partners line", (l) => l.length);
    const partners = await page.textContent("#info");
    check(lines === 5, `${lines} partner lines, not 5`);
    check(partners.includes("strongest partners by log affinity: "), `info after a click: ${partners}`);

    // The legend's first entry hides its group, and shows it again (on the
    // whole map: the search moved the view, legend and all).
    await page.click("#reset");
    const hidden = () => page.$$eval("#items > g", (g) => g.filter((x) => x.style.display === "none").length);
    await page.click("#legend-0");
    check(await hidden() === Number(first_group), `the first legend entry hid ${await hidden()} items`);
    await page.click("#legend-0");
    check(await hidden() === 0, "the first legend entry did not show its items again");

    // Zoom and the whole map again.
    const before = await page.getAttribute("#map svg", "viewBox");
    await page.mouse.move(400, 400);
    await page.mouse.wheel(0, -400);
    const zoomed = await page.getAttribute("#map svg", "viewBox");
    check(zoomed !== before && Number(zoomed.split(" ")[2]) < Number(before.split(" ")[2]), `zoom: ${before} -> ${zoomed}`);
    await page.click("#reset");
    const home = await page.getAttribute("#map svg", "viewBox");
    check(home.split(" ").slice(2).join(" ") === (await page.$eval("#map svg", (s) => s.getAttribute("width") + " " + s.getAttribute("height"))),
          `the whole map again: ${home}`);

    check(errors.length === 0, "console errors: " + errors.join(" | "));
    check(fetched.length === 0, "the page asked for " + fetched.join(", "));
    console.log(JSON.stringify({ x: box.x, y: box.y, r: box.r, fill: box.fill }));
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  for (const f of failures) console.error("FAIL: " + f);
  process.exit(failures.length ? 1 : 0);
})().catch((e) => { console.error("FAIL: " + e); process.exit(1); });
