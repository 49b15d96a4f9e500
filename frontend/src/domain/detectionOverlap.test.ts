// @vitest-environment node
import { HeldSpanIndex, spanEnd, spanStart, type SpanSource } from "./detectionOverlap";

interface Span {
  start: number;
  end: number;
}

/** The rule as stated, for one pair. */
function spansConflict(added: SpanSource, held: SpanSource): boolean {
  const [a1, b1, a2, b2] = [spanStart(added), spanEnd(added), spanStart(held), spanEnd(held)];
  const overlap = Math.min(b1, b2) - Math.max(a1, a2);
  if (overlap <= 0) return false;
  const shorter = Math.min(b1 - a1, b2 - a2);
  return shorter > 0 && overlap > 0.5 * shorter;
}

/** Compares with every held span. */
function keptNaive(held: readonly Span[], batch: readonly Span[]): boolean[] {
  return batch.map((added) => !held.some((h) => spansConflict(added, h)));
}

function keptIndexed(index: HeldSpanIndex, batch: readonly Span[]): boolean[] {
  return batch.map((added) => !index.conflicts(added));
}

/** A small seeded generator, so that a failing case can be replayed. */
function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

describe("the overlap rule", () => {
  it.each<[string, Span, Span, boolean]>([
    ["covers all of the shorter span", { start: 10, end: 14 }, { start: 10, end: 18 }, true],
    ["exactly half of the shorter span", { start: 14, end: 30 }, { start: 10, end: 18 }, false],
    ["just over half", { start: 13, end: 30 }, { start: 10, end: 18 }, true],
    ["touching", { start: 18, end: 20 }, { start: 10, end: 18 }, false],
    ["apart", { start: 30, end: 40 }, { start: 10, end: 18 }, false],
    ["new span inside a held one", { start: 12, end: 13 }, { start: 0, end: 100 }, true],
    ["held span inside the new one", { start: 0, end: 100 }, { start: 50, end: 51 }, true],
    ["empty new span", { start: 12, end: 12 }, { start: 10, end: 18 }, false],
    ["empty held span", { start: 10, end: 18 }, { start: 12, end: 12 }, false],
  ])("%s", (_name, added, held, conflict) => {
    expect(spansConflict(added, held)).toBe(conflict);
    expect(HeldSpanIndex.of([held]).conflicts(added)).toBe(conflict);
  });

  it.each<[string, SpanSource, boolean]>([
    ["both original bounds", { start: 100, end: 108, original_start: 0, original_end: 8 }, true],
    ["only the original start", { start: 100, end: 8, original_start: 0 }, true],
    ["only the original end", { start: 0, end: 100, original_end: 8 }, true],
    ["original bounds elsewhere", { start: 0, end: 8, original_start: 200, original_end: 208 }, false],
    ["null original bounds", { start: 0, end: 8, original_start: null, original_end: null }, true],
  ])("compares by each original bound when present: %s", (_name, added, conflict) => {
    expect(HeldSpanIndex.of([{ start: 0, end: 8 }]).conflicts(added)).toBe(conflict);
    expect(HeldSpanIndex.of([added]).conflicts({ start: 0, end: 8 })).toBe(conflict);
  });

  it("agrees with the comparison against every held span, batch after batch", () => {
    for (let seed = 1; seed <= 300; seed++) {
      const next = random(seed);
      const width = 5 + Math.floor(next() * 60);
      const spanAt = (): Span => {
        const start = Math.floor(next() * width);
        // Mostly short spans, some long, some empty or reversed.
        const length = next() < 0.1 ? -Math.floor(next() * 3) : Math.floor(next() * (next() < 0.2 ? width : 8));
        return { start, end: start + length };
      };
      let held: Span[] = [];
      let index = HeldSpanIndex.empty();
      for (let batch = 0; batch < 6; batch++) {
        const added = Array.from({ length: Math.floor(next() * 12) }, spanAt);
        const expected = keptNaive(held, added);
        expect(keptIndexed(index, added), `seed ${seed}, batch ${batch}`).toEqual(expected);
        const kept = added.filter((_, i) => expected[i]);
        held = [...held, ...kept];
        index = index.with(kept);
      }
    }
  });

  it("leaves the index it was built from unchanged", () => {
    const before = HeldSpanIndex.of([{ start: 0, end: 4 }]);
    const after = before.with([{ start: 10, end: 14 }]);
    expect(before.conflicts({ start: 10, end: 14 })).toBe(false);
    expect(after.conflicts({ start: 10, end: 14 })).toBe(true);
    expect(after.size).toBe(2);
  });
});
