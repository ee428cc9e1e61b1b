#!/usr/bin/env python3
"""Writes the folder-search benchmark corpus: 10,000 Markdown files of about
5 KB of varied prose, nested three folders deep, plus a few large files.

Usage: make_corpus.py <folder>    (deterministic: the same corpus every time)

The word "zephyrine" occurs in exactly 1% of the small files (the rare
word); "the" is in nearly all of them (the common word).
"""
import os
import random
import sys

WORDS = """the of and to in is that it was for on are as with his they at be this from
have or by one had not but what all were when we there can an your which their said if
do will each about how up out them then she many some so these would other into has more
her two like him see time could no make than first been its who now people my made over
did down only way find use may water long little very after words called just where most
know get through back much before go good new write our used me man too any day same right
look think also around another came come work three word must because does part even place
well such here take why things help put years different away again off went old number
great tell men say small every found still between name should home big give air line set
own under read last never us left end along while might next sound below saw something
thought both few those always looked show large often together asked house world going want
school important until form food keep children feet land side without boy once animals life
enough took sometimes four head above kind began almost live page got earth need far hand
high year mother light parts country father let night following picture being study second
eyes soon times story boys since white days ever paper hard near sentence better best across
during today others however sure means knew its try told young miles sun ways thing whole
hear example heard several change answer room sea against top turned learn point city play
toward five using himself usually money seen cars morning river colour color grey gray
harbour lantern meadow orchard quill ink margin draft chapter essay notebook paragraph
whisper thunder autumn winter spring summer letter window garden bridge mountain valley
silver copper amber violet crimson indigo velvet marble granite willow cedar maple
""".split()

CJK = ["写作", "笔记", "文章", "段落", "灵感", "草稿", "中文", "日本語", "한국어"]


def sentence(rng):
    n = rng.randint(6, 18)
    words = [rng.choice(WORDS) for _ in range(n)]
    if rng.random() < 0.08:
        words.insert(rng.randint(0, n), rng.choice(CJK))
    if rng.random() < 0.1:
        words[0] = words[0].capitalize()
    s = " ".join(words)
    s = s[0].upper() + s[1:]
    return s + rng.choice([".", ".", ".", "!", "?", ";"])


def main():
    root = sys.argv[1]
    rng = random.Random(20261217)
    sentences = [sentence(rng) for _ in range(4000)]

    def paragraph():
        return " ".join(rng.choices(sentences, k=rng.randint(3, 7)))

    def document(rare):
        parts = ["# " + " ".join(rng.choices(WORDS, k=4)).title(), ""]
        size = 0
        target = rng.randint(4200, 5800)
        while size < target:
            kind = rng.random()
            if kind < 0.6:
                block = paragraph()
            elif kind < 0.75:
                block = "\n".join("- " + rng.choice(sentences) for _ in range(rng.randint(2, 5)))
            elif kind < 0.85:
                block = "## " + " ".join(rng.choices(WORDS, k=3))
            elif kind < 0.92:
                block = "> " + rng.choice(sentences) + " [link](other.md)"
            else:
                block = "```\ncode " + " ".join(rng.choices(WORDS, k=8)) + "\n```"
            parts.append(block)
            parts.append("")
            size += len(block) + 2
        if rare:
            i = rng.randrange(1, len(parts))
            parts.insert(i, "The zephyrine light over the harbour.")
        return "\n".join(parts) + "\n"

    count = 0
    for a in range(10):
        for b in range(10):
            for c in range(10):
                folder = os.path.join(root, f"d{a}", f"e{b}", f"f{c}")
                os.makedirs(folder, exist_ok=True)
                for f in range(10):
                    with open(os.path.join(folder, f"note-{a}{b}{c}{f}.md"), "w", encoding="utf-8") as out:
                        out.write(document(rare=(count % 100 == 37)))
                    count += 1
    big = os.path.join(root, "big")
    os.makedirs(big, exist_ok=True)
    for i, mb in enumerate([1, 1, 2, 2, 3]):
        with open(os.path.join(big, f"large-{i}.md"), "w", encoding="utf-8") as out:
            written = 0
            while written < mb * 1024 * 1024:
                p = paragraph() + "\n\n"
                out.write(p)
                written += len(p.encode("utf-8"))
    print(f"corpus: {count} notes and 5 large files in {root}")


if __name__ == "__main__":
    main()
