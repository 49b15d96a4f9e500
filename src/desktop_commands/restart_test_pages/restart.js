// Served by the backend in place of the frontend: asks the host to restart
// when the test's plan says so (the test withdraws it after the first ask).
const ipc = window.__TAVRIN_IPC__;
const plan = await (await fetch("/plan.json", { cache: "no-store" })).json();
if (plan.restart) ipc.invoke("restart_application", {});
