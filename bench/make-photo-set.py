#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the benchmark's photo set in a directory: make-photo-set.py DIR [MEGAPIXELS,...]

Every size comes as a baseline JPEG with 4:2:0 and with 4:4:4 chroma subsampling; the 12 megapixel
one also as a progressive 4:2:0 file. All are quality 90 and carry the seeded picture of
make-photo.py, so the 24 megapixel 4:2:0 file is byte for byte the photo of the README's figures.
The list of megapixel sizes (1, 5, 12, 24 by default) lets a quick run use a part of the set."""
import importlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
make_photo = importlib.import_module("make-photo").make_photo

# Megapixels -> width, height: the 3:2 frames of common cameras (the 12 MP one is a little off 3:2,
# so that one size is not an exact multiple of the target and its short side needs rounding).
SIZES = {1: (1224, 816), 5: (2736, 1824), 12: (4240, 2832), 24: (6000, 4000)}
QUALITY = 90
PROGRESSIVE_SIZE = 12


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    directory = sys.argv[1]
    wanted = [int(mp) for mp in sys.argv[2].split(",")] if len(sys.argv) > 2 else sorted(SIZES)
    unknown = [mp for mp in wanted if mp not in SIZES]
    if unknown:
        sys.exit(f"unknown size {unknown}; choose among {sorted(SIZES)}")
    os.makedirs(directory, exist_ok=True)
    for mp in wanted:
        width, height = SIZES[mp]
        image = make_photo(width, height)
        # Pillow's subsampling: 2 is 4:2:0, 0 is 4:4:4.
        variants = [("420", 2, False), ("444", 0, False)]
        if mp == PROGRESSIVE_SIZE:
            variants.append(("420-progressive", 2, True))
        for name, subsampling, progressive in variants:
            path = os.path.join(directory, f"photo-{mp:02d}mp-{name}.jpg")
            image.save(path, quality=QUALITY, subsampling=subsampling, progressive=progressive)
            print(f"{path} {width}x{height}")


if __name__ == "__main__":
    main()
