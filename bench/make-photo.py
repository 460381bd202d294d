#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes a test photo of seeded gradients, noise and edges.

make-photo.py WIDTH HEIGHT OUT.jpg|OUT.bmp [QUALITY]"""
import sys

import numpy as np
from PIL import Image


def make_photo(width, height, seed=12345):
    """The picture as an RGB image: two gradients, a slow wave, a checkerboard of edges, noise."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    r = 255 * x / max(1, width - 1)
    g = 255 * y / max(1, height - 1)
    b = 128 + 100 * np.sin(x / 37.0) * np.cos(y / 53.0)
    edges = ((x // 97 + y // 89) % 2) * 40
    pixels = np.stack([r, g, b], axis=-1) + edges[..., None] + rng.normal(0, 12, (height, width, 3))
    return Image.fromarray(np.clip(pixels, 0, 255).astype(np.uint8), "RGB")


if __name__ == "__main__":
    width, height, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    quality = int(sys.argv[4]) if len(sys.argv) > 4 else 90
    image = make_photo(width, height)
    if out.lower().endswith(".bmp"):
        image.save(out)
    else:
        image.save(out, quality=quality)
