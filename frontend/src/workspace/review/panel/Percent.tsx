import { confidenceBand } from "../reviewGroups";

/** A confidence as a whole percentage, coloured by its band. */
export function Percent({ confidence }: { confidence: number }) {
  return (
    <span className="tavrin-confidence" data-band={confidenceBand(confidence)}>
      {Math.round(confidence * 100)}%
    </span>
  );
}
