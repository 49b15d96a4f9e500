import { Fragment, memo, useMemo } from "react";
import { placeholderSegments } from "../../domain/placeholderSegments";

/** The anonymized text with its placeholders picked out. */
export const PlaceholderText = memo(function PlaceholderText({ text }: { text: string }) {
  const runs = useMemo(() => placeholderSegments(text), [text]);
  return (
    <div className="tavrin-result__text" data-testid="anonymized-text">
      {runs.map((run, index) =>
        run.isPlaceholder ? (
          <mark key={index} className="tavrin-placeholder">
            {run.text}
          </mark>
        ) : (
          <Fragment key={index}>{run.text}</Fragment>
        ),
      )}
    </div>
  );
});
