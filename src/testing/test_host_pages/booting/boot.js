window.__TAVRIN_IPC__.invoke("frontend_booted", {});
