/** The offsets a finding may carry; `original_*` take precedence one bound at a time. */
export interface SpanSource {
  start: number;
  end: number;
  original_start?: number | null;
  original_end?: number | null;
}

export interface Span {
  start: number;
  end: number;
}

/** The span a finding is compared by in the overlap rule. */
export function spanOf(finding: SpanSource): Span {
  return { start: finding.original_start ?? finding.start, end: finding.original_end ?? finding.end };
}

/**
 * True when a new span conflicts with a held one: they overlap by more than
 * half of the shorter span (exactly half does not conflict), and the shorter
 * span is not empty.
 */
export function spansConflict(added: Span, held: Span): boolean {
  const overlap = Math.min(added.end, held.end) - Math.max(added.start, held.start);
  if (!(overlap > 0)) return false;
  const shorter = Math.min(added.end - added.start, held.end - held.start);
  return shorter > 0 && overlap > 0.5 * shorter;
}

function upperBound(sorted: Float64Array, value: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid]! <= value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function lowerBound(sorted: Float64Array, value: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid]! < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function mergeSorted(a: Float64Array, b: Float64Array): Float64Array {
  const out = new Float64Array(a.length + b.length);
  let i = 0;
  let j = 0;
  let k = 0;
  while (i < a.length && j < b.length) out[k++] = a[i]! <= b[j]! ? a[i++]! : b[j++]!;
  while (i < a.length) out[k++] = a[i++]!;
  while (j < b.length) out[k++] = b[j++]!;
  return out;
}

/**
 * The held spans, arranged so that `conflicts` answers in logarithmic time.
 *
 * Two non-empty spans overlap by more than half of the shorter one exactly
 * when the midpoint of one lies strictly inside the other: more than half of
 * a span inside the other puts its midpoint there, and a midpoint strictly
 * inside leaves more than half of that span (or all of the shorter one)
 * inside. So a new span conflicts when a held midpoint lies inside it (a
 * search among the sorted midpoints) or when its own midpoint lies inside a
 * held span (the largest end among held spans that start before it).
 * Coordinates are doubled so that midpoints stay whole numbers.
 */
export class HeldSpanIndex {
  private constructor(
    /** Doubled midpoints (start + end), ascending. */
    private readonly mids: Float64Array,
    /** Doubled starts, ascending. */
    private readonly starts: Float64Array,
    /** Doubled ends in the order of `starts`. */
    private readonly ends: Float64Array,
    /** `maxEnds[i]` is the largest of `ends[0..i]`. */
    private readonly maxEnds: Float64Array,
  ) {}

  static empty(): HeldSpanIndex {
    return new HeldSpanIndex(new Float64Array(0), new Float64Array(0), new Float64Array(0), new Float64Array(0));
  }

  static of(spans: readonly Span[]): HeldSpanIndex {
    return HeldSpanIndex.empty().with(spans);
  }

  get size(): number {
    return this.mids.length;
  }

  conflicts(span: Span): boolean {
    // An empty or reversed span has no shorter length that could be exceeded;
    // NaN bounds fail the same test.
    if (!(span.end - span.start > 0)) return false;
    const firstMidAfterStart = upperBound(this.mids, 2 * span.start);
    if (firstMidAfterStart < this.mids.length && this.mids[firstMidAfterStart]! < 2 * span.end) return true;
    const mid = span.start + span.end;
    const lastStartingBefore = lowerBound(this.starts, mid) - 1;
    return lastStartingBefore >= 0 && this.maxEnds[lastStartingBefore]! > mid;
  }

  /** A new index holding these spans as well; this one is left unchanged. */
  with(spans: readonly Span[]): HeldSpanIndex {
    // Empty and reversed spans never take part in a conflict.
    const added = spans.filter((s) => s.end - s.start > 0);
    if (added.length === 0) return this;

    const mids = Float64Array.from(added, (s) => s.start + s.end).sort();
    const byStart = added.slice().sort((x, y) => x.start - y.start);

    const total = this.starts.length + byStart.length;
    const starts = new Float64Array(total);
    const ends = new Float64Array(total);
    let i = 0;
    let j = 0;
    for (let k = 0; k < total; k++) {
      const takeHeld = j >= byStart.length || (i < this.starts.length && this.starts[i]! <= 2 * byStart[j]!.start);
      if (takeHeld) {
        starts[k] = this.starts[i]!;
        ends[k] = this.ends[i++]!;
      } else {
        starts[k] = 2 * byStart[j]!.start;
        ends[k] = 2 * byStart[j++]!.end;
      }
    }
    const maxEnds = new Float64Array(total);
    let max = -Infinity;
    for (let k = 0; k < total; k++) {
      max = Math.max(max, ends[k]!);
      maxEnds[k] = max;
    }
    return new HeldSpanIndex(mergeSorted(this.mids, mids), starts, ends, maxEnds);
  }
}
