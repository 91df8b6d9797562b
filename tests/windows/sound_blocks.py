#!/usr/bin/env python3
"""sound_blocks.py TRACK.wav RECORDING.raw MIN_PERCENT

Which of the track's 32-frame blocks arrive, exactly and in order, in a recording of the sound
device's output (raw samples in the track's own format). Wine's sound path over PulseAudio loses
the start, drops a few frames now and then and cuts what is still queued when the player closes,
so the blocks that arrive are checked rather than the whole track. Prints the count; fails when
fewer than MIN_PERCENT of the track's blocks arrived in order, or when any arrived out of order.
Silent blocks and blocks the track holds more than once say nothing of the order, and are left out.
"""
import sys

BLOCK_FRAMES = 32


def wav_samples(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"sound_blocks: {path}: not a WAV file")
    at = 12
    block_align = 0
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if tag == b"fmt ":
            block_align = int.from_bytes(data[at + 20:at + 22], "little")
        elif tag == b"data":
            if block_align == 0:
                sys.exit(f"sound_blocks: {path}: data before its format")
            return data[at + 8:at + 8 + size], block_align
        at += 8 + size + (size & 1)
    sys.exit(f"sound_blocks: {path}: no data chunk")


def main():
    track, frame_bytes = wav_samples(sys.argv[1])
    recording = open(sys.argv[2], "rb").read()
    minimum = float(sys.argv[3])
    size = BLOCK_FRAMES * frame_bytes
    index = {}
    repeated = set()
    for i in range(len(track) // size):
        block = track[i * size:(i + 1) * size]
        if block in index:
            repeated.add(block)
        index.setdefault(block, i)
    for block in repeated:
        del index[block]
    index.pop(bytes(size), None)
    if not index:
        sys.exit("sound_blocks: the track has no block to look for")
    # The device's gaps and drops shift the blocks by whole frames: look at every frame boundary,
    # and past a block once it is found.
    arrived = []
    at = 0
    while at + size <= len(recording):
        i = index.get(recording[at:at + size])
        if i is None:
            at += frame_bytes
        else:
            arrived.append(i)
            at += size
    in_order = out_of_order = 0
    last = -1
    for i in arrived:
        if i > last:
            in_order += 1
            last = i
        else:
            out_of_order += 1
    percent = 100.0 * in_order / len(index)
    print(f"{in_order} of {len(index)} blocks in order ({percent:.1f} %), {out_of_order} out of order")
    sys.exit(0 if percent >= minimum and out_of_order == 0 else 1)


main()
