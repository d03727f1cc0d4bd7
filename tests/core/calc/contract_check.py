"""Works out trade-up contracts independently of the C++ evaluation.

Reads a scenario as JSON on standard input and prints what the contract
should give: cost, expected value, chances, outcome floats, float segments,
the safe window and buy-order fits. Prices come only from a Market.CSGO list
and Steam listings with bids, so every rule used here is short enough to
check by eye.

Scenario: {"items": [dataset items], "market": {name: [price, volume]},
"listings": {name: [price, count]}, "bids": {name: bid},
"inputs": [{"id", "float", "variant", "price"?}], "buy", "sell",
"min_out_volume"}
"""
import json
import math
import struct
import sys

RAR = ["Consumer Grade", "Industrial Grade", "Mil-Spec Grade", "Restricted", "Classified", "Covert", "Extraordinary"]
WEARS = [("Factory New", "FN", 0.0, 0.07), ("Minimal Wear", "MW", 0.07, 0.15), ("Field-Tested", "FT", 0.15, 0.38),
         ("Well-Worn", "WW", 0.38, 0.45), ("Battle-Scarred", "BS", 0.45, 1.0)]
FEE_MARKET, FEE_STEAM = 0.05, 0.13
STEP = 0.0002  # no rouble rate in these scenarios

sc = json.load(sys.stdin)
market, listings, bids = sc.get("market", {}), sc.get("listings", {}), sc.get("bids", {})


def wear_of(f):
    for w in WEARS:
        if w[3] > f:
            return w
    return WEARS[-1]


class S:
    def __init__(self, item, coll, rarity):
        self.id, self.en = item["id"], item["name"]
        self.coll, self.r = coll, RAR.index(rarity)
        self.lo = float(item.get("min_float") or 0)
        self.hi = 1.0 if item.get("max_float") is None else float(item["max_float"])
        self.st = bool(item.get("stattrak"))
        self.wears = [w["name"] for w in item.get("wears") or []]

    def market_name(self, wear, variant):
        prefix = {"normal": "", "stattrak": "StatTrak™ ", "souvenir": "Souvenir "}[variant]
        star, base = ("★ ", self.en[2:]) if self.en.startswith("★ ") else ("", self.en)
        return star + prefix + base + (" (" + wear + ")" if self.wears else "")

    def norm(self, f):
        span = self.hi - self.lo
        return 0.0 if span <= 0 else (f - self.lo) / span

    def denorm(self, n):
        return self.lo + n * (self.hi - self.lo)


skins, knives_by_crate, crates_of = {}, {}, {}
for it in sc["items"]:
    if it["category"]["name"] in ("Knives", "Gloves"):
        if not it.get("crates"):
            continue
        k = S(it, "rare:" + it["crates"][0]["id"], "Extraordinary")
        skins[k.id] = k
        for c in it["crates"]:
            knives_by_crate.setdefault(c["id"], []).append(k)
        continue
    c = it["collections"][0]["id"]
    s = S(it, c, it["rarity"]["name"])
    skins[s.id] = s
    for cr in it.get("crates") or []:
        crates_of.setdefault(c, []).append(cr["id"])


def pool(coll, r, variant):
    if r == 5:
        seen, out = set(), []
        for cr in crates_of.get(coll, []):
            for k in knives_by_crate.get(cr, []):
                if k.en not in seen:
                    seen.add(k.en)
                    out.append(k)
        out.sort(key=lambda k: k.en)
        return [k for k in out if k.st] if variant == "stattrak" else out
    return [s for s in skins.values() if s.coll == coll and s.r == r + 1]


def listing(name):
    return listings.get(name)


def buy(name, source):
    if source == "order":
        b, l = bids.get(name), listing(name)
        if not b or not l:
            return None
        return (min(b + STEP, l[0]), "steam_order")
    cands = []
    if source in ("market", "best") and name in market:
        cands.append((market[name][0], "market"))
    if source in ("steam", "best") and listing(name):
        cands.append((listing(name)[0], "steam"))
    if not cands:
        return None
    return min(cands, key=lambda c: c[0])  # min keeps the first of equal prices


def sell(name, source):
    """(net, volume): "history" mode without any sales history prices Steam at the bid."""
    cands = []
    if source in ("market", "best") and name in market:
        p, v = market[name]
        ref = listing(name)
        if ref:
            p = min(p, ref[0])
        cands.append((p * (1 - FEE_MARKET), v))
    if source in ("steam", "best") and listing(name):
        ask, count = listing(name)
        b = bids.get(name)
        p = min(b, ask) if b else ask * 0.85
        cands.append((p * (1 - FEE_STEAM), count))
    if not cands:
        return None
    best = cands[0]
    for c in cands[1:]:
        if c[0] > best[0]:
            best = c
    return best


def evaluate(fits=None):
    ins = [(skins[i["id"]], float(i["float"]), i.get("variant", "normal"), i.get("price")) for i in sc["inputs"]]
    n_items = len(ins)
    r = ins[0][0].r
    variant_out = "stattrak" if all(v == "stattrak" for _, _, v, _ in ins) else "normal"
    rows, cost, norm_sum, colls = [], 0.0, 0.0, {}
    for s, f, v, own in ins:
        name = s.market_name(wear_of(f)[0], v)
        if own is not None:
            price, source = float(own), "своя"
        else:
            price, source = buy(name, sc["buy"])
        order_price = None
        if source == "steam_order":
            order_price = price
            if fits and name in fits:
                price *= fits[name]["factor"]
        rows.append({"skin": s, "name": name, "float": f, "variant": v, "price": price, "source": source,
                     "wear": wear_of(f)[1], "order_price": order_price})
        cost += price
        norm_sum += s.norm(f)
        colls[s.coll] = colls.get(s.coll, 0) + 1
    avg = norm_sum / n_items
    outs = {}
    for coll, n in colls.items():
        p = pool(coll, r, variant_out)
        for o in p:
            if o.id in outs:
                outs[o.id]["prob"] += n / n_items / len(p)
                continue
            flt = o.denorm(avg)
            name = o.market_name(wear_of(flt)[0], variant_out)
            q = sell(name, sc["sell"])
            illiquid = q is not None and q[1] < sc.get("min_out_volume", 0)
            value = 0.0 if q is None or illiquid else q[0]
            outs[o.id] = {"skin": o, "name": name, "prob": n / n_items / len(p), "float": flt, "value": value}
    ev = sum(o["prob"] * o["value"] for o in outs.values())
    p_profit = sum(o["prob"] for o in outs.values() if o["value"] > cost)

    # Float segments.
    points = {0.0, 1.0}
    for s in [o["skin"] for o in outs.values()] + [row["skin"] for row in rows]:
        span = s.hi - s.lo
        if span <= 0:
            continue
        for _, _, lo, hi in WEARS:
            for b in (lo, hi):
                x = (b - s.lo) / span
                if 0 < x < 1:
                    points.add(first_reaching(s, b, x))
    points = sorted(points)
    kept = [points[0]]
    for x in points[1:]:
        if x - kept[-1] >= SAME_EDGE:
            kept.append(x)
    points = kept
    segs = []
    for a, b in zip(points, points[1:]):
        m = (a + b) / 2
        key = ([wear_of(o["skin"].denorm(m))[0] for o in outs.values()],
               [wear_of(row["skin"].denorm(m))[0] for row in rows])
        if segs and segs[-1]["key"] == key:
            segs[-1]["hi"] = b
            continue
        c = 0.0
        for row, w in zip(rows, key[1]):
            short = [x[1] for x in WEARS if x[0] == w][0]
            if row["source"] == "своя" or short == row["wear"]:
                c += row["price"]
                continue
            q1 = buy(row["skin"].market_name(wear_of(row["float"])[0], row["variant"]), sc["buy"])
            q2 = buy(row["skin"].market_name(w, row["variant"]), sc["buy"])
            if not q1 or not q2 or q1[0] == 0:
                c = None
                break
            c += row["price"] * q2[0] / q1[0]
        seg_ev = 0.0
        vals = []
        for o, w in zip(outs.values(), key[0]):
            q = sell(o["skin"].market_name(w, variant_out), sc["sell"])
            v = q[0] if q and q[1] >= sc.get("min_out_volume", 0) else 0.0
            vals.append(v)
            seg_ev += o["prob"] * v
        segs.append({"key": key, "lo": a, "hi": b, "ev": seg_ev, "cost": c})
    cur = next((i for i, s in enumerate(segs) if s["lo"] <= avg < s["hi"]), len(segs) - 1)
    segs[cur]["cost"] = cost
    profitable = [s["cost"] is not None and s["ev"] - s["cost"] > 0 for s in segs]
    if profitable[cur]:
        i = j = cur
        while i > 0 and profitable[i - 1]:
            i -= 1
        while j + 1 < len(segs) and profitable[j + 1]:
            j += 1
        floor, limit, safe = segs[i]["lo"], segs[j]["hi"], True
    else:
        floor, limit, safe = segs[cur]["lo"], segs[cur]["hi"], False
    for row in rows:
        s = row["skin"]
        row["min_float_safe"] = float32_at_or_above(max(s.lo, s.denorm(floor)))
        row["max_float"] = float32_at_or_below(min(s.hi, s.denorm(limit)))
    return {"cost": cost, "ev": ev, "profit": ev - cost, "roi": ev / cost - 1 if cost else 0, "p_profit": p_profit,
            "avg_norm": avg, "norm_floor": floor, "norm_limit": limit, "safe": safe,
            "outcomes": {o["name"]: {"prob": o["prob"], "float": o["float"]} for o in outs.values()},
            "segments": [[s["lo"], s["hi"], s["ev"], s["cost"]] for s in segs], "rows": rows}


SAME_EDGE = 1e-12  # one edge of two skins, computed twice


def first_reaching(s, b, x):
    """The first position whose float reaches the edge b, from a guess x."""
    while s.denorm(x) < b:
        x = math.nextafter(x, 2.0)
    while math.nextafter(x, -1.0) > 0 and s.denorm(math.nextafter(x, -1.0)) >= b:
        x = math.nextafter(x, -1.0)
    return x


def float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def float32_next(f, up):
    """The next 32-bit float after f (f >= 0) upwards or downwards."""
    bits = struct.unpack("<I", struct.pack("<f", f))[0]
    if f == 0 and not up:
        return -float32_next(0.0, True)
    return struct.unpack("<f", struct.pack("<I", bits + (1 if up else -1)))[0]


def float32_at_or_above(x):
    f = float32(x)
    return f if f >= x else float32_next(f, True)


def float32_at_or_below(x):
    f = float32(x)
    return f if f <= x else float32_next(f, False)


def order_fits(result):
    fits, groups = {}, {}
    for row in result["rows"]:
        if row["source"] == "steam_order":
            groups.setdefault(row["name"], []).append(row)
    for name, group in groups.items():
        row, s = group[0], group[0]["skin"]
        _, _, blo, bhi = wear_of(row["float"])
        a, b = max(blo, s.lo), min(bhi, s.hi)
        lo, hi = max(a, row["min_float_safe"]), min(b, row["max_float"])
        p = 1.0 if b - a <= 1e-9 else min(1.0, max(0.0, (hi - lo) / (b - a)))
        order = row["order_price"] or row["price"]
        bid = bids.get(name) or order
        loss = max(0.0, 1 - bid * (1 - FEE_STEAM) / order)
        fits[name] = {"p": p, "factor": 1 + (1 / max(p, 0.02) - 1) * loss,
                      "buy_qty": math.ceil(len(group) / max(p, 0.02))}
    return fits


res = evaluate()
fits = {}
if sc["buy"] == "order":
    fits = order_fits(res)
    if fits:
        res = evaluate(fits)
res.pop("rows")
res["fits"] = fits
print(json.dumps(res, ensure_ascii=False))
