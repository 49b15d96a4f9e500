// Reports what the served page may do and what it got: whether an injected
// inline script ran (the policy must block it), whether browser storage works
// on the asset origin, what an unknown path there answers, and the policy the
// page itself was served with.
function firstViolation() {
  return new Promise((resolve) => {
    document.addEventListener("securitypolicyviolation", (e) => resolve(e.violatedDirective), { once: true });
    setTimeout(() => resolve(null), 5000);
  });
}

export async function probe() {
  const report = { location: location.href };
  const violation = firstViolation();
  const inline = document.createElement("script");
  inline.textContent = "window.__inlineScriptRan = true;";
  document.head.appendChild(inline);
  report.inlineScriptRan = window.__inlineScriptRan === true;
  report.violatedDirective = await violation;

  try {
    localStorage.setItem("probe", "stored");
    report.localStorage = localStorage.getItem("probe");
  } catch (error) {
    report.localStorage = "error: " + error;
  }

  try {
    const response = await fetch("/api/health");
    report.healthStatus = response.status;
    report.healthContentType = response.headers.get("Content-Type");
    report.healthBody = (await response.text()).slice(0, 15);
  } catch (error) {
    report.healthError = String(error);
  }

  const page = await fetch("/index.html");
  report.pagePolicy = page.headers.get("Content-Security-Policy");

  // What each request path is answered with: the path itself, the path with
  // ".html", the path's index page, or else the boot page.
  report.serving = {};
  for (const path of ["/", "/index.html?x=1#y", "/favicon.svg/", "/%66avicon.svg", "/guide", "/docs",
                      "/assets/missing-00000000.js"]) {
    try {
      const response = await fetch(path);
      report.serving[path] = {
        status: response.status,
        type: response.headers.get("Content-Type"),
        policy: response.headers.get("Content-Security-Policy"),
        body: (await response.text()).slice(0, 40),
      };
    } catch (error) {
      report.serving[path] = { error: String(error) };
    }
  }
  return report;
}
