#!/usr/bin/env python3
"""screen_holds.py SCREEN.rgb FRAME.rgb FRAME_WIDTH SCREEN_WIDTH [X Y LEVELS]

Whether a screenshot (8-bit RGB rows) holds a frame (the same).
Without X and Y: the frame pixel for pixel, anywhere on the screen; prints where ("at X,Y").
With them: the frame at X,Y, each colour within LEVELS of the frame's on most pixels (the system's
own YUV conversion and chroma filter differ a little from the player's, and most at sharp colour
edges); prints how far apart they are. Exits with 2 when the place holds one flat colour: the
system showed nothing there.
"""
import sys

screen = open(sys.argv[1], "rb").read()
frame = open(sys.argv[2], "rb").read()
width, screen_width = int(sys.argv[3]), int(sys.argv[4])
row, pitch = width * 3, screen_width * 3
height = len(frame) // row


def frame_at(start):
    return all(screen[start + r * pitch:start + (r + 1) * pitch][:row] == frame[r * row:(r + 1) * row]
               for r in range(height))


if len(sys.argv) == 5:
    start = screen.find(frame[:row])
    while start >= 0:
        if start % 3 == 0 and start % pitch + row <= pitch and frame_at(start):
            print(f"at {start % pitch // 3},{start // pitch}")
            sys.exit(0)
        start = screen.find(frame[:row], start + 1)
    print("not on the screen")
    sys.exit(1)

x, y, levels = int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
if x < 0 or y < 0 or x + width > screen_width or (y + height) * pitch > len(screen):
    print(f"{width}x{height} at {x},{y} is off the screen")
    sys.exit(1)
# A flat place: every colour within 2 levels (an overlay's key colour, and the key the player paints
# a level apart where its messages were).
low, high = [255] * 3, [0] * 3
for r in range(height):
    at = (y + r) * pitch + x * 3
    for c in range(3):
        values = screen[at + c:at + row:3]
        low[c], high[c] = min(low[c], min(values)), max(high[c], max(values))
if all(high[c] - low[c] <= 2 for c in range(3)):
    print(f"the place holds one flat colour (#{bytes(low).hex()} to #{bytes(high).hex()})")
    sys.exit(2)
total = far = 0
for r in range(height):
    at = (y + r) * pitch + x * 3
    for a, b in zip(screen[at:at + row], frame[r * row:(r + 1) * row]):
        d = abs(a - b)
        total += d
        far += d > levels
mean = total / len(frame)
share = 100.0 * far / len(frame)
# Most values close, and nothing like another picture: a frame of another time or a blank window
# is tens of levels away on average.
print(f"mean difference {mean:.2f} levels, {share:.2f} % of values more than {levels} apart")
sys.exit(0 if mean <= levels / 2 and share <= 5.0 else 1)
