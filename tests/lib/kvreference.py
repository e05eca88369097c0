#!/usr/bin/env python3
"""Reference answers for the encryption library's tests, from Python's standard
library only: MD5 (hashlib), base64url without padding (base64) and the
cipher's key derivation (MD5 plus RC4 whitening, RC4 written out here).

Usage: kvreference.py MODE [ARG...]; each stdin line is one input, each stdout
line the answer for it, in order.
  md5                      line = hex bytes  -> base64url of their MD5 digest
  md5hex                   line = hex bytes  -> hex of their MD5 digest
  b64                      line = hex bytes  -> base64url text, no padding
  b64dec                   line = base64url  -> hex bytes
  keyiv WHITEN_HEX WIN_HEX line = key text in hex -> "<aes key hex> <iv hex>"
"""
import base64
import hashlib
import sys


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).decode("ascii").rstrip("=")


def rc4(key: bytes, data: bytes) -> bytes:
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def main() -> int:
    mode = sys.argv[1]
    lines = sys.stdin.read().split("\n")[:-1]
    for line in lines:
        if mode == "md5":
            print(b64url(hashlib.md5(bytes.fromhex(line)).digest()))
        elif mode == "md5hex":
            print(hashlib.md5(bytes.fromhex(line)).hexdigest())
        elif mode == "b64":
            print(b64url(bytes.fromhex(line)))
        elif mode == "b64dec":
            print(base64.urlsafe_b64decode(line + "=" * (-len(line) % 4)).hex())
        elif mode == "keyiv":
            whitening = bytes.fromhex(sys.argv[2])
            window = bytes.fromhex(sys.argv[3])
            d = hashlib.md5(bytes.fromhex(line) + window).digest()
            w = rc4(whitening, d)
            print((w + d).hex(), hashlib.md5(window).hexdigest())
        else:
            print("unknown mode " + mode, file=sys.stderr)
            return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
