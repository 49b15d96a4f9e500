// Added to the built frontend at the backend's origin, it steers the settings
// tab as a user would: it opens the settings, the privacy group, and turns
// the assistant integration on; once the test lets it go on (by placing
// "proceed.txt" beside this file) it turns it off again. It reports each
// position it reached by requesting a path under /__probe/settings/, which
// the backend's request log passes to the host's output.
//
// Each round looks at the page afresh and does the next step from there, so
// a tab change by something else (a guided tour, say) only delays it. The
// elements are found by their place and id, whatever the interface language.

const report = (what) => fetch("/__probe/settings/" + what).catch(() => {});
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function settingsTabTrigger() {
  // The third of the application's tabs.
  return document.querySelectorAll('[role="tablist"] [role="tab"]')[2] ?? null;
}

function integrationSwitch() {
  return document.getElementById("integrations-toggle");
}

// One step towards the switch standing at `on`; true once it stands there.
function stepTowards(on) {
  const toggle = integrationSwitch();
  if (toggle) {
    if (toggle.getAttribute("aria-checked") === String(on)) return true;
    // Disabled until the host has answered, and while a switch runs.
    if (!toggle.disabled) toggle.click();
    return false;
  }
  const tab = settingsTabTrigger();
  if (!tab) return false;
  if (tab.getAttribute("aria-selected") !== "true") {
    // The tabs change on the pointer going down, as with a mouse.
    tab.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
    return false;
  }
  // The third group of the settings navigation holds the integration.
  const privacy = document.querySelectorAll('[data-testid="settings-tab"] nav button')[2];
  if (privacy && privacy.getAttribute("aria-current") !== "true") privacy.click();
  return false;
}

async function reach(on) {
  // A switch request is answered by the host; give each step time to land.
  while (!stepTowards(on)) await pause(250);
}

async function proceedAllowed() {
  const answer = await fetch("/proceed.txt", { cache: "no-store" }).catch(() => null);
  // A missing file is answered with the application's page.
  return answer !== null && answer.ok && (await answer.text()).trim() === "proceed";
}

async function drive() {
  await reach(true);
  report("on");
  while (!(await proceedAllowed())) await pause(250);
  await reach(false);
  report("off");
}

drive();
