#!/usr/bin/env python3
"""Builds a large Figma nodes answer for bench/json_bench from the real answers in
shared/fixtures/figma-real: the top-level frames of every page, repeated under new
node ids until the answer reaches the wanted size.

    bench/make_nodes_input.py [--mb 60] [--indent N] [--out bench/out/nodes-large.json]

Without --indent the answer is minified, as Figma's API sends it.
"""
import argparse
import glob
import itertools
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.normpath(os.path.join(HERE, "..", "..", "shared", "fixtures", "figma-real"))


def frames():
    found = []
    for path in sorted(glob.glob(os.path.join(FIXTURES, "*", "*.json"))):
        with open(path, encoding="utf-8") as f:
            answer = json.load(f)
        if "document" in answer:
            for page in answer["document"].get("children", []):
                found.extend(c for c in page.get("children", []) if isinstance(c, dict))
        for wrapper in (answer.get("nodes") or {}).values():
            if wrapper and isinstance(wrapper.get("document"), dict):
                found.append(wrapper["document"])
    return found


def renumber(node, copy, counter):
    """A copy of the layer tree with fresh ids, so that every frame is distinct."""
    if isinstance(node, dict):
        out = {}
        for key, value in node.items():
            if key == "id" and isinstance(value, str):
                out[key] = f"{copy}:{next(counter)}"
            else:
                out[key] = renumber(value, copy, counter)
        return out
    if isinstance(node, list):
        return [renumber(v, copy, counter) for v in node]
    return node


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=float, default=60)
    parser.add_argument("--indent", type=int, default=None)
    parser.add_argument("--out", default=os.path.join(HERE, "out", "nodes-large.json"))
    args = parser.parse_args()

    source = frames()
    separators = (",", ":") if args.indent is None else (",", ": ")
    nodes = {}
    size = 0
    target = int(args.mb * 1024 * 1024)
    for copy in itertools.count(1000):
        frame = renumber(source[copy % len(source)], copy, itertools.count(1))
        nodes[frame["id"]] = {"document": frame, "components": {}, "schemaVersion": 0, "styles": {}}
        size += len(json.dumps(frame, indent=args.indent, separators=separators, ensure_ascii=False).encode())
        if size >= target:
            break
    answer = {
        "name": "Benchmark",
        "lastModified": "2025-03-05T21:22:13Z",
        "thumbnailUrl": "https://example.invalid/thumbnail",
        "version": "1",
        "role": "owner",
        "editorType": "figma",
        "nodes": nodes,
    }
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(answer, f, indent=args.indent, separators=separators, ensure_ascii=False)
    print(f"{args.out}: {os.path.getsize(args.out) / 1e6:.1f} MB, {len(nodes)} frames")


if __name__ == "__main__":
    main()
