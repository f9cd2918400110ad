#!/usr/bin/env python3
"""OCR on the office corpus (bench/ocr_corpus): character error rate, reading order and seconds a
page of the product's PDF reader against the tesseract command line on the same page images.
A figure, not a test.

    corpus_bench.py CORPUS_DIR [PDF_OCR_TOOL ...]   (default build/kasanemi_pdf_ocr)

Run it on the cores the comparison is about, for example `taskset -c 0,1 corpus_bench.py ...`;
the command line runs one process a usable core, as the product runs one reader a core.

CER: edit distance over the truth's length after NFKC with all white space removed, weighted by
length over the documents of a condition. Order: the share of the truth's segments (lines, rows,
columns) found in the reading in their order (longest increasing run of their places)."""

import concurrent.futures
import difflib
import os
import subprocess
import sys
import time
import unicodedata

CONDITIONS = ["clean300", "degraded300", "degraded200", "degraded150", "upside200"]


def normal(text):
    return "".join(c for c in unicodedata.normalize("NFKC", text) if not c.isspace())


def edit_distance(a, b):
    """Levenshtein distance, bit-parallel (Myers, Hyyrö)."""
    if not a:
        return len(b)
    if not b:
        return len(a)
    peq = {}
    for i, c in enumerate(a):
        peq[c] = peq.get(c, 0) | (1 << i)
    m = len(a)
    mask, high = (1 << m) - 1, 1 << (m - 1)
    pv, mv, score = mask, 0, m
    for c in b:
        eq = peq.get(c, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = mv | (~(xh | pv) & mask)
        mh = pv & xh
        if ph & high:
            score += 1
        elif mh & high:
            score -= 1
        ph = ((ph << 1) | 1) & mask
        mh = (mh << 1) & mask
        pv = mh | (~(xv | ph) & mask)
        mv = ph & xv
    return score


def order_score(truth_lines, reading):
    got = normal(reading)
    places = []
    segments = [normal(line) for line in truth_lines]
    segments = [s for s in segments if len(s) >= 4]
    for segment in segments:
        match = difflib.SequenceMatcher(None, got, segment, autojunk=False).find_longest_match(
            0, len(got), 0, len(segment))
        if match.size >= max(3, len(segment) // 3):
            places.append(match.a - match.b)
    # longest strictly increasing run of places, in the truth's order
    tails = []
    for p in places:
        lo, hi = 0, len(tails)
        while lo < hi:
            mid = (lo + hi) // 2
            if tails[mid] < p:
                lo = mid + 1
            else:
                hi = mid
        tails[lo:lo + 1] = [p]
    return len(tails) / len(segments) if segments else 1.0


def product_pages(tool, pdf, count):
    started = time.monotonic()
    out = subprocess.run([tool, pdf], capture_output=True, text=True).stdout
    seconds = time.monotonic() - started
    pages = [[] for _ in range(count)]
    for line in out.splitlines():
        if line.startswith("P") and "\t" in line:
            number, text = line[1:].split("\t", 1)
            if number.isdigit() and 1 <= int(number) <= count:
                pages[int(number) - 1].append(text)
    return ["\n".join(p) for p in pages], seconds / count


def cli_pages(images):
    def read(image):
        return subprocess.run(["tesseract", image, "-", "-l", "jpn", "--psm", "3"],
                              capture_output=True, text=True,
                              env={**os.environ, "OMP_THREAD_LIMIT": "1"}).stdout
    started = time.monotonic()
    cores = len(os.sched_getaffinity(0))
    with concurrent.futures.ThreadPoolExecutor(max_workers=cores) as pool:
        texts = list(pool.map(read, images))
    return texts, (time.monotonic() - started) / len(images)


def main():
    corpus = sys.argv[1]
    tools = sys.argv[2:] or ["build/kasanemi_pdf_ocr"]
    names = sorted(f[:-4] for f in os.listdir(os.path.join(corpus, "truth")) if f.endswith(".txt"))
    truth = {}
    for name in names:
        with open(os.path.join(corpus, "truth", name + ".txt"), encoding="utf-8") as f:
            truth[name] = f.read().splitlines()
    readers = [(os.path.relpath(t) if len(tools) > 1 else "kasanemi", t) for t in tools]
    readers.append(("tesseract CLI", None))
    print(f"cores: {len(os.sched_getaffinity(0))}")
    summary = []
    for condition in CONDITIONS:
        images = [os.path.join(corpus, condition, name + ".jpg") for name in names]
        print(f"\n## {condition}\n")
        print("| document | " + " | ".join(f"{label} CER / order" for label, _ in readers) + " |")
        print("|---|" + "---|" * len(readers))
        results = []
        for label, tool in readers:
            if tool:
                texts, seconds = product_pages(tool, os.path.join(corpus, condition + ".pdf"), len(names))
            else:
                texts, seconds = cli_pages(images)
            errors = [edit_distance(normal("\n".join(truth[n])), normal(t)) for n, t in zip(names, texts)]
            orders = [order_score(truth[n], t) for n, t in zip(names, texts)]
            results.append((errors, orders, seconds))
        for i, name in enumerate(names):
            length = len(normal("\n".join(truth[name])))
            cells = [f"{100 * r[0][i] / length:.1f} % / {r[1][i]:.2f}" for r in results]
            print(f"| {name} | " + " | ".join(cells) + " |")
        total = sum(len(normal("\n".join(truth[n]))) for n in names)
        cells = [f"**{100 * sum(r[0]) / total:.1f} %** / {sum(r[1]) / len(names):.2f}" for r in results]
        print("| all | " + " | ".join(cells) + " |")
        print("| s/page | " + " | ".join(f"{r[2]:.2f}" for r in results) + " |")
        summary.append((condition, results, total))
    print("\n## Summary: CER (s/page)\n")
    print("| condition | " + " | ".join(label for label, _ in readers) + " |")
    print("|---|" + "---|" * len(readers))
    for condition, results, total in summary:
        print(f"| {condition} | " + " | ".join(f"{100 * sum(r[0]) / total:.1f} % ({r[2]:.2f})" for r in results) + " |")


if __name__ == "__main__":
    main()
