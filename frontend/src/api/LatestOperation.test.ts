// @vitest-environment node
import { LatestOperation } from "./LatestOperation";

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("LatestOperation", () => {
  it("a second begin aborts the first and makes it stale", () => {
    const op = new LatestOperation();
    const first = op.begin();
    const second = op.begin();
    expect(first.signal.aborted).toBe(true);
    expect(op.isCurrent(first.generation)).toBe(false);
    expect(second.signal.aborted).toBe(false);
    expect(op.isCurrent(second.generation)).toBe(true);
  });

  it("cancel leaves no earlier generation current", () => {
    const op = new LatestOperation();
    const first = op.begin();
    const second = op.begin();
    op.cancel();
    expect(second.signal.aborted).toBe(true);
    expect(op.controller).toBeNull();
    expect(op.isCurrent(first.generation)).toBe(false);
    expect(op.isCurrent(second.generation)).toBe(false);
    expect(op.isCurrent(op.generation)).toBe(true);
  });

  it("a request aborted from elsewhere stops being current", () => {
    const op = new LatestOperation();
    const token = op.begin();
    op.controller?.abort();
    expect(op.isCurrent(token.generation)).toBe(false);
  });

  it("drops the late answer of a superseded request that could not be aborted", async () => {
    const op = new LatestOperation();
    const applied: string[] = [];
    // A request that ignores its signal, as a response already in flight does.
    const load = async (answer: Promise<string>) => {
      const token = op.begin();
      const value = await answer;
      if (op.isCurrent(token.generation)) applied.push(value);
    };
    const slow = deferred<string>();
    const fast = deferred<string>();
    const older = load(slow.promise);
    const newer = load(fast.promise);
    fast.resolve("newer");
    await newer;
    slow.resolve("older");
    await older;
    expect(applied).toEqual(["newer"]);
  });
});
