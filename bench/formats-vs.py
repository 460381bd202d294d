#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The helper of formats-vs.sh: makes its photo set and measures how close results are.

formats-vs.py photos DIR [COUNT]
    COUNT (16) photos of make-photo.py's kind, each with its own noise, from 1 to 24 megapixels
    (3:2, every fourth one a portrait), as quality-92 JPEG files photo-NN-MMmp.jpg.
formats-vs.py closeness REF_DIR OUT_DIR [DECODED_DIR]
    For every PNG of REF_DIR, the result of the same name (any extension) in OUT_DIR: prints one
    line "bytes psnr ssim mismatched" with the mean file size, the mean PSNR (dB, over the red,
    green and blue samples) and the mean SSIM (of the luma, Gaussian window of 11 taps, sigma 1.5).
    Results whose sides differ from the reference's are compared over the part both cover and
    counted in "mismatched". AVIF files are decoded by heif-convert (into DECODED_DIR)."""
import glob
import importlib
import os
import subprocess
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
make_photo = importlib.import_module("make-photo").make_photo

# Megapixels of the 16 photos: 1 to 24, mean 10.7.
MEGAPIXELS = [1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20, 22, 24]


def photos(directory, count):
    os.makedirs(directory, exist_ok=True)
    for n in range(count):
        mp = MEGAPIXELS[n % len(MEGAPIXELS)]
        # 3:2 frames, the long side a multiple of 3 so that the sides are whole.
        height = int(round((mp * 1e6 / 1.5) ** 0.5 / 2)) * 2
        width = height * 3 // 2
        if n % 4 == 3:
            width, height = height, width
        path = os.path.join(directory, f"photo-{n + 1:02d}-{mp:02d}mp.jpg")
        if not os.path.exists(path):
            make_photo(width, height, seed=1000 + n).save(path, quality=92)


def read_rgb(path, decoded):
    if path.lower().endswith(".avif"):
        os.makedirs(decoded, exist_ok=True)
        png = os.path.join(decoded, os.path.basename(path) + ".png")
        subprocess.run(["heif-convert", path, png], check=True, stdout=subprocess.DEVNULL)
        path = png
    image = Image.open(path)
    if image.mode == "I;16" or image.mode.startswith("RGB") and image.getbands() != ("R", "G", "B"):
        image = image.convert("RGB")
    array = np.asarray(image)
    if array.dtype == np.uint16:  # a 16-bit PNG: to 8 bits as the program does
        array = ((array.astype(np.uint32) * 255 + 32767) // 65535).astype(np.uint8)
    if array.ndim == 2:
        array = np.stack([array] * 3, axis=-1)
    return array[..., :3].astype(np.float64)


def psnr(a, b):
    mse = np.mean((a - b) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0**2 / mse)


def gaussian(plane, taps=11, sigma=1.5):
    """Separable Gaussian filter over the part of the plane the whole window covers."""
    k = np.exp(-((np.arange(taps) - taps // 2) ** 2) / (2 * sigma**2))
    k /= k.sum()
    h = sum(k[i] * plane[:, i : plane.shape[1] - taps + 1 + i] for i in range(taps))
    return sum(k[i] * h[i : h.shape[0] - taps + 1 + i, :] for i in range(taps))


def ssim(a, b):
    luma = np.array([0.299, 0.587, 0.114])
    x, y = a @ luma, b @ luma
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    mx, my = gaussian(x), gaussian(y)
    sxx = gaussian(x * x) - mx * mx
    syy = gaussian(y * y) - my * my
    sxy = gaussian(x * y) - mx * my
    s = ((2 * mx * my + c1) * (2 * sxy + c2)) / ((mx * mx + my * my + c1) * (sxx + syy + c2))
    return float(s.mean())


def closeness(ref_dir, out_dir, decoded):
    sizes, psnrs, ssims, mismatched = [], [], [], 0
    for ref in sorted(glob.glob(os.path.join(ref_dir, "*.PNG")) + glob.glob(os.path.join(ref_dir, "*.png"))):
        stem = os.path.splitext(os.path.basename(ref))[0]
        found = [p for p in glob.glob(os.path.join(out_dir, stem + ".*")) if not p.endswith(".png.png")]
        if len(found) != 1:
            sys.exit(f"closeness: {len(found)} results for {stem} in {out_dir}")
        a, b = read_rgb(ref, decoded), read_rgb(found[0], decoded)
        if a.shape != b.shape:
            mismatched += 1
            h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
            a, b = a[:h, :w], b[:h, :w]
        sizes.append(os.path.getsize(found[0]))
        psnrs.append(psnr(a, b))
        ssims.append(ssim(a, b))
    if not sizes:
        sys.exit(f"closeness: no reference in {ref_dir}")
    print(f"{np.mean(sizes):.0f} {np.mean(psnrs):.2f} {np.mean(ssims):.4f} {mismatched}")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    if sys.argv[1] == "photos":
        photos(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 16)
    elif sys.argv[1] == "closeness" and len(sys.argv) >= 4:
        decoded = sys.argv[4] if len(sys.argv) > 4 else os.path.join(sys.argv[3], "decoded")
        closeness(sys.argv[2], sys.argv[3], decoded)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
