#!/usr/bin/env python3
"""Writes the benchmark corpus: replies shaped like the service's, in sizes
that make throughput measurable. Python standard library only.

Usage: make_corpus.py [DIR] [--no-100m]
  DIR defaults to /tmp/kivo-bench-corpus.

Files (each at least the size in its name; generation stops with the first
record that reaches it):
  expenses-10m.json, expenses-100m.json  compact expense lists
  expenses-10m-pretty.json               the same records, 4-space indent
  strings-10m.json                       long comment texts with escapes
  numbers-10m.json                       series of amounts, counts, rates
  SUMS                                   size and SHA-256 of each file

A fixed seed makes every run write the same bytes. The texts use what
replies hold: fractions with trailing zeros, negative amounts, integers
past 2^53, exponents, < > & and non-ASCII letters in names, raw U+2028 and
U+2029, \\uXXXX escapes with surrogate pairs, the short escapes, nested
arrays, empty objects and arrays, booleans and nulls.
"""
import hashlib
import json
import os
import random
import sys

SEED = 7319


class Num(str):
    """A number written exactly as given."""


class Ascii(str):
    """A string written with \\uXXXX for every non-ASCII character."""


def quote(s):
    return json.dumps(str(s), ensure_ascii=isinstance(s, Ascii))


def write(value, out, indent, level):
    """Appends the JSON text of `value` to the list `out`."""
    if isinstance(value, Num):
        out.append(str(value))
    elif isinstance(value, str):
        out.append(quote(value))
    elif value is None or isinstance(value, bool):
        out.append({None: "null", True: "true", False: "false"}[value])
    elif isinstance(value, int):
        out.append(str(value))
    elif isinstance(value, (dict, list)):
        is_dict = isinstance(value, dict)
        opening, closing = ("{", "}") if is_dict else ("[", "]")
        if not value:
            out.append(opening + closing)
            return
        inner = "" if indent is None else "\n" + " " * (indent * (level + 1))
        outer = "" if indent is None else "\n" + " " * (indent * level)
        colon = ":" if indent is None else ": "
        out.append(opening)
        items = value.items() if is_dict else ((None, v) for v in value)
        for i, (key, item) in enumerate(items):
            out.append(("," if i else "") + inner)
            if is_dict:
                out.append(quote(key) + colon)
            write(item, out, indent, level + 1)
        out.append(outer + closing)
    else:
        raise TypeError(type(value))


SHOPS = ["Bäckerei & Café <Süd>", "Papier Schulz KG", "Jones & Partner LLP",
         "Gasthof Zur Post", "Kraków Taxi Sp. z o.o.", "Fjällräven & Co AB",
         "Regionalbahn <Express>", "Air Example", "Cloud Hosting EU SARL",
         "Ride *Share", "Coffee House #42", "Parkhaus Flughafen",
         "Taquería & Bar", "Osteria dell'Angolo", "大阪タクシー",
         "Такси Петербург", "Front <&> Desk", "Καφέ Αθήνα", "Genossenschaft"]
GIVEN = ["Lena", "Jörg", "Amélie", "Zoë", "Paweł", "Søren", "Lea", "Inés",
         "Elif", "Ben", "Hélène", "Åsa", "Tom", "Yuki"]
FAMILY = ["Becker", "Jones", "Martín", "Lefèvre", "Nowak", "Sørensen",
          "Bianchi", "O'Neill", "Şahin", "Özdemir", "Krüger", "Dvořák"]
CURRENCIES = ["EUR", "USD", "GBP", "CHF", "SEK", "NOK", "PLN", "JPY"]
CATEGORIES = [("cat_trv", "Travel & Transport"), ("cat_food", "Meals <team>"),
              ("cat_off", "Office"), ("cat_sw", "Software & Services"),
              ("cat_htl", "Hotel / Lodging"), ("cat_misc", "Other")]
STATES = ["draft", "submitted", "approved", "rejected", "paid", "exported"]
LABELS = ["travel", "h1", "h2", "client", "fair", "team", "workshop", "monthly"]
WORDS = ("receipt for the team lunch with customer taxi to station hotel two "
         "nights fair ticket parking office desk lamp licence yearly renewal "
         "coffee dinner train flight Hamburg Köln Genève Lyon Gdańsk Malmö "
         "São Tomé crème brûlée über naïve").split()
ODD = ["<i>asap</i>", "R&D", "a < b > c", "col\tumn", "first\nsecond",
       "say \"hi\"", "C:\\temp", "a/b/c", "smile 🙂 done", "one\u2028two",
       "three\u2029four", "bell \u0007 byte", "£ 9,99"]


def money(rng, low=1, high=3000):
    cents = rng.randint(low * 100, high * 100)
    sign = "-" if rng.random() < 0.04 else ""
    return Num("%s%d.%02d" % (sign, cents // 100, cents % 100))


def timestamp(rng):
    return "2025-%02d-%02dT%02d:%02d:%02d.%03dZ" % (
        rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23),
        rng.randint(0, 59), rng.randint(0, 59), rng.randint(0, 999))


def text(rng, words):
    chosen = [rng.choice(WORDS) for _ in range(words)]
    if rng.random() < 0.25:
        chosen.insert(rng.randint(0, len(chosen)), rng.choice(ODD))
    return " ".join(chosen)


def sometimes_ascii(rng, s, chance=0.15):
    return Ascii(s) if rng.random() < chance else s


def expense(rng, n):
    currency = rng.choice(CURRENCIES)
    person = rng.choice(GIVEN) + " " + rng.choice(FAMILY)
    category = rng.choice(CATEGORIES)
    attachments = [{
        "id": "att_%08x" % rng.getrandbits(32),
        "name": sometimes_ascii(rng, "Quittung %d – %s.pdf" % (n, rng.choice(SHOPS))),
        "type": rng.choice(["application/pdf", "image/png", "image/jpeg"]),
        "bytes": rng.randint(10000, 5000000),
        "at": timestamp(rng),
        "pages": [{"n": k + 1, "w": 595, "h": 842,
                   "confidence": Num("0.%03d" % rng.randint(0, 999))}
                  for k in range(rng.randint(1, 3))],
        "extracted": {
            "total": money(rng),
            "taxes": [{"rate": Num(rng.choice(["19", "7", "0", "8.1", "20"])),
                       "amount": money(rng, 0, 150)}
                      for _ in range(rng.randint(0, 2))],
            "shop": rng.choice(SHOPS) if rng.random() < 0.6 else None,
        },
    } for _ in range(rng.choice([0, 1, 1, 2, 3]))]
    return {
        "id": "exp_%09d" % n,
        "externalId": rng.randint(2 ** 53, 2 ** 62) if rng.random() < 0.2 else n,
        "created": timestamp(rng),
        "modified": timestamp(rng),
        "day": "2025-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28)),
        "amount": {"value": money(rng), "currency": currency,
                   "rate": Num("1") if currency == "EUR"
                   else Num("%.5f" % rng.uniform(0.01, 170.0)),
                   "inEur": {"value": money(rng), "currency": "EUR"}},
        "shop": {"name": sometimes_ascii(rng, rng.choice(SHOPS)),
                 "mcc": str(rng.randint(3000, 9999)),
                 "country": rng.choice(["DE", "AT", "CH", "FR", "PL", "US", "JP"])},
        "category": {"id": category[0], "label": category[1]},
        "owner": {"id": "usr_%08x" % rng.getrandbits(32),
                  "name": sometimes_ascii(rng, person),
                  "mail": person.lower().replace(" ", ".") + "@example.org"},
        "state": rng.choice(STATES),
        "refundable": rng.random() < 0.5,
        "chargeable": rng.random() < 0.2,
        "project": None if rng.random() < 0.6 else {
            "id": "prj_%04d" % rng.randint(1, 500),
            "name": sometimes_ascii(rng, "Vorhaben " + rng.choice(WORDS))},
        "costCenter": None if rng.random() < 0.5 else "KST-%03d" % rng.randint(1, 999),
        "labels": rng.sample(LABELS, rng.randint(0, 3)),
        "comment": sometimes_ascii(rng, text(rng, rng.randint(0, 12)))
        if rng.random() < 0.7 else None,
        "attachments": attachments,
        "reviews": [{"by": "usr_%08x" % rng.getrandbits(32), "at": timestamp(rng),
                     "outcome": rng.choice(["ok", "declined"]),
                     "why": None if rng.random() < 0.6 else text(rng, 5)}
                    for _ in range(rng.randint(0, 2))],
        "extra": {} if rng.random() < 0.5 else {
            "ref": "R%d" % rng.randint(100, 999),
            "route": {"from": "Hamburg", "to": "Genève",
                      "km": Num("%.1f" % rng.uniform(1, 1000))}},
        "flags": [],
        "risk": Num(rng.choice(["2.5e-6", "4E+2", "0.0", "-0", "2.718281828"]))
        if rng.random() < 0.1 else 0,
    }


def comment(rng, n):
    paragraphs = [text(rng, rng.randint(20, 70)) for _ in range(rng.randint(2, 5))]
    return {
        "id": "cmt_%09d" % n,
        "expense": "exp_%09d" % rng.randint(1, 10 ** 6),
        "author": sometimes_ascii(rng, rng.choice(GIVEN) + " " + rng.choice(FAMILY)),
        "at": timestamp(rng),
        "title": sometimes_ascii(rng, text(rng, 7), 0.3),
        "body": sometimes_ascii(rng, "\n\n".join(paragraphs), 0.2),
        "html": "<p>" + text(rng, 25).replace("&", "&amp;") + "</p>",
        "files": [sometimes_ascii(rng, "scan %d & <copy>.pdf" % k)
                  for k in range(rng.randint(0, 3))],
    }


def series(rng, n):
    length = rng.randint(20, 60)
    level = rng.uniform(10, 4000)
    return {
        "costCenter": "KST-%03d" % (n % 1000),
        "currency": rng.choice(CURRENCIES),
        "firstDay": 20000 + n,
        "amounts": [Num("%.2f" % (level * rng.uniform(0.3, 1.7)))
                    for _ in range(length)],
        "counts": [rng.randint(0, 400) for _ in range(length)],
        "ratios": [Num("%.6g" % rng.uniform(0.0001, 4.0)) for _ in range(length // 2)],
        "changes": [Num("%.3e" % rng.uniform(-1e6, 1e6)) for _ in range(length // 4)],
        "sum": Num("%.2f" % (level * length)),
    }


KINDS = {"expenses": (expense, 0), "comments": (comment, 1), "series": (series, 2)}


def reply(kind, size, indent):
    """One list reply of at least `size` bytes: {"<kind>": [...], "page": {...}}."""
    make, offset = KINDS[kind]
    rng = random.Random(SEED * 10 + offset)
    items = []
    length = 0
    while length < size:
        item = make(rng, len(items) + 1)
        out = []
        write(item, out, None, 0)
        length += len("".join(out).encode("utf-8")) + 1
        items.append(item)
    page = {"count": len(items), "next": None, "more": False,
            "asOf": "2025-06-30T12:00:00Z", "filter": {}}
    out = []
    write({kind: items, "page": page}, out, indent, 0)
    data = "".join(out).encode("utf-8")
    json.loads(data)  # must be valid
    return data


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    folder = args[0] if args else "/tmp/kivo-bench-corpus"
    plan = [
        ("expenses-10m.json", "expenses", 10_000_000, None),
        ("expenses-10m-pretty.json", "expenses", 10_000_000, 4),
        ("strings-10m.json", "comments", 10_000_000, None),
        ("numbers-10m.json", "series", 10_000_000, None),
    ]
    if "--no-100m" not in sys.argv:
        plan.append(("expenses-100m.json", "expenses", 100_000_000, None))
    os.makedirs(folder, exist_ok=True)
    sums = []
    for name, kind, size, indent in plan:
        data = reply(kind, size, indent)
        path = os.path.join(folder, name)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)
        sums.append("%s %d %s" % (name, len(data), hashlib.sha256(data).hexdigest()))
        print("wrote %s (%d bytes)" % (path, len(data)), file=sys.stderr)
    with open(os.path.join(folder, "SUMS"), "w") as f:
        f.write("\n".join(sums) + "\n")


if __name__ == "__main__":
    main()
