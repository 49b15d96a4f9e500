/** Elements whose right-click keeps the webview's own menu (copy, paste). */
const EDITABLE = 'input, textarea, select, [contenteditable]:not([contenteditable="false"])';

/**
 * Inside the host the webview's context menu offers little besides reload
 * and inspection, so it is kept only where text is edited.
 */
export function blockContextMenu(target: Document = document): void {
  target.addEventListener("contextmenu", (event) => {
    const element = event.target;
    if (element instanceof Element && element.closest(EDITABLE)) return;
    event.preventDefault();
  });
}
