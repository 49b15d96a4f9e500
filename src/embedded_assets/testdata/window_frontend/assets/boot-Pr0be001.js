import { probe } from "./probe-Pr0be002.js";

probe().then((report) => window.__TAVRIN_IPC__.invoke("embedded_page_report", report));
