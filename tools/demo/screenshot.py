#!/usr/bin/python3
"""Takes a screenshot of the emulator running the demo cartridge, as PNG:
Debian's x64sc on a private Xvfb (the end-to-end harness's Desktop, no window
manager), on the demo's own ROMs and a HOME of its own, its whole window read
after the cartridge has run for a while; the emulator and the server are
stopped.

    /usr/bin/python3 tools/demo/screenshot.py [--build build-dir] [--wait s] [--out docs/demo.png]

Needs the demo and the xprobe helper built in the build folder:
    cmake --build <build-dir> --target quorbel_demo xprobe
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
sys.path.insert(0, os.path.join(TOP, "tools"))
sys.dont_write_bytecode = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(TOP, "build"),
                        help="build folder holding demo/ and tests/e2e/xprobe")
    parser.add_argument("--wait", type=float, default=6.0,
                        help="seconds between the window's appearance and the picture")
    parser.add_argument("--out", default=os.path.join(TOP, "docs", "demo.png"))
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    demo = os.path.join(build, "demo")
    os.environ["QUORBEL_XPROBE"] = os.path.join(build, "tests", "e2e", "xprobe")
    for path in (os.environ["QUORBEL_XPROBE"], os.path.join(demo, "joltrak16k.crt")):
        if not os.path.isfile(path):
            sys.exit(f"screenshot: {path} is missing; build quorbel_demo and xprobe first")
    x64sc = shutil.which("x64sc", path="/usr/bin")
    if not x64sc:
        sys.exit("screenshot: /usr/bin/x64sc is missing (scripts/install-deps.sh installs vice)")

    from harness import Desktop  # after the paths are set: it reads them on start
    from screenshot import png
    with Desktop(window_manager=False) as desktop:
        home = desktop.folder("home")
        for sub in (".config", ".cache"):
            os.makedirs(os.path.join(home, sub))
        env = desktop.env({"HOME": home, "XDG_DATA_HOME": os.path.join(demo, "share"),
                           "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                           "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                           "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory"})
        emulator = subprocess.Popen([x64sc, "-sounddev", "dummy", "-cartcrt",
                                     os.path.join(demo, "joltrak16k.crt"), "-cartreset"],
                                    env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        try:
            window = None
            deadline = time.monotonic() + 30
            while window is None and time.monotonic() < deadline:
                time.sleep(0.2)
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                        str(emulator.pid)], env=desktop.env(),
                                       capture_output=True, text=True)
                ids = found.stdout.split()
                window = ids[0] if ids else None
            if window is None:
                sys.exit("screenshot: no window of the emulator within 30 s")
            time.sleep(args.wait)
            picture = desktop.capture(window)
        finally:
            emulator.kill()
            emulator.wait()
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "wb") as f:
        f.write(png(picture.width, picture.height, picture.rgb))
    print(f"{args.out}: {picture.width} x {picture.height}")


if __name__ == "__main__":
    main()
