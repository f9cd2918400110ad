#!/usr/bin/env python3
"""Makes the OCR corpus: every document printed by Chromium, drawn at 300 dpi by Poppler, then
scanned as an office scanner would, with ImageMagick, and wrapped into image-only PDFs.

    make_corpus.py OUT_DIR

OUT_DIR/<condition>/<document>.jpg   the page image, its resolution in the JPEG header
OUT_DIR/<condition>.pdf              the condition's pages, one document a page, in name order
OUT_DIR/truth/<document>.txt         the ground truth
Needs chromium, pdftoppm (poppler-utils) and convert (imagemagick); see README.md."""

import os
import random
import struct
import subprocess
import sys
import tempfile

from documents import DOCUMENTS

# name: (dpi, degraded, upside down)
CONDITIONS = {
    "clean300": (300, False, False),
    "degraded300": (300, True, False),
    "degraded200": (200, True, False),
    "degraded150": (150, True, False),
    "upside200": (200, True, True),
}


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def print_pdf(html_path, pdf_path):
    run("chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
        f"--print-to-pdf={pdf_path}", "file://" + os.path.abspath(html_path))
    info = subprocess.run(["pdfinfo", pdf_path], capture_output=True, text=True).stdout
    pages = next(int(line.split()[-1]) for line in info.splitlines() if line.startswith("Pages:"))
    if pages != 1:
        raise SystemExit(f"{html_path}: {pages} pages, the corpus wants one")


def scan(master, out, dpi, degraded, upside_down, seed):
    rng = random.Random(seed)
    args = ["convert", master]
    if dpi != 300:
        args += ["-filter", "Triangle", "-resize", f"{dpi / 3:.4f}%"]
    if degraded:
        angle = rng.choice([-1, 1]) * rng.uniform(1.0, 2.0)
        args += ["-background", "white", "-rotate", f"{angle:.2f}",
                 "-blur", f"0x{0.5 * dpi / 200:.2f}",
                 "+level", "0%,86%",                              # grey paper
                 "-seed", str(seed), "-attenuate", "0.5", "+noise", "Gaussian"]
    if upside_down:
        args += ["-rotate", "180"]
    args += ["-colorspace", "Gray", "-units", "PixelsPerInch", "-density", str(dpi),
             "-quality", "60" if degraded else "92", out]
    run(*args)


def jpeg_size(path):
    with open(path, "rb") as f:
        data = f.read()
    i = 2
    while i < len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height, data[i + 9]
        i += 2 + length
    raise ValueError(path)


def write_image_pdf(pdf_path, images):
    """A PDF whose pages are the JPEG pictures only (no text layer), each page the picture's size."""
    objects = []
    kids = []
    for path, dpi in images:
        width, height, components = jpeg_size(path)
        with open(path, "rb") as f:
            data = f.read()
        w_pt, h_pt = width * 72 / dpi, height * 72 / dpi
        colour = "/DeviceGray" if components == 1 else "/DeviceRGB"
        image = (f"<< /Type /XObject /Subtype /Image /Width {width} /Height {height} /ColorSpace {colour} "
                 f"/BitsPerComponent 8 /Filter /DCTDecode /Length {len(data)} >>\nstream\n").encode() + data + b"\nendstream"
        content = f"q {w_pt:.3f} 0 0 {h_pt:.3f} 0 0 cm /Im0 Do Q".encode()
        objects.append(image)
        image_no = len(objects) + 2
        objects.append(f"<< /Length {len(content)} >>\nstream\n".encode() + content + b"\nendstream")
        content_no = len(objects) + 2
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {w_pt:.3f} {h_pt:.3f}] "
                       f"/Resources << /XObject << /Im0 {image_no} 0 R >> >> /Contents {content_no} 0 R >>".encode())
        kids.append(len(objects) + 2)
    head = [b"<< /Type /Catalog /Pages 2 0 R >>",
            f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] /Count {len(kids)} >>".encode()]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(head + objects, start=1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(offsets) + 1}\n0000000000 65535 f \n".encode()
    out += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
    out += f"trailer\n<< /Size {len(offsets) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(pdf_path, "wb") as f:
        f.write(out)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "ocr_corpus_out"
    os.makedirs(os.path.join(out_dir, "truth"), exist_ok=True)
    masters = {}
    with tempfile.TemporaryDirectory() as work:
        for name, make in sorted(DOCUMENTS.items()):
            markup, truth = make()
            with open(os.path.join(out_dir, "truth", name + ".txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(truth) + "\n")
            html_path = os.path.join(out_dir, "truth", name + ".html")
            with open(html_path, "w", encoding="utf-8") as f:
                f.write(markup)
            pdf_path = os.path.join(work, name + ".pdf")
            print_pdf(html_path, pdf_path)
            run("pdftoppm", "-r", "300", "-gray", "-singlefile", "-png", pdf_path, os.path.join(work, name))
            masters[name] = os.path.join(out_dir, "truth", name + "_300.png")
            os.replace(os.path.join(work, name + ".png"), masters[name])
        for seed, (condition, (dpi, degraded, upside_down)) in enumerate(sorted(CONDITIONS.items())):
            folder = os.path.join(out_dir, condition)
            os.makedirs(folder, exist_ok=True)
            images = []
            for number, name in enumerate(sorted(masters)):
                image = os.path.join(folder, name + ".jpg")
                scan(masters[name], image, dpi, degraded, upside_down, seed * 100 + number)
                images.append((image, dpi))
            write_image_pdf(os.path.join(out_dir, condition + ".pdf"), images)
            print(condition, len(images), "pages")


if __name__ == "__main__":
    main()
