/** The list without `item` when it holds it, else with `item` added at its end; the others keep their order. */
export function toggled<T>(list: readonly T[], item: T): T[] {
  return list.includes(item) ? list.filter((entry) => entry !== item) : [...list, item];
}
