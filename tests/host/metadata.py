#!/usr/bin/python3
"""Image files that carry metadata, made and read with Pillow, a reader and writer apart from ovhost.

  metadata.py make DIR   writes in.png, in.jpg, in.tif (64 x 48 RGB with an ICC profile, EXIF with
                         orientation 6, 300 dpi, XMP where Pillow writes it), big-icc.jpg (a profile
                         over five APP2 markers), big-exif.png (an EXIF block no JPEG marker holds)
                         and deep.png (16 bits per sample)
  metadata.py show FILE  prints what FILE carries, one line each
"""
import hashlib
import struct
import sys

from PIL import Image, PngImagePlugin

XMP = '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/></x:xmpmeta>'


def profile(size):
    """A well-formed RGB display profile of `size` bytes: the header and one tag filling the rest."""
    body = bytes((i * 7) & 0xFF for i in range(size - 144))
    header = struct.pack(">I4sI4s4s4s12s4s4sI4s4sQI12s4s", size, b"none", 0x02100000, b"mntr", b"RGB ",
                         b"XYZ ", bytes(12), b"acsp", b"APPL", 0, b"none", b"none", 0, 0,
                         struct.pack(">III", 0xF6D6, 0x10000, 0xD32D), b"none")
    header += bytes(128 - len(header))
    return header + struct.pack(">I4sII", 1, b"zzzz", 144, size - 144) + body


def exif_block():
    exif = Image.Exif()
    exif[274] = 6
    exif[271] = "Orvanta test camera"
    exif[306] = "2026:12:14 10:00:00"
    return exif.tobytes()


def picture():
    im = Image.new("RGB", (64, 48))
    im.putdata([((x * 4) & 255, (y * 5) & 255, (x * y) & 255) for y in range(48) for x in range(64)])
    return im


def make(folder):
    icc = profile(3000)
    im = picture()
    text = PngImagePlugin.PngInfo()
    text.add_itxt("XML:com.adobe.xmp", XMP)
    im.save(f"{folder}/in.png", icc_profile=icc, exif=exif_block(), dpi=(300, 300), pnginfo=text)
    im.save(f"{folder}/in.jpg", icc_profile=icc, exif=exif_block(), dpi=(300, 300), quality=95)
    im.save(f"{folder}/in.tif", icc_profile=icc, dpi=(300, 300), tiffinfo={274: 6, 700: XMP.encode()})
    im.save(f"{folder}/big-icc.jpg", icc_profile=profile(300000), quality=95)
    im.save(f"{folder}/big-exif.png", icc_profile=icc, exif=b"II*\0" + struct.pack("<I", 8) + bytes(70000))
    deep = Image.new("I;16", (64, 48))
    deep.putdata([(x * 1000 + y * 7) & 0xFFFF for y in range(48) for x in range(64)])
    deep.save(f"{folder}/deep.png")


def digest(data):
    return "none" if not data else f"{len(data)} {hashlib.sha256(data).hexdigest()[:16]}"


def show(path):
    im = Image.open(path)
    info = im.info
    print("icc", digest(info.get("icc_profile")))
    print("orientation", im.getexif().get(274))
    dpi = info.get("dpi")
    print("dpi", "none" if dpi is None else f"{round(dpi[0])} {round(dpi[1])}")
    xmp = info.get("XML:com.adobe.xmp")
    for marker, data in getattr(im, "applist", []):
        if marker == "APP1" and data.startswith(b"http://ns.adobe.com/xap/1.0/\0"):
            xmp = data[29:]
    if xmp is None and hasattr(im, "tag_v2"):
        xmp = im.tag_v2.get(700)
    print("xmp", digest(xmp.encode() if isinstance(xmp, str) else xmp))
    if im.format != "TIFF":
        exif = info.get("exif") or b""
        print("exif", digest(exif[6:] if exif.startswith(b"Exif\0\0") else exif))


if __name__ == "__main__":
    {"make": make, "show": show}[sys.argv[1]](sys.argv[2])
