#!/usr/bin/python3
"""Reads ESC/POS receipt bytes back into printed lines and commands.

Written from the ESC/POS command reference, independently of the program's writer. Accepts
exactly ESC @, ESC t n, ESC a n, ESC E n, ESC d n, GS ! n, GS B n, GS V 66 n, the QR function
block GS ( k (model, module size, error level, store, print) and LF; every other byte below
0x20 (and DEL) is a stray control and an error. Text is decoded with Python's own cp852 codec
after ESC t 18, else as ASCII.

Output, one item a line:
  T:<text>                a printed line (without its LF)
  @INIT, @CODEPAGE n, @ALIGN left|centre|right, @BOLD on|off, @SIZE wxh,
  @REVERSE on|off, @FEED n, @CUT partial, @QR size=n ec=M data=<text>
Exit status 1 with a message on stderr for anything not on the list, a broken QR block, or
(with --width) a printed line wider than the paper.

Usage: escpos_decode.py [--width N] FILE
"""
import sys

ESC, GS, LF = 0x1B, 0x1D, 0x0A
ALIGN = {0: "left", 1: "centre", 2: "right", 48: "left", 49: "centre", 50: "right"}
EC_LEVEL = {48: "L", 49: "M", 50: "Q", 51: "H"}


class DecodeError(Exception):
    pass


def decode(data, width=None):
    out = []
    codec = "ascii"
    text = bytearray()
    qr = {}
    i = 0

    def need(n):
        if i + n > len(data):
            raise DecodeError("command cut off at byte %d" % i)
        return data[i:i + n]

    while i < len(data):
        b = data[i]
        if b == LF:
            line = bytes(text).decode(codec)
            if width is not None and len(line) > width:
                raise DecodeError("line wider than %d: %r" % (width, line))
            out.append("T:" + line)
            text.clear()
            i += 1
            continue
        if b in (ESC, GS):
            if text:
                raise DecodeError("command inside a text line at byte %d" % i)
            cmd = need(2)[1]
            if b == ESC and cmd == 0x40:
                out.append("@INIT")
                codec = "ascii"
                i += 2
            elif b == ESC and cmd == 0x74:
                n = need(3)[2]
                out.append("@CODEPAGE %d" % n)
                if n != 18:
                    raise DecodeError("code table %d not expected" % n)
                codec = "cp852"
                i += 3
            elif b == ESC and cmd == 0x61:
                out.append("@ALIGN " + ALIGN[need(3)[2]])
                i += 3
            elif b == ESC and cmd == 0x45:
                out.append("@BOLD " + ("on" if need(3)[2] & 1 else "off"))
                i += 3
            elif b == ESC and cmd == 0x64:
                out.append("@FEED %d" % need(3)[2])
                i += 3
            elif b == GS and cmd == 0x21:
                n = need(3)[2]
                out.append("@SIZE %dx%d" % ((n >> 4) + 1, (n & 15) + 1))
                i += 3
            elif b == GS and cmd == 0x42:
                out.append("@REVERSE " + ("on" if need(3)[2] & 1 else "off"))
                i += 3
            elif b == GS and cmd == 0x56:
                m, n = need(4)[2], need(4)[3]
                if m != 66:
                    raise DecodeError("cut function %d not expected" % m)
                out.append("@CUT partial" + ("" if n == 0 else " feed=%d" % n))
                i += 4
            elif b == GS and cmd == 0x28:
                head = need(5)
                if head[2] != 0x6B:
                    raise DecodeError("GS ( %r not expected" % chr(head[2]))
                length = head[3] | (head[4] << 8)
                body = need(5 + length)[5:]
                i += 5 + length
                qr_function(body, qr, out)
            else:
                raise DecodeError("unknown command %02X %02X at byte %d" % (b, cmd, i))
            continue
        if b < 0x20 or b == 0x7F:
            raise DecodeError("stray control byte %02X at byte %d" % (b, i))
        text.append(b)
        i += 1
    if text:
        raise DecodeError("text after the last LF: %r" % bytes(text))
    if qr:
        raise DecodeError("QR block not finished")
    return out


def qr_function(body, qr, out):
    """One function of the QR block; the five must come in the order model, size, level,
    store, print, and only the print emits the symbol."""
    if len(body) < 2 or body[0] != 0x31:
        raise DecodeError("not a QR function")
    fn = body[1]
    order = {0x41: 0, 0x43: 1, 0x45: 2, 0x50: 3, 0x51: 4}
    if fn not in order or order[fn] != len(qr):
        raise DecodeError("QR function %02X out of order" % fn)
    if fn == 0x41:
        if body[2:] != b"\x32\x00":
            raise DecodeError("QR model must be 2")
        qr["model"] = 2
    elif fn == 0x43:
        if len(body) != 3 or not 1 <= body[2] <= 16:
            raise DecodeError("bad QR module size")
        qr["size"] = body[2]
    elif fn == 0x45:
        if len(body) != 3 or body[2] not in EC_LEVEL:
            raise DecodeError("bad QR error level")
        qr["ec"] = EC_LEVEL[body[2]]
    elif fn == 0x50:
        if body[2] != 0x30:
            raise DecodeError("bad QR store")
        qr["data"] = bytes(body[3:])
    elif fn == 0x51:
        if body[2:] != b"\x30":
            raise DecodeError("bad QR print")
        shown = qr["data"].decode("latin-1").replace("\\", "\\\\").replace("\n", "\\n")
        out.append("@QR size=%d ec=%s data=%s" % (qr["size"], qr["ec"], shown))
        qr.clear()


def main(argv):
    width = None
    args = argv[1:]
    if len(args) >= 2 and args[0] == "--width":
        width = int(args[1])
        args = args[2:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    with open(args[0], "rb") as f:
        data = f.read()
    try:
        lines = decode(data, width)
    except (DecodeError, UnicodeDecodeError, KeyError) as e:
        print("escpos_decode: %s" % e, file=sys.stderr)
        return 1
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
