"""XTest keys, the pointer and screenshots for the tests and benchmarks that
drive quorvelle in a real Xvfb window. Importing it opens the display named by
DISPLAY (xvfb-run sets it). Keys are sent by exact keycode, so right shift is
right shift; they go to the window under the pointer."""
import ctypes
import ctypes.util
import subprocess
import sys
import time

xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XStringToKeysym.restype = ctypes.c_ulong
xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]

display = xlib.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the X display")


def keycode(name):
    return xlib.XKeysymToKeycode(display, xlib.XStringToKeysym(name.encode()))


def key(name, down):
    xtst.XTestFakeKeyEvent(display, keycode(name), 1 if down else 0, 0)
    xlib.XFlush(display)


def tap(name, after=0.2):
    """Presses and lets go of a key, then leaves the program after seconds."""
    key(name, True)
    time.sleep(0.03)
    key(name, False)
    time.sleep(after)


def pointer(x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    xlib.XFlush(display)


def screenshot():
    """The screen's pixels as a function of (x, y) giving (r, g, b), from an
    8-bit PPM of the root window."""
    ppm = subprocess.run(["timeout", "10", "import", "-window", "root", "-depth", "8", "ppm:-"],
                         capture_output=True).stdout
    # The header is four words, then one blank byte before the pixels (which
    # may start with bytes that look blank, so no split past the header).
    fields, at = [], 0
    while len(fields) < 4:
        while ppm[at:at + 1].isspace():
            at += 1
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    w, data = int(fields[1]), ppm[at + 1:]
    return lambda x, y: tuple(data[3 * (y * w + x):3 * (y * w + x) + 3])


def wait_for_screen(test, timeout):
    """Polls screenshots until test holds of one; that one, or None after
    timeout seconds."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        shot = screenshot()
        if test(shot):
            return shot
        time.sleep(0.05)
    return None


# Every window of the program's is named by this pattern (its version follows).
CAPTION = "^Quorvelle "


def open_window(args, env=None, stdout=subprocess.PIPE):
    """Starts the program with args and waits at most 10 s for its window;
    the process and the window's id. With no window manager keys go to the
    window under the pointer, so the pointer is put over it."""
    pointer(400, 300)
    proc = subprocess.Popen(args, stdout=stdout, stderr=subprocess.PIPE, env=env, text=True)
    found = subprocess.run(["timeout", "10", "xdotool", "search", "--sync", "--name", CAPTION],
                           capture_output=True, text=True)
    if found.returncode != 0:
        proc.kill()
        sys.exit("FAIL: the window never appeared: " + proc.communicate()[1])
    pointer(400, 300)
    return proc, int(found.stdout.split()[0])


# What failed, by check's description; the test's status is whether any did.
failures = []


def check(what, ok, detail=""):
    """Prints one line for a check, and its detail when it fails."""
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        print("     " + str(detail).replace("\n", "\n     "))
        failures.append(what)


def quit_from_list(proc, timeout=10):
    """Escape twice on the song list (the first press asks); the process's
    standard output and error stream, killed after timeout seconds."""
    tap("Escape")
    tap("Escape")
    try:
        return proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.communicate()
