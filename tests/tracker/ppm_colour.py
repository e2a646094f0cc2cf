# Reads binary PPM pictures. `ppm_colour.py A`: prints the share (percent) of coloured pixels
# (channels more than 40 levels apart; the scene itself is grey). `ppm_colour.py A B`: prints the
# share of pixels whose colour differs by more than 24 levels between the two pictures.
import sys


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    i = 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[i + 1:i + 1 + width * height * 3]


w, h, a = read(sys.argv[1])
n = w * h
if len(sys.argv) == 2:
    coloured = sum(1 for k in range(0, 3 * n, 3) if max(a[k:k + 3]) - min(a[k:k + 3]) > 40)
    print("%.3f" % (100.0 * coloured / max(n, 1)))
else:
    _, _, b = read(sys.argv[2])
    moved = sum(1 for k in range(0, 3 * n, 3) if max(abs(a[k + c] - b[k + c]) for c in range(3)) > 24)
    print("%.3f" % (100.0 * moved / max(n, 1)))
