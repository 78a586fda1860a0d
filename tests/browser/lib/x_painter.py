# A square on the X screen whose colour the latency benchmark changes: one
# window of its own, repainted with libX11 (through ctypes) when told on
# stdin, so a change costs no process start. For each line "RRGGBB" it
# sets the colour, waits until the X server has done it (XSync) and answers
# "<before> <after>": the wall clock (microseconds since 1970) just before
# the request and once the server has answered.
#
#   DISPLAY=:N python3 x_painter.py X Y SIZE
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
window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), x, y, size, size, 0, 0, 0x000000)
# no window manager places or decorates it
over = attributes(override_redirect=1)
x11.XChangeWindowAttributes(display, window, CWOverrideRedirect, ctypes.byref(over))
x11.XMapRaised(display, window)
x11.XSync(display, 0)
print("ready", flush=True)

for line in sys.stdin:
    colour = int(line.strip(), 16)
    before = time.time_ns() // 1000
    x11.XMapRaised(display, window)  # above whatever opened meanwhile
    x11.XSetWindowBackground(display, window, colour)
    x11.XClearWindow(display, window)
    x11.XSync(display, 0)
    after = time.time_ns() // 1000
    print(before, after, flush=True)
