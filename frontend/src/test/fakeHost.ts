import { IPC_GLOBAL, type HostEvent, type IpcGlobal } from "../bridge";

/** Answers one command: return a value (or a promise of one); throw a string to refuse. */
export type CommandAnswer = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  /** Every command in the order the page invoked it. */
  calls: Array<{ command: string; args: Record<string, unknown> }>;
  /** Commands invoked so far, by name only. */
  commands(): string[];
  /** Sets how a command answers; unknown commands are refused like the host does. */
  answer(command: string, answer: CommandAnswer | unknown): void;
  /** Sends a host event to every page handler of it. */
  emit(event: string, payload?: unknown): void;
  /** Event names with a live subscription. */
  listening(): string[];
  /** Makes `listen` of an event fail. */
  refuseListen(event: string): void;
  remove(): void;
}

/**
 * Places a scripted host global on `window`, the way the desktop host does.
 * Answers are given per command; a thrown string is the host's refusal text.
 */
export function installFakeHost(answers: Record<string, CommandAnswer | unknown> = {}): FakeHost {
  const table = new Map<string, CommandAnswer | unknown>(Object.entries(answers));
  const handlers = new Map<string, Set<(event: HostEvent<unknown>) => void>>();
  const refusedListens = new Set<string>();
  const calls: FakeHost["calls"] = [];

  const ipc: IpcGlobal = {
    async invoke(command, args) {
      const plainArgs = (args ?? {}) as Record<string, unknown>;
      calls.push({ command, args: plainArgs });
      if (!table.has(command)) throw `Command ${command} not found`;
      const answer = table.get(command);
      return typeof answer === "function" ? await (answer as CommandAnswer)(plainArgs) : answer;
    },
    async listen(event, handler) {
      if (refusedListens.has(event)) throw `event ${event} is not allowed`;
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => {
        set.delete(handler);
      };
    },
  };
  (window as unknown as Record<string, unknown>)[IPC_GLOBAL] = ipc;

  return {
    calls,
    commands: () => calls.map((call) => call.command),
    answer: (command, answer) => table.set(command, answer),
    emit(event, payload = null) {
      for (const handler of [...(handlers.get(event) ?? [])]) handler({ event, payload });
    },
    listening: () => [...handlers.entries()].filter(([, set]) => set.size > 0).map(([event]) => event),
    refuseListen: (event) => refusedListens.add(event),
    remove() {
      delete (window as unknown as Record<string, unknown>)[IPC_GLOBAL];
    },
  };
}

/** A command answer that refuses with the host's text. */
export function refuse(text: string): CommandAnswer {
  return () => {
    throw text;
  };
}
