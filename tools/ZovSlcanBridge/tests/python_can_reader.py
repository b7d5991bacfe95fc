"""An SLCAN client as python-can opens one by default (no bit rate): prints the identifier and
data of each frame it receives, in hex, until it has `count` frames or `seconds` passed.

    python3 python_can_reader.py <port> <count> <seconds>
"""
import sys
import time

import can

port, count, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
bus = can.Bus(interface="slcan", channel=f"socket://127.0.0.1:{port}")
print("open", flush=True)
deadline = time.monotonic() + seconds
received = 0
try:
    while received < count and time.monotonic() < deadline:
        frame = bus.recv(timeout=0.2)
        if frame is None:
            continue
        print(f"{frame.arbitration_id:03X} {frame.data.hex().upper()}", flush=True)
        received += 1
finally:
    bus.shutdown()
sys.exit(0 if received >= count else 1)
