#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Splits the instructions of a callgrind profile into the encoder libraries'
share and the rest.

The libraries' share is the inclusive cost of every call that our own code
(the objects matched by --ours) makes into libvorbis, libvorbisenc or libogg,
so whatever those libraries call in turn (libm, memcpy, qsort) counts as
theirs. Everything else is ours: our own functions, the C library and
libsndfile calls we make, and program start-up. When the module carries the
libraries linked in (the bundled build), a function of our object is ours
when its name is (tandrel..., BRW_..., main), and a call from one of ours to
a libvorbis or libogg entry point (vorbis_..., ogg_..., oggpack_...) in the
same object is a call into the libraries.

  callgrind_share.py CALLGRIND_OUT --ours REGEX [--json]
"""
import argparse
import collections
import json
import re
import sys

CODEC = re.compile(r"lib(vorbis|vorbisenc|ogg)\.so")
# The libraries' entry points, and our own functions, by name: for an object
# with the libraries linked in.
CODEC_ENTRY = re.compile(r"^(vorbis_|ogg_|oggpack_)")
OUR_FUNCTION = re.compile(r"tandrel|BRW_|^main$")
# Ours by name but called by the libraries only (their allocation, routed
# through the plug-in): already in the libraries' inclusive share.
CODEC_HOOK = re.compile(r"tandrel_codec_|AllocateCodecBlock")
# Library functions that call back into our code (the C start-up calls main),
# so their inclusive cost is not the library's own.
CALLS_BACK = re.compile(r"^__libc_start_(main|call_main)")
NAME_KINDS = {"ob": "ob", "cob": "ob", "fl": "fl", "fi": "fl", "fe": "fl", "cfi": "fl", "cfl": "fl",
              "fn": "fn", "cfn": "fn"}


class Names:
    """Callgrind's string compression: '(7) name' defines id 7, '(7)' reuses it."""

    def __init__(self):
        self.tables = collections.defaultdict(dict)

    def resolve(self, kind, text):
        match = re.match(r"\((\d+)\)\s*(.*)", text)
        if not match:
            return text
        ident, name = match.groups()
        table = self.tables[NAME_KINDS[kind]]
        if name:
            table[ident] = name
        return table.get(ident, "?")


def first_cost(line):
    fields = line.split()
    return int(fields[1]) if len(fields) > 1 else 0


def bundling_objects(path):
    """The objects that define a libvorbis or libogg entry point themselves."""
    names = Names()
    ob, found = "", set()
    with open(path, encoding="utf-8", errors="replace") as profile:
        for raw in profile:
            key, _, value = raw.rstrip("\n").partition("=")
            if key in NAME_KINDS:
                name = names.resolve(key, value)
                if key == "ob":
                    ob = name
                elif key == "fn" and CODEC_ENTRY.search(name):
                    found.add(ob)
    return found


def parse(path, ours):
    bundling = bundling_objects(path)

    def ours_function(ob, fn):
        return ours.search(ob) and (ob not in bundling or (OUR_FUNCTION.search(fn) and not CODEC_HOOK.search(fn)))

    names = Names()
    total = None
    ob = fn = ""
    call_ob = call_fn = None
    pending_call = False
    exclusive_by_object = collections.Counter()
    ours_exclusive_by_fn = collections.Counter()
    codec_inclusive = 0
    ours_calls_elsewhere = collections.Counter()
    with open(path, encoding="utf-8", errors="replace") as profile:
        for raw in profile:
            line = raw.rstrip("\n")
            if not line:
                continue
            head = line[0]
            if head.isdigit() or head in "+-*":
                cost = first_cost(line)
                if pending_call:
                    pending_call = False
                    target_ob = call_ob if call_ob is not None else ob
                    into_codec = CODEC.search(target_ob) or (target_ob in bundling and
                                                             CODEC_ENTRY.search(call_fn or ""))
                    if ours_function(ob, fn) and into_codec:
                        codec_inclusive += cost
                    elif ours_function(ob, fn) and not ours.search(target_ob) and not CALLS_BACK.search(call_fn or ""):
                        ours_calls_elsewhere[(short(target_ob), call_fn)] += cost
                    call_ob = call_fn = None
                else:
                    exclusive_by_object[short(ob)] += cost
                    if ours_function(ob, fn):
                        ours_exclusive_by_fn[(short(ob), fn)] += cost
                continue
            key, _, value = line.partition("=")
            if key == "ob":
                ob = names.resolve(key, value)
            elif key == "fn":
                fn = names.resolve(key, value)
            elif key == "cob":
                call_ob = names.resolve(key, value)
            elif key == "cfn":
                call_fn = names.resolve(key, value)
            elif key in ("fl", "fi", "fe", "cfi", "cfl"):
                names.resolve(key, value)
            elif key == "calls":
                pending_call = True
            elif line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    if total is None:
        total = sum(exclusive_by_object.values())
    return total, codec_inclusive, exclusive_by_object, ours_exclusive_by_fn, ours_calls_elsewhere


def short(obj):
    return obj.rsplit("/", 1)[-1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("profile")
    parser.add_argument("--ours", required=True, help="regular expression for our own objects")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    total, codec, by_object, ours_fns, elsewhere = parse(args.profile, re.compile(args.ours))
    if total == 0:
        sys.exit("error: the profile %s holds no instructions; was callgrind's collection on?" % args.profile)
    rest = total - codec
    ours_own = sum(ours_fns.values())
    called = sum(elsewhere.values())
    result = {
        "total": total,
        "codec": codec,
        "rest": rest,
        "rest_percent": 100.0 * rest / total,
        "ours_own": ours_own,
        "ours_called_libraries": called,
        "startup_and_other": rest - ours_own - called,
        "top_own": [[f"{o}:{f}", c] for (o, f), c in ours_fns.most_common(8)],
        "top_called": [[f"{o}:{f}", c] for (o, f), c in elsewhere.most_common(8)],
        "exclusive_by_object": [[o, c] for o, c in by_object.most_common(10)],
    }
    if args.json:
        print(json.dumps(result))
        return
    print(f"total instructions          {total:>15,}")
    print(f"libvorbis/libogg (incl.)    {codec:>15,}  {100.0 * codec / total:7.3f} %")
    print(f"rest                        {rest:>15,}  {result['rest_percent']:7.3f} %")
    print(f"  our own functions         {ours_own:>15,}")
    print(f"  libraries we call         {called:>15,}")
    print(f"  start-up and other        {result['startup_and_other']:>15,}")
    for label, rows in (("top own functions", result["top_own"]), ("top calls we make", result["top_called"])):
        print(label)
        for name, cost in rows:
            print(f"  {cost:>15,}  {name}")


if __name__ == "__main__":
    main()
