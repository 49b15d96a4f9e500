export interface OperationToken {
  generation: number;
  signal: AbortSignal;
}

/**
 * Lets the newest of a stream of requests win: `begin` aborts the previous
 * request, and `isCurrent` tells a late answer of an older one to drop itself
 * even when its request could not be aborted in time.
 */
export class LatestOperation {
  generation = 0;
  controller: AbortController | null = null;

  begin(): OperationToken {
    this.controller?.abort();
    this.controller = new AbortController();
    this.generation += 1;
    return { generation: this.generation, signal: this.controller.signal };
  }

  isCurrent(generation: number): boolean {
    return generation === this.generation && !(this.controller?.signal.aborted ?? false);
  }

  cancel(): void {
    this.controller?.abort();
    this.controller = null;
    this.generation += 1;
  }
}
