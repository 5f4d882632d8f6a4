#!/usr/bin/python3
"""Draws the launcher page's images and the application icons.

Run by hand from the repository root after changing the artwork, then commit the output:

    apt-get install python3-pil python3-numpy
    tools/draw-assets.py

Everything is drawn from shapes, gradients and seeded noise, so a run gives the same files again.
The logo's letters use the page's own display font, renderer/fonts/PurplePurse-Regular.ttf.
"""

import io
import math
import struct
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = Path(__file__).resolve().parent.parent
ASSETS = ROOT / "renderer" / "assets"
ICONS = ROOT / "icons"
FONT = ROOT / "renderer" / "fonts" / "PurplePurse-Regular.ttf"

# Supersampling factor for shapes: drawn large, then reduced, for smooth edges.
SS = 4

rng = np.random.default_rng(20261214)


# ---- Helpers ----------------------------------------------------------------------------------

def smooth_noise(width, height, cells_x, cells_y):
    """Low-frequency noise in [0, 1]: a coarse random grid enlarged with bicubic filtering."""
    coarse = rng.random((cells_y, cells_x)).astype(np.float32)
    image = Image.fromarray((coarse * 255).astype(np.uint8), "L")
    image = image.resize((width, height), Image.BICUBIC)
    return np.asarray(image, dtype=np.float32) / 255.0


def fractal_noise(width, height, base_cells, octaves=4):
    total = np.zeros((height, width), np.float32)
    weight_sum = 0.0
    for octave in range(octaves):
        scale = 2 ** octave
        weight = 0.5 ** octave
        cells_x = max(2, base_cells[0] * scale)
        cells_y = max(2, base_cells[1] * scale)
        total += weight * smooth_noise(width, height, cells_x, cells_y)
        weight_sum += weight
    return total / weight_sum


def hex_rgb(text):
    text = text.lstrip("#")
    return np.array([int(text[i:i + 2], 16) for i in (0, 2, 4)], np.float32)


def vertical_gradient(width, height, stops):
    """stops: list of (position 0..1, "#rrggbb"); returns a float RGB array."""
    positions = np.array([p for p, _ in stops], np.float32)
    colours = np.stack([hex_rgb(c) for _, c in stops])
    ys = np.linspace(0.0, 1.0, height, dtype=np.float32)
    column = np.stack([np.interp(ys, positions, colours[:, i]) for i in range(3)], axis=1)
    return np.repeat(column[:, None, :], width, axis=1)


def blend(base, colour, alpha):
    """base: HxWx3 float; colour: 3 floats or HxWx3; alpha: HxW in [0, 1]."""
    return base * (1.0 - alpha[..., None]) + np.asarray(colour, np.float32) * alpha[..., None]


def to_image(array, mode="RGB"):
    return Image.fromarray(np.clip(array, 0, 255).astype(np.uint8), mode)


def reduce(image, size):
    return image.resize(size, Image.LANCZOS)


def rounded_mask(size, radius, inset=0):
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).rounded_rectangle(
        (inset, inset, size[0] - 1 - inset, size[1] - 1 - inset), radius=radius, fill=255)
    return mask


# ---- Swords -----------------------------------------------------------------------------------

def sword(length, colours):
    """One upright sword on a transparent canvas, drawn at supersampled scale."""
    width = int(length * 0.32)
    canvas = Image.new("RGBA", (width, length), (0, 0, 0, 0))
    draw = ImageDraw.Draw(canvas)
    cx = width / 2
    blade_w = length * 0.055
    tip = length * 0.02
    guard_y = length * 0.70
    outline = colours["outline"]
    stroke = max(2, int(length * 0.012))

    blade = [(cx, tip), (cx + blade_w, tip + blade_w * 2.2), (cx + blade_w, guard_y),
             (cx - blade_w, guard_y), (cx - blade_w, tip + blade_w * 2.2)]
    draw.polygon(blade, fill=colours["blade"], outline=outline, width=stroke)
    # The lit half of the blade and the fuller along its middle.
    draw.polygon([(cx, tip + stroke), (cx + blade_w - stroke, tip + blade_w * 2.2),
                  (cx + blade_w - stroke, guard_y - stroke), (cx, guard_y - stroke)],
                 fill=colours["blade_lit"])
    draw.line([(cx, tip + blade_w * 3), (cx, guard_y - blade_w)], fill=colours["fuller"],
              width=max(1, int(blade_w * 0.35)))

    guard_h = length * 0.045
    guard_w = length * 0.30
    draw.rounded_rectangle((cx - guard_w / 2, guard_y - guard_h / 2, cx + guard_w / 2,
                            guard_y + guard_h / 2), radius=guard_h / 2, fill=colours["guard"],
                           outline=outline, width=stroke)
    grip_w = blade_w * 1.3
    grip_end = length * 0.90
    draw.rectangle((cx - grip_w / 2, guard_y + guard_h / 2, cx + grip_w / 2, grip_end),
                   fill=colours["grip"], outline=outline, width=stroke)
    wraps = 5
    for i in range(1, wraps):
        y = guard_y + guard_h / 2 + (grip_end - guard_y - guard_h / 2) * i / wraps
        draw.line([(cx - grip_w / 2, y + grip_w * 0.3), (cx + grip_w / 2, y - grip_w * 0.3)],
                  fill=outline, width=max(1, stroke // 2))
    pommel_r = length * 0.045
    draw.ellipse((cx - pommel_r, grip_end - pommel_r * 0.4, cx + pommel_r,
                  grip_end + pommel_r * 1.6), fill=colours["guard"], outline=outline, width=stroke)
    return canvas


def crossed_swords(length, colours, angle=38):
    one = sword(length, colours)
    left = one.rotate(angle, resample=Image.BICUBIC, expand=True)
    right = one.transpose(Image.FLIP_LEFT_RIGHT).rotate(-angle, resample=Image.BICUBIC, expand=True)
    size = (max(left.width, right.width), max(left.height, right.height))
    canvas = Image.new("RGBA", size, (0, 0, 0, 0))
    canvas.alpha_composite(left, ((size[0] - left.width) // 2, (size[1] - left.height) // 2))
    canvas.alpha_composite(right, ((size[0] - right.width) // 2, (size[1] - right.height) // 2))
    return canvas.crop(canvas.getbbox())


STEEL = {
    "outline": (12, 8, 14, 255),
    "blade": (150, 146, 162, 255),
    "blade_lit": (222, 219, 230, 255),
    "fuller": (118, 112, 132, 255),
    "guard": (196, 146, 78, 255),
    "grip": (70, 38, 52, 255),
}

NEAR_BLACK = {
    "outline": (10, 8, 12, 255),
    "blade": (28, 24, 30, 255),
    "blade_lit": (40, 35, 43, 255),
    "fuller": (18, 15, 20, 255),
    "guard": (34, 29, 37, 255),
    "grip": (22, 18, 24, 255),
}


# ---- Images of the page -----------------------------------------------------------------------

def draw_background():
    """A painted dusk: violet sky and mist over dark foliage lit orange-brown from below."""
    width, height = 1900, 344
    sky = vertical_gradient(width, height, [
        (0.00, "#100a16"), (0.30, "#1e1328"), (0.58, "#2e1d3a"), (0.78, "#3c2538"),
        (1.00, "#4a2a22")])

    ys = np.linspace(0, 1, height, dtype=np.float32)[:, None]
    xs = np.linspace(0, 1, width, dtype=np.float32)[None, :]

    # Drifting bands of violet mist, strongest in the middle of the picture.
    mist = fractal_noise(width, height, (14, 3), octaves=4)
    band = np.exp(-((ys - 0.45) / 0.22) ** 2)
    mist_alpha = np.clip((mist - 0.38) * 1.6, 0, 1) * band * 0.55
    sky = blend(sky, hex_rgb("#7a5396"), mist_alpha)

    # Faint stars in the upper sky.
    stars = (rng.random((height, width)) > 0.9992).astype(np.float32)
    stars *= np.clip(1.0 - ys / 0.45, 0, 1) * (0.4 + 0.6 * rng.random((height, width)))
    star_image = Image.fromarray((stars * 255).astype(np.uint8), "L").filter(
        ImageFilter.GaussianBlur(0.7))
    star_alpha = np.asarray(star_image, np.float32) / 255.0 * 1.8
    sky = blend(sky, hex_rgb("#e8dcf4"), np.clip(star_alpha, 0, 1))

    # The glow along the bottom edge, uneven along the horizon.
    glow_variation = 0.55 + 0.45 * smooth_noise(width, 1, 9, 2)
    glow = np.exp(-((1.0 - ys) / 0.30) ** 2) * glow_variation
    sky = blend(sky, hex_rgb("#c0662a"), np.clip(glow * 0.75, 0, 1))
    hot = np.exp(-((1.0 - ys) / 0.12) ** 2) * glow_variation
    sky = blend(sky, hex_rgb("#e89a4c"), np.clip(hot * 0.45, 0, 1))

    image = to_image(sky).convert("RGBA")

    # Foliage: three layers of leaf clumps, farther ones lighter and softer.
    layers = [
        ("#4d2833", 0.66, 24, 3.5, 0.6),
        ("#2a1520", 0.76, 30, 1.8, 0.9),
        ("#0e080d", 0.86, 36, 0.6, 1.0),
    ]
    for colour, top, clump, blur, opacity in layers:
        layer = Image.new("L", (width * 2, height * 2), 0)
        draw = ImageDraw.Draw(layer)
        ridge = fractal_noise(width * 2, 1, (12, 2), octaves=3)[0]
        base_y = top * height * 2
        x = -clump
        while x < width * 2 + clump:
            crest = base_y - ridge[min(int(x), width * 2 - 1)] * 190 - rng.random() * 34
            radius = clump * (0.6 + rng.random() * 0.9)
            for _ in range(4):
                ox = x + rng.normal(0, radius * 0.6)
                oy = crest + abs(rng.normal(0, radius * 0.5))
                r = radius * (0.5 + rng.random() * 0.6)
                draw.ellipse((ox - r, oy - r * 0.8, ox + r, oy + r * 0.8), fill=255)
            draw.rectangle((x - radius, crest + radius * 0.4, x + radius, height * 2), fill=255)
            x += radius * 0.9
        layer = layer.resize((width, height), Image.LANCZOS).filter(ImageFilter.GaussianBlur(blur))
        alpha = layer.point(lambda v, o=opacity: int(v * o))
        tint = Image.new("RGBA", (width, height), tuple(int(c) for c in hex_rgb(colour)) + (255,))
        tint.putalpha(alpha)
        image.alpha_composite(tint)

    # Embers of the glow showing through the nearest leaves.
    rim = np.exp(-((1.0 - ys) / 0.14) ** 2) * glow_variation * 0.5
    final = blend(np.asarray(image.convert("RGB"), np.float32), hex_rgb("#d4782f"), rim)
    out = to_image(final)
    out.save(ASSETS / "quenwood_bg_down.jpg", "JPEG", quality=86, progressive=True,
             optimize=True, subsampling="4:2:0")


def outlined_text(draw, position, text, font, fill, outline, width):
    draw.text(position, text, font=font, fill=fill, stroke_width=width, stroke_fill=outline)


def draw_logo():
    width, height = 477, 135
    big = Image.new("RGBA", (width * SS, height * SS), (0, 0, 0, 0))
    draw = ImageDraw.Draw(big)

    # The faint line under the name, fading towards both ends.
    line_y = int(height * 0.80 * SS)
    fade = np.sin(np.linspace(0, math.pi, width * SS)) ** 1.5
    line = np.zeros((height * SS, width * SS), np.float32)
    line[line_y - SS:line_y + SS, :] = fade * 110
    line_alpha = Image.fromarray(line.astype(np.uint8), "L").filter(ImageFilter.GaussianBlur(SS))
    grey = Image.new("RGBA", big.size, (190, 186, 196, 255))
    grey.putalpha(line_alpha)
    big.alpha_composite(grey)

    swords = crossed_swords(int(118 * SS), STEEL)
    swords = swords.resize((int(swords.width * 118 * SS / swords.height), 118 * SS), Image.LANCZOS)
    big.alpha_composite(swords, ((width * SS - swords.width) // 2, int(6 * SS)))

    font = ImageFont.truetype(str(FONT), 66 * SS)
    stroke = int(3.5 * SS)
    gap = 6 * SS
    for word, align_right in (("Quen", True), ("wood", False)):
        box = draw.textbbox((0, 0), word, font=font, stroke_width=stroke)
        text_w, text_h = box[2] - box[0], box[3] - box[1]
        centre = width * SS // 2
        half_swords = swords.width // 2 - int(20 * SS)
        x = centre - half_swords - gap - text_w if align_right else centre + half_swords + gap
        y = (int(height * 0.80 * SS) - text_h) // 2 + int(6 * SS) - box[1]
        shadow = Image.new("RGBA", big.size, (0, 0, 0, 0))
        outlined_text(ImageDraw.Draw(shadow), (x - box[0], y + 4 * SS), word, font,
                      (0, 0, 0, 150), (0, 0, 0, 150), stroke)
        big.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(3 * SS)))
        outlined_text(draw, (x - box[0], y), word, font, (255, 255, 255, 255),
                      (8, 5, 10, 255), stroke)
    reduce(big, (width, height)).save(ASSETS / "logo.png", optimize=True)


def play_face(top, bottom, gloss):
    """The Play button's face: a glassy violet bar inside a bevelled grey-violet frame."""
    width, height = 213, 69
    w, h = width * SS, height * SS
    face = Image.new("RGBA", (w, h), (0, 0, 0, 0))

    frame = vertical_gradient(w, h, [(0, "#9a8aa3"), (0.5, "#5e5066"), (1, "#2a2230")])
    frame_image = to_image(frame).convert("RGBA")
    frame_image.putalpha(rounded_mask((w, h), 14 * SS, inset=2 * SS))
    face.alpha_composite(frame_image)

    rim = to_image(vertical_gradient(w, h, [(0, "#2a2030"), (1, "#151017")])).convert("RGBA")
    rim.putalpha(rounded_mask((w, h), 11 * SS, inset=6 * SS))
    face.alpha_composite(rim)

    glass = vertical_gradient(w, h, [(0, top), (0.55, bottom), (1, top)])
    # A faint horizontal sheen so the bar reads as glass rather than flat paint.
    xs = np.linspace(-1, 1, w, dtype=np.float32)[None, :]
    glass = blend(glass, hex_rgb("#ffffff"), np.repeat((1 - xs ** 2) * 0.08, h, axis=0))
    glass_image = to_image(glass).convert("RGBA")
    glass_image.putalpha(rounded_mask((w, h), 9 * SS, inset=8 * SS))
    face.alpha_composite(glass_image)

    highlight = Image.new("L", (w, h), 0)
    ImageDraw.Draw(highlight).rounded_rectangle(
        (12 * SS, 10 * SS, w - 12 * SS, h // 2 - 1 * SS), radius=7 * SS, fill=int(255 * gloss))
    highlight = highlight.filter(ImageFilter.GaussianBlur(2 * SS))
    fade = np.linspace(1.0, 0.15, h, dtype=np.float32)[:, None]
    gloss_alpha = (np.asarray(highlight, np.float32) * fade).astype(np.uint8)
    white = Image.new("RGBA", (w, h), (255, 255, 255, 255))
    white.putalpha(Image.fromarray(gloss_alpha, "L"))
    face.alpha_composite(white)
    return reduce(face, (width, height))


def draw_play_buttons():
    play_face("#6d46a0", "#3d2260", 0.30).save(ASSETS / "play_now_button.png", optimize=True)
    play_face("#9d68d8", "#5e33a0", 0.42).save(ASSETS / "play_now_button_active.png",
                                                optimize=True)

    # The glare sits above the button and rises from its top edge.
    width, height = 213, 69
    ys = np.linspace(0, 1, height, dtype=np.float32)[:, None]
    xs = np.linspace(-1, 1, width, dtype=np.float32)[None, :]
    glow = np.exp(-(xs / 0.55) ** 2) * np.exp(-((1 - ys) / 0.45) ** 2)
    alpha = np.clip(glow * 170, 0, 255).astype(np.uint8)
    colour = np.zeros((height, width, 4), np.uint8)
    colour[..., 0], colour[..., 1], colour[..., 2] = 176, 120, 236
    colour[..., 3] = alpha
    Image.fromarray(colour, "RGBA").save(ASSETS / "play_now_button_glare.png", optimize=True)


def ragged_plate(size, colour, alpha, roughness):
    """A brushed plate whose edges fray irregularly."""
    width, height = size
    ys = np.linspace(-1, 1, height, dtype=np.float32)[:, None]
    xs = np.linspace(-1, 1, width, dtype=np.float32)[None, :]
    edge = np.maximum(np.abs(xs) ** 6, np.abs(ys) ** 6)
    noise = fractal_noise(width, height, (max(2, width // 30), max(2, height // 12)), octaves=4)
    shape = np.clip((1.0 - edge - (noise - 0.5) * roughness) * 5, 0, 1)
    streaks = fractal_noise(width, height, (max(2, width // 120), max(2, height // 2)), octaves=3)
    base = np.broadcast_to(hex_rgb(colour), (height, width, 3)) * (0.8 + 0.35 * streaks[..., None])
    rgba = np.concatenate([base, (shape * alpha)[..., None]], axis=2)
    return to_image(rgba, "RGBA")


def draw_unused_assets():
    ragged_plate((248, 115), "#3a2f42", 205, 0.9).save(ASSETS / "play_now_bg.png", optimize=True)
    ragged_plate((981, 19), "#3d3345", 235, 1.4).save(ASSETS / "top_border.png", optimize=True)

    # A single orange brush stroke, thicker in the middle.
    width, height = 162, 10
    ys = np.linspace(-1, 1, height, dtype=np.float32)[:, None]
    xs = np.linspace(0, 1, width, dtype=np.float32)[None, :]
    thickness = 0.25 + 0.75 * np.clip(np.sin(xs * math.pi), 0, 1) ** 0.7
    bristles = fractal_noise(width, height, (3, 6), octaves=3)
    alpha = np.clip((thickness - np.abs(ys)) * 4 - (bristles - 0.5) * 1.2, 0, 1) * 235
    base = np.broadcast_to(hex_rgb("#e0813a"), (height, width, 3)) * (0.85 + 0.3 * bristles[..., None])
    to_image(np.concatenate([base, alpha[..., None]], axis=2), "RGBA").save(
        ASSETS / "short_underline.png", optimize=True)

    swords = crossed_swords(240 * SS, NEAR_BLACK)
    scale = min(250 * SS / swords.width, 252 * SS / swords.height)
    swords = swords.resize((int(swords.width * scale), int(swords.height * scale)), Image.LANCZOS)
    canvas = Image.new("RGBA", (254 * SS, 256 * SS), (0, 0, 0, 0))
    canvas.alpha_composite(swords, ((canvas.width - swords.width) // 2,
                                    (canvas.height - swords.height) // 2))
    reduce(canvas, (254, 256)).save(ASSETS / "icon.png", optimize=True)


# ---- Application icons ------------------------------------------------------------------------

def icon_master(size=1024):
    """The application badge: crossed swords on a dusk-violet disc with an ember rim."""
    canvas = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    ys = np.linspace(-1, 1, size, dtype=np.float32)[:, None]
    xs = np.linspace(-1, 1, size, dtype=np.float32)[None, :]
    radius = np.sqrt(xs ** 2 + ys ** 2)
    disc = vertical_gradient(size, size, [(0, "#3a2450"), (0.6, "#24152f"), (1, "#3b1d16")])
    glow = np.exp(-((ys - 0.9) / 0.45) ** 2) * 0.55
    disc = blend(disc, hex_rgb("#c8672c"), np.clip(glow, 0, 1))
    rim = np.clip(1 - np.abs(radius - 0.9) / 0.05, 0, 1)
    disc = blend(disc, hex_rgb("#d39552"), rim * 0.9)
    alpha = np.clip((0.955 - radius) * size / 4, 0, 1) * 255
    canvas = to_image(np.concatenate([disc, alpha[..., None]], axis=2), "RGBA")

    swords = crossed_swords(int(size * 0.78), STEEL, angle=40)
    scale = size * 0.70 / max(swords.width, swords.height)
    swords = swords.resize((int(swords.width * scale), int(swords.height * scale)), Image.LANCZOS)
    shadow = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
    shadow_alpha = swords.getchannel("A").point(lambda v: v * 160 // 255)
    shadow.paste((0, 0, 0, 255), ((size - swords.width) // 2, (size - swords.height) // 2 + size // 60),
                 shadow_alpha)
    canvas.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(size / 80)))
    canvas.alpha_composite(swords, ((size - swords.width) // 2, (size - swords.height) // 2))
    return canvas


def png_bytes(image):
    buffer = io.BytesIO()
    image.save(buffer, "PNG", optimize=True)
    return buffer.getvalue()


def dib_bytes(image):
    """An icon directory entry's bitmap: 32-bit BGRA rows bottom-up, then the AND mask."""
    width, height = image.size
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = np.asarray(image, np.uint8)[::-1, :, [2, 1, 0, 3]].tobytes()
    mask_row = ((width + 31) // 32) * 4
    return header + pixels + bytes(mask_row * height)


def write_ico(path, images):
    """Writes the images in the order given: the first one is the window's default icon."""
    entries = []
    blobs = []
    offset = 6 + 16 * len(images)
    for image in images:
        size = image.width
        blob = png_bytes(image) if size >= 256 else dib_bytes(image)
        entries.append(struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob),
                                   offset))
        blobs.append(blob)
        offset += len(blob)
    path.write_bytes(struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs))


def write_icns(path, master):
    chunks = b""
    for kind, size in ((b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128),
                       (b"ic08", 256), (b"ic09", 512)):
        data = png_bytes(reduce(master, (size, size)))
        chunks += kind + struct.pack(">I", len(data) + 8) + data
    path.write_bytes(b"icns" + struct.pack(">I", len(chunks) + 8) + chunks)


def draw_icons():
    master = icon_master()
    sized = {size: reduce(master, (size, size)) for size in (16, 24, 32, 48, 64, 128, 256)}
    sized[32].save(ICONS / "32x32.png", optimize=True)
    sized[128].save(ICONS / "128x128.png", optimize=True)
    sized[256].save(ICONS / "128x128@2x.png", optimize=True)
    write_ico(ICONS / "icon.ico", [sized[s] for s in (32, 16, 24, 48, 64, 256)])
    write_icns(ICONS / "icon.icns", master)


if __name__ == "__main__":
    ASSETS.mkdir(parents=True, exist_ok=True)
    ICONS.mkdir(parents=True, exist_ok=True)
    draw_background()
    draw_logo()
    draw_play_buttons()
    draw_unused_assets()
    draw_icons()
