#!/usr/bin/env python3
# Speaks the keyword helper's frames for tests. FAKE_KWS_SPOT names the frames (counting from 1) in
# which a keyword is heard; its answer goes out only once the next frame has come in, tagged with the
# resets received before the frame that held it. FAKE_KWS_FAIL ends the start with that last line;
# FAKE_KWS_DIE_AT ends the helper at that frame, saying "decoder lost".
import os
import struct
import sys

out = sys.stdout.buffer
spot = {int(x) for x in os.environ.get("FAKE_KWS_SPOT", "").split(",") if x}
die_at = int(os.environ.get("FAKE_KWS_DIE_AT", "0"))


def send(kind, payload=b""):
    out.write(kind + struct.pack("<I", len(payload)) + payload)
    out.flush()


if os.environ.get("FAKE_KWS_FAIL"):
    sys.stderr.write("loading\n" + os.environ["FAKE_KWS_FAIL"] + "\n")
    send(b"E")
    sys.exit(1)
send(b"R")
fed = resets = 0
waiting = None
while True:
    head = sys.stdin.buffer.read(5)
    if len(head) < 5:
        break
    count = struct.unpack("<I", head[1:])[0]
    sys.stdin.buffer.read(count * 4)
    if waiting is not None:
        send(b"K", struct.pack("<I", waiting) + b"okay")
        waiting = None
    if head[0:1] == b"Z":
        resets += 1
    else:
        fed += 1
        if fed == die_at:
            sys.stderr.write("decoder lost\n")
            sys.exit(3)
        if fed in spot:
            waiting = resets
