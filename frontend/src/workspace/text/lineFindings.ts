import type { Paragraphs, Span } from "./paragraphs";

const NONE: readonly never[] = Object.freeze([]);

/** The first index in [0, length) for which `passes` holds, `passes` turning true once and staying so; length when none. */
function firstPassing(length: number, passes: (index: number) => boolean): number {
  let low = 0;
  let high = length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (passes(middle)) high = middle;
    else low = middle + 1;
  }
  return low;
}

/**
 * Each line's findings (those overlapping it, by start), worked out only for
 * the lines asked for: a document of thousands of lines draws a few dozen,
 * so opening it costs no pass over every line. A line whose findings are the
 * same objects as in `previous` (same lines) keeps its previous list object,
 * so views that compare inputs redraw only the lines whose findings changed.
 */
export class LineFindings<D extends Span> {
  /** reach[i]: the furthest end among the first i + 1 findings, so the first finding that can reach a line is found by bisection. */
  private readonly reach: Float64Array;
  private readonly lists = new Map<number, readonly D[]>();
  private readonly earlier: ReadonlyMap<number, readonly D[]>;

  constructor(
    private readonly paragraphs: Paragraphs,
    /** The findings sorted by start. */
    private readonly sorted: readonly D[],
    previous?: LineFindings<D>,
  ) {
    this.reach = new Float64Array(sorted.length);
    let furthest = Number.NEGATIVE_INFINITY;
    sorted.forEach((finding, i) => {
      furthest = Math.max(furthest, finding.end);
      this.reach[i] = furthest;
    });
    this.earlier = previous && previous.paragraphs === paragraphs ? previous.lists : new Map();
  }

  /** The findings overlapping line `index`, as `paragraphDetections` counts overlap, sorted by start. */
  of(index: number): readonly D[] {
    const known = this.lists.get(index);
    if (known) return known;
    const line = this.paragraphs.at(index);
    if (!line) return NONE;
    const { sorted, reach } = this;
    const first = firstPassing(sorted.length, (i) => reach[i]! > line.start);
    const after = firstPassing(sorted.length, (i) => sorted[i]!.start >= line.end);
    const found: D[] = [];
    for (let i = first; i < after; i += 1) if (sorted[i]!.end > line.start) found.push(sorted[i]!);
    const before = this.earlier.get(index);
    let list: readonly D[] = found.length === 0 ? NONE : found;
    if (before && before.length === found.length && before.every((d, i) => d === found[i])) list = before;
    this.lists.set(index, list);
    return list;
  }
}
