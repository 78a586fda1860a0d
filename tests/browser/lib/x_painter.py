# A square on the X screen whose colour the latency benchmark changes: one
# window of its own, repainted with libX11 (through ctypes) when told on
# stdin, so a change costs no process start. For each line "RRGGBB" it
# sets the colour, waits until the X server has done it (XSync) and answers
# "<before> <after>": the wall clock (microseconds since 1970) just before
# the request and once the server has answered.
#
# With a picture (raw BGRA, the screen's size) it also covers the whole
# screen when told "scroll": the picture, moved up by another band each
# time (wrapping round), so every part of the screen changes and the
# encoder has a real desktop's detail to compress. "hide" takes it away
# again. Both answer as a colour does.
#
#   DISPLAY=:N python3 x_painter.py X Y SIZE [PICTURE.bgra]
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
for name in ("XMapRaised", "XClearWindow"):
    getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
for name in ("XDefaultScreen",):
    getattr(x11, name).argtypes = [ctypes.c_void_p]
for name in ("XDisplayWidth", "XDisplayHeight", "XDefaultDepth"):
    getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDefaultVisual.restype = ctypes.c_void_p
x11.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDefaultGC.restype = ctypes.c_void_p
x11.XDefaultGC.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCreateImage.restype = ctypes.c_void_p
x11.XCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_int,
                             ctypes.c_char_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
x11.XPutImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                          ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
ZPixmap = 2


class attributes(ctypes.Structure):  # XSetWindowAttributes
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


x11.XChangeWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.POINTER(attributes)]
CWOverrideRedirect = 1 << 9

x, y, size = (int(v) for v in sys.argv[1:4])
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
screen = x11.XDefaultScreen(display)
width, height = x11.XDisplayWidth(display, screen), x11.XDisplayHeight(display, screen)


def own_window(wx, wy, ww, wh):
    w = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), wx, wy, ww, wh, 0, 0, 0x000000)
    # no window manager places or decorates it
    over = attributes(override_redirect=1)
    x11.XChangeWindowAttributes(display, w, CWOverrideRedirect, ctypes.byref(over))
    return w


window = own_window(x, y, size, size)
x11.XMapRaised(display, window)

cover = None
if len(sys.argv) > 4:
    with open(sys.argv[4], "rb") as f:
        pixels = ctypes.create_string_buffer(f.read(), width * height * 4)
    image = x11.XCreateImage(display, x11.XDefaultVisual(display, screen), x11.XDefaultDepth(display, screen),
                             ZPixmap, 0, ctypes.cast(pixels, ctypes.c_char_p), width, height, 32, 0)
    cover = own_window(0, 0, width, height)
    gc = x11.XDefaultGC(display, screen)
    band = 37  # rows moved per repaint: no multiple of a tile
    shift = 0
x11.XSync(display, 0)
print("ready", flush=True)

for line in sys.stdin:
    command = line.strip()
    before = time.time_ns() // 1000
    if command == "scroll" and cover:
        shift = (shift + band) % height
        x11.XMapRaised(display, cover)
        x11.XPutImage(display, cover, gc, image, 0, shift, 0, 0, width, height - shift)
        if shift:
            x11.XPutImage(display, cover, gc, image, 0, 0, 0, height - shift, width, shift)
    elif command == "hide" and cover:
        x11.XUnmapWindow(display, cover)
    else:
        x11.XMapRaised(display, window)  # above whatever opened meanwhile
        x11.XSetWindowBackground(display, window, int(command, 16))
        x11.XClearWindow(display, window)
    x11.XSync(display, 0)
    after = time.time_ns() // 1000
    print(before, after, flush=True)
