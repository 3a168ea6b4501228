#!/usr/bin/python3
# Writes half-clear.gif: a 4x4 GIF whose left half is its transparent colour (red)
# and whose right half is blue.
import os
from PIL import Image

picture = Image.new("P", (4, 4), 0)
picture.putpalette([255, 0, 0, 0, 0, 255] + [0, 0, 0] * 254)
for y in range(4):
    for x in range(2, 4):
        picture.putpixel((x, y), 1)
picture.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "half-clear.gif"), transparency=0)
