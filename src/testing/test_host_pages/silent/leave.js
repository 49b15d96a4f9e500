// Never calls frontend_booted; tries once to load a page of another origin.
window.location.href = "https://example.com/elsewhere";
