/** The offsets a finding may carry; `original_*` take precedence one bound at a time. */
export interface SpanSource {
  start: number;
  end: number;
  original_start?: number | null;
  original_end?: number | null;
}

/** Where a finding's span starts for the overlap rule: `original_start` when present. */
export function spanStart(finding: SpanSource): number {
  return finding.original_start ?? finding.start;
}

/** Where a finding's span ends for the overlap rule: `original_end` when present. */
export function spanEnd(finding: SpanSource): number {
  return finding.original_end ?? finding.end;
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
 * Held spans sorted for the two searches of the overlap rule. Blocks never
 * change once built.
 */
class SpanBlock {
  constructor(
    /** Doubled midpoints (start + end), ascending. */
    readonly mids: Float64Array,
    /** Doubled starts, ascending. */
    readonly starts: Float64Array,
    /** Doubled ends in the order of `starts`. */
    readonly ends: Float64Array,
    /** `maxEnds[i]` is the largest of `ends[0..i]`. */
    readonly maxEnds: Float64Array,
  ) {}

  get size(): number {
    return this.mids.length;
  }

  /** Built from doubled bounds of non-empty spans. */
  static of(starts: readonly number[], ends: readonly number[]): SpanBlock {
    const count = starts.length;
    const mids = new Float64Array(count);
    const order = new Uint32Array(count);
    for (let k = 0; k < count; k++) {
      mids[k] = (starts[k]! + ends[k]!) / 2;
      order[k] = k;
    }
    mids.sort();
    order.sort((x, y) => starts[x]! - starts[y]!);
    const sortedStarts = new Float64Array(count);
    const sortedEnds = new Float64Array(count);
    for (let k = 0; k < count; k++) {
      sortedStarts[k] = starts[order[k]!]!;
      sortedEnds[k] = ends[order[k]!]!;
    }
    return new SpanBlock(mids, sortedStarts, sortedEnds, runningMax(sortedEnds));
  }

  static merge(a: SpanBlock, b: SpanBlock): SpanBlock {
    const total = a.size + b.size;
    const starts = new Float64Array(total);
    const ends = new Float64Array(total);
    let i = 0;
    let j = 0;
    for (let k = 0; k < total; k++) {
      if (j >= b.size || (i < a.size && a.starts[i]! <= b.starts[j]!)) {
        starts[k] = a.starts[i]!;
        ends[k] = a.ends[i++]!;
      } else {
        starts[k] = b.starts[j]!;
        ends[k] = b.ends[j++]!;
      }
    }
    return new SpanBlock(mergeSorted(a.mids, b.mids), starts, ends, runningMax(ends));
  }

  /** A held midpoint strictly between the doubled bounds. */
  hasMidBetween(doubledStart: number, doubledEnd: number): boolean {
    const first = upperBound(this.mids, doubledStart);
    return first < this.mids.length && this.mids[first]! < doubledEnd;
  }

  /** A held span with the doubled point strictly inside it. */
  covers(doubledPoint: number): boolean {
    const lastStartingBefore = lowerBound(this.starts, doubledPoint) - 1;
    return lastStartingBefore >= 0 && this.maxEnds[lastStartingBefore]! > doubledPoint;
  }
}

function runningMax(values: Float64Array): Float64Array {
  const out = new Float64Array(values.length);
  let max = -Infinity;
  for (let k = 0; k < values.length; k++) {
    max = Math.max(max, values[k]!);
    out[k] = max;
  }
  return out;
}

/**
 * The held spans, arranged so that `conflicts` answers in logarithmic time.
 * A new finding conflicts with a held one when they overlap by more than
 * half of the shorter span (exactly half does not), the shorter one not
 * being empty.
 *
 * Two non-empty spans overlap by more than half of the shorter one exactly
 * when the midpoint of one lies strictly inside the other: more than half of
 * a span inside the other puts its midpoint there, and a midpoint strictly
 * inside leaves more than half of that span (or all of the shorter one)
 * inside. So a new span conflicts when a held midpoint lies inside it (a
 * search among the sorted midpoints) or when its own midpoint lies inside a
 * held span (the largest end among held spans that start before it).
 * Coordinates are doubled so that midpoints stay whole numbers.
 *
 * Spans are kept in a few sorted blocks whose sizes at least double from the
 * newest to the oldest: adding a batch builds a block for it and merges it
 * with blocks no larger, so a run of many batches costs O(n log n) in all
 * rather than a full rebuild per batch, and an index is never changed once
 * built (an older findings list keeps its own).
 */
export class HeldSpanIndex {
  private constructor(private readonly blocks: readonly SpanBlock[]) {}

  static empty(): HeldSpanIndex {
    return new HeldSpanIndex([]);
  }

  static of(findings: readonly SpanSource[]): HeldSpanIndex {
    return HeldSpanIndex.empty().with(findings);
  }

  get size(): number {
    return this.blocks.reduce((sum, block) => sum + block.size, 0);
  }

  /** Whether a new finding overlaps a held one by more than half of the shorter span. */
  conflicts(finding: SpanSource): boolean {
    const start = spanStart(finding);
    const end = spanEnd(finding);
    // An empty or reversed span has no shorter length that could be exceeded;
    // NaN bounds fail the same test.
    if (!(end - start > 0)) return false;
    for (const block of this.blocks) {
      if (block.hasMidBetween(2 * start, 2 * end) || block.covers(start + end)) return true;
    }
    return false;
  }

  /** A new index holding these findings' spans as well; this one is left unchanged. */
  with(findings: readonly SpanSource[]): HeldSpanIndex {
    // Empty and reversed spans never take part in a conflict.
    const starts: number[] = [];
    const ends: number[] = [];
    for (const finding of findings) {
      const start = spanStart(finding);
      const end = spanEnd(finding);
      if (end - start > 0) {
        starts.push(2 * start);
        ends.push(2 * end);
      }
    }
    if (starts.length === 0) return this;
    const blocks = [...this.blocks];
    let added = SpanBlock.of(starts, ends);
    while (blocks.length > 0 && blocks[blocks.length - 1]!.size <= added.size) {
      added = SpanBlock.merge(blocks.pop()!, added);
    }
    blocks.push(added);
    return new HeldSpanIndex(blocks);
  }
}
