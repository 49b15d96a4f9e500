const MINUTE = 60_000;
const HOUR = 3_600_000;
const DAY = 86_400_000;

/**
 * The age of a time stamp as a short phrase in the runtime's own language
 * ("2 hours ago", "yesterday"); from 30 days on, the date. A time in the
 * future reads as now.
 */
export function formatRelativeTime(time: string, now: number = Date.now()): string {
  const then = new Date(time);
  const elapsed = now - then.getTime();
  const minutes = Math.floor(elapsed / MINUTE);
  const hours = Math.floor(elapsed / HOUR);
  const days = Math.floor(elapsed / DAY);
  const phrase = new Intl.RelativeTimeFormat(undefined, { numeric: "auto" });
  if (minutes < 1) return phrase.format(0, "minute");
  if (minutes < 60) return phrase.format(-minutes, "minute");
  if (hours < 24) return phrase.format(-hours, "hour");
  if (days < 30) return phrase.format(-days, "day");
  return then.toLocaleDateString();
}
