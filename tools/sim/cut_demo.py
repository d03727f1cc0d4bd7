#!/usr/bin/env python3
"""Cuts the demo dataset of orvane-sim out of the real fixtures.

The demo is a few collections that together hold every rarity, with the
knives and gloves of their cases, so that a machine without the fixtures can
still load a catalogue, price it and scan it. Items are copied whole, in
dataset order; the localization files keep exactly the tokens whose English
text names a weapon, finish, collection or case of those items (every token
with such a text, in file order, so a name table built from the excerpt
translates these names as one built from the full files); the price table
keeps the real Steam levels of the demo's market names.

    python3 tools/sim/cut_demo.py [--fixtures DIR] [--out DIR]

Defaults: tests/fixtures, and tools/sim/demo.
Re-running it over the same fixtures gives the same files.
"""
import argparse
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

# Two knife cases and a glove case (Mil-Spec to Covert, StatTrak, knives and
# gloves), and two map collections (Consumer Grade up, souvenirs).
COLLECTIONS = [
    "collection-set-community-4",   # The Breakout Collection: Butterfly Knife
    "collection-set-community-25",  # The Prisma 2 Collection: Prisma knives
    "collection-set-community-19",  # The Clutch Collection: gloves
    "collection-set-mirage-2021",   # The 2021 Mirage Collection
    "collection-set-anubis",        # The Anubis Collection
]
LANGUAGES = ["english", "russian", "schinese"]
PRICE_TABLE = os.path.join("samples", "bymykel_price_tracker_latest_usd_cents.json")
RARE = ("Knives", "Gloves")


def read(path):
    with open(path, encoding="utf-8-sig") as f:
        return json.load(f)


def write(path, value, indent=None):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        json.dump(value, f, ensure_ascii=False, indent=indent)
        f.write("\n")


def category(item):
    return (item.get("category") or {}).get("name")


def pick_items(skins):
    ordinary, crates = [], set()
    for it in skins:
        colls = it.get("collections") or []
        if category(it) not in RARE and colls and colls[0]["id"] in COLLECTIONS:
            ordinary.append(it["id"])
            crates.update(c["id"] for c in it.get("crates") or [])
    keep = set(ordinary)
    for it in skins:
        if category(it) in RARE and any(c["id"] in crates for c in it.get("crates") or []):
            keep.add(it["id"])
    return [it for it in skins if it["id"] in keep]


def texts_of(items):
    """English texts the name tables translate for these items."""
    out = set()
    for it in items:
        name = it["name"][2:] if it["name"].startswith("\u2605 ") else it["name"]
        weapon, _, finish = name.partition(" | ")
        out.add(weapon)
        if finish:
            out.add(finish)
        for c in (it.get("collections") or []) + (it.get("crates") or []):
            out.add(c["name"])
    return out


def hash_names(items):
    for it in items:
        name = it["name"]
        star = name.startswith("\u2605 ")
        base = name[2:] if star else name
        wears = [w["name"] for w in it.get("wears") or []] or [None]
        variants = [""] + (["StatTrak\u2122 "] if it.get("stattrak") else []) + (["Souvenir "] if it.get("souvenir") else [])
        for v in variants:
            prefix = ("\u2605 " if star else "") + v
            for w in wears:
                yield prefix + base + ("" if w is None else " (%s)" % w)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--fixtures", default=os.path.join(REPO, "tests", "fixtures"))
    ap.add_argument("--out", default=os.path.join(HERE, "demo"))
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    items = pick_items(read(os.path.join(args.fixtures, "skins.json")))
    write(os.path.join(args.out, "skins.json"), items, indent=1)

    wanted = texts_of(items)
    english = read(os.path.join(args.fixtures, "csgo_english.json"))["lang"]["Tokens"]
    keys = {k.lower() for k, v in english.items() if isinstance(v, str) and v in wanted}
    for lang in LANGUAGES:
        doc = read(os.path.join(args.fixtures, "csgo_%s.json" % lang))
        tokens = doc["lang"]["Tokens"]
        doc["lang"]["Tokens"] = {k: v for k, v in tokens.items() if k.lower() in keys}
        write(os.path.join(args.out, "csgo_%s.json" % lang), doc, indent=1)

    table = read(os.path.join(args.fixtures, PRICE_TABLE))
    prices = table["prices"]
    names = sorted(set(n for n in hash_names(items) if n in prices))
    write(os.path.join(args.out, "price_levels.json"),
          {"metadata": {"source": PRICE_TABLE, "updated_at": table["metadata"]["updated_at"], "currency": "USD"},
           "prices": {n: prices[n] for n in names}}, indent=1)

    print("%d items, %d localization tokens, %d price levels -> %s" % (len(items), len(keys), len(names), args.out))


if __name__ == "__main__":
    main()
