"""A dialog's caption as a screenshot shows it: where the dialog's window is (the most common light
colour of the picture, the dialog's background), and the groups of ink along its first line of
ink, the caption's, from left to right: an icon, the title's text, each button. Pixels come from
ImageMagick; nothing here knows how the caption was drawn."""
import subprocess
from collections import Counter

INK = 40         # how far, summed over red, green and blue, a pixel is from its row's background
GAP = 6          # blank columns that part two groups; a title's letters and words stay closer
MIN_ROW = 40     # pixels of the dialog's colour in a row of the dialog


def read(path):
    size = subprocess.run(["identify", "-format", "%w %h", str(path)], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    data = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout
    return width, height, [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3])
                            for x in range(width)] for y in range(height)]


def distance(a, b):
    return sum(abs(p - q) for p, q in zip(a, b))


def dialog_box(pixels):
    """(left, top, right, bottom) of the dialog's background in the picture."""
    light = Counter(p for row in pixels for p in row if sum(p) > 3 * 200)
    colour = light.most_common(1)[0][0]
    rows = [y for y, row in enumerate(pixels) if row.count(colour) >= MIN_ROW]
    top, bottom = rows[0], rows[-1]
    counts = Counter(x for y in range(top, bottom + 1) for x, p in enumerate(pixels[y])
                     if p == colour)
    columns = [x for x, n in counts.items() if n >= (bottom - top) // 4]
    return min(columns), top, max(columns), bottom


def caption(path):
    """The dialog's box, and the groups of ink of its caption line as (left, right) columns."""
    _, _, pixels = read(path)
    left, top, right, bottom = dialog_box(pixels)
    inside = range(left + 2, right - 1)  # clear of the window's edge lines
    ink_columns, started = set(), False
    for y in range(top, bottom):
        row = [pixels[y][x] for x in inside]
        background = Counter(row).most_common(1)[0][0]
        ink = {x for x, p in zip(inside, row) if distance(p, background) > INK}
        if not ink and started:
            break
        started = started or bool(ink)
        ink_columns |= ink
    groups = []
    for x in sorted(ink_columns):
        if groups and x - groups[-1][1] <= GAP:
            groups[-1][1] = x
        else:
            groups.append([x, x])
    return (left, top, right, bottom), [tuple(g) for g in groups]
