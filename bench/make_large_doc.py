#!/usr/bin/env python3
"""Writes a generated Markdown manuscript of about SIZE megabytes (10**6
bytes): the page benchmark's kind of prose, headings, lists and code, with
the line "MIDPOINT" halfway through, which the large-document benchmark
searches for to put the caret in the middle.

    make_large_doc.py FILE SIZE_MB
"""
import random
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
import make_page_corpus  # noqa: E402


def main():
    path, size = sys.argv[1], int(float(sys.argv[2]) * 1_000_000)
    # One block of about 2 MB, varied by its part numbers, repeated: the
    # generator is slow in Python, and repetition costs the editor the same.
    block = make_page_corpus.long_document(random.Random(11), total=300_000)
    block = block[block.index("\n## Part") + 1:] + "\n\n"
    written = 0
    half = size // 2
    marked = False
    n = 0
    with open(path, "w", encoding="utf-8") as f:
        f.write("# A long manuscript\n\n")
        while written < size:
            n += 1
            chunk = block.replace("## Part ", f"## Book {n}, part ")
            if not marked and written + len(chunk) >= half:
                cut = chunk.index("\n\n", max(0, half - written)) + 2
                chunk = chunk[:cut] + "MIDPOINT\n\n" + chunk[cut:]
                marked = True
            if written + len(chunk) > size:
                chunk = chunk[: chunk.rfind("\n\n", 0, size - written) + 1]
            f.write(chunk)
            written += len(chunk)
            if not chunk:
                break


if __name__ == "__main__":
    main()
