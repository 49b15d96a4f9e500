/**
 * `compute` made to run once per argument object for as long as that object
 * lives, so work kept with a list survives renders that start over. Only for
 * objects never changed in place: a changed list is a new object.
 */
export function oncePerObject<K extends object, V>(compute: (key: K) => V): (key: K) => V {
  const results = new WeakMap<K, V>();
  return (key) => {
    if (results.has(key)) return results.get(key) as V;
    const value = compute(key);
    results.set(key, value);
    return value;
  };
}
