#!/usr/bin/env python3
"""Writes the page benchmark's folder: long.md, a document of 200,000 words
with headings, lists, emphasis, links and code, beside a tree of 5,000 nodes
in all (folders and small notes).

    make_page_corpus.py FOLDER
"""
import os
import random
import sys

WORDS = ("time person year way day thing man world life hand part child eye woman place work week case "
         "point government company number group problem fact river light garden letter window morning "
         "quiet slowly bright open write read think remember carry follow bring begin").split()


def sentence(rng, n):
    words = [rng.choice(WORDS) for _ in range(n)]
    words[0] = words[0].capitalize()
    r = rng.random()
    if r < 0.1:
        words[2] = f"**{words[2]}**"
    elif r < 0.2:
        words[3] = f"*{words[3]}*"
    elif r < 0.25:
        words[1] = f"[{words[1]}](https://example.com/{words[1]})"
    elif r < 0.3:
        words[4] = f"`{words[4]}`"
    return " ".join(words) + "."


def long_document(rng, total=200_000):
    out = ["# A long document", ""]
    count = 0
    section = 0
    while count < total:
        if count // 4000 > section:
            section = count // 4000
            out += [f"## Part {section}", ""]
        kind = rng.random()
        if kind < 0.08:
            items = [sentence(rng, 8) for _ in range(4)]
            out += [f"- {s}" for s in items] + [""]
            count += 32
        elif kind < 0.1:
            out += ["```", "let x = 1;", "print(x)", "```", ""]
        else:
            sentences = [sentence(rng, rng.randint(8, 18)) for _ in range(rng.randint(3, 7))]
            para = " ".join(sentences)
            count += len(para.split())
            out += [para, ""]
    return "\n".join(out)


def main():
    folder = sys.argv[1]
    rng = random.Random(7)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "long.md"), "w", encoding="utf-8") as f:
        f.write(long_document(rng))
    # 1 + 99 top-level notes + 100 folders of 48 notes = 5,000 nodes.
    for i in range(99):
        with open(os.path.join(folder, f"note {i:03}.md"), "w", encoding="utf-8") as f:
            f.write(f"# Note {i}\n\n{sentence(rng, 12)}\n")
    for d in range(100):
        sub = os.path.join(folder, f"folder {d:03}")
        os.makedirs(sub, exist_ok=True)
        for i in range(48):
            with open(os.path.join(sub, f"note {i:02}.md"), "w", encoding="utf-8") as f:
                f.write(f"# Note {d}.{i}\n\n{sentence(rng, 12)}\n")


if __name__ == "__main__":
    main()
