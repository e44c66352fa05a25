// A key press or a Shift-click looks up where a row stands in the shown
// list. With a thousand rows a scan per press is work that grows with the
// list; the list itself changes only with a batch of events (twice a second
// while downloads run), so its ids and their places are worked out once per
// list and kept beside it.

const idLists = new WeakMap<readonly { id: string }[], readonly string[]>();
const places = new WeakMap<readonly string[], Map<string, number>>();

/** The ids of a list of records, the same array for the same list. */
export function idsOf(list: readonly { id: string }[]): readonly string[] {
  let ids = idLists.get(list);
  if (!ids) {
    ids = list.map((item) => item.id);
    idLists.set(list, ids);
  }
  return ids;
}

/** Where `id` stands in `ids` (the first place), or -1. */
export function placeOf(ids: readonly string[], id: string | null): number {
  if (id === null) return -1;
  let map = places.get(ids);
  if (!map) {
    map = new Map();
    for (let i = ids.length - 1; i >= 0; i -= 1) map.set(ids[i], i);
    places.set(ids, map);
  }
  return map.get(id) ?? -1;
}
