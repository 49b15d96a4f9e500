/** The anonymize tab: the current project's documents and the open document. */
export function AnonymizeWorkspace({ hasCopied }: { hasCopied: boolean }) {
  return (
    <div className="tavrin-tab-view" data-testid="anonymize-workspace" data-has-copied={hasCopied}>
      <div data-tour="paste-area" />
    </div>
  );
}
