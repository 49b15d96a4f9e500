// Version order for the simple update route: dotted numbers, then an
// optional pre-release part after the first "-", which ranks below the
// release and is compared as plain text.

interface ReadVersion {
  numbers: number[];
  preRelease: string;
}

function readVersion(text: string): ReadVersion | null {
  const trimmed = text.trim();
  const dash = trimmed.indexOf("-");
  const numberPart = dash === -1 ? trimmed : trimmed.slice(0, dash);
  const preRelease = dash === -1 ? "" : trimmed.slice(dash + 1);
  const numbers: number[] = [];
  for (const piece of numberPart.split(".")) {
    const digits = /^\s*(\d+)/.exec(piece);
    if (!digits) return null;
    numbers.push(Number.parseInt(digits[1]!, 10));
  }
  return { numbers, preRelease };
}

/** -1, 0 or 1; an unreadable version (such as one with a leading "v") compares equal to anything. */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const left = readVersion(a);
  const right = readVersion(b);
  if (!left || !right) return 0;
  const length = Math.max(left.numbers.length, right.numbers.length);
  for (let i = 0; i < length; i += 1) {
    const x = left.numbers[i] ?? 0;
    const y = right.numbers[i] ?? 0;
    if (x !== y) return x > y ? 1 : -1;
  }
  if (left.preRelease === right.preRelease) return 0;
  if (left.preRelease === "") return 1;
  if (right.preRelease === "") return -1;
  return left.preRelease < right.preRelease ? -1 : 1;
}

export function isNewerVersion(candidate: string, current: string): boolean {
  return compareVersions(candidate, current) > 0;
}
