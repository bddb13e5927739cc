#!/usr/bin/env python3
"""The stock programs where users keep their files, on real file systems.

Run as root: makes small images and mounts FAT32 (fusefat), exFAT
(exfat-fuse), NTFS (ntfs-3g), xfs and btrfs (loop devices), a tmpfs, an
overlay, a folder only root may enter, and a data file mounted over
Productos.dat (a bind mount, as a container volume). On each it runs the
built programs as users do, checking every byte they leave and every word
they say; then the step explorer's saves and changes, in a folder there;
then a save on a full volume. Then a fresh ext4, and two bindfs mounts of
one folder that share no locks, as two tills on a network folder. A file
system that cannot be mounted fails the run: nothing here is skipped.

    tests/file_systems.py BUILD_DIR
"""

import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
STOCKINIT = os.path.join(BUILD, "stockinit", "stockinit")
STOCKDB = os.path.join(BUILD, "stockdb", "stockdb")
EXPLORER = os.path.join(BUILD, "tests", "save_steps_test")

# The explorer's saves, which only replace whole files, and its changes
# made in place (additions, deletions, restocks).
SAVES = "SaveSteps.StockinitReplacingAFile:SaveSteps.StockinitWithNoFileBefore:" \
        "SaveSteps.StockdbsClosingCopy"
CHANGES = "SaveSteps.StockdbsChanges"

failures = []
passed = 0


def record(name, descripcion, existencias):
    text = descripcion.encode()
    return struct.pack("<i", name) + text + b"\0" * (32 - len(text)) + struct.pack("<i", existencias)


def check(what, ok, detail=""):
    global passed
    if ok:
        passed += 1
    else:
        failures.append(what)
        print(f"FAILED: {what} {detail}".rstrip())


def run(command, script, folder):
    """`command` (a program, or a list) run in `folder` on `script`: its
    status, standard output and standard error."""
    command = [command] if isinstance(command, str) else command
    done = subprocess.run(command, input=script.encode(), cwd=folder, capture_output=True,
                          timeout=300)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def contents(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def leftovers(folder):
    return sorted(n for n in os.listdir(folder) if ".consola-es-" in n)


def sessions(name, folder, in_place):
    """stockinit creating and twice replacing the file, then stockdb's
    options; `in_place` is false where the file system loses writes made
    inside an existing file (fusefat)."""
    data = os.path.join(folder, "Productos.dat")
    backup = data + ".bak"
    one = record(1, "uno", 1) + record(2, "dos", 2)
    two = record(3, "tres", 3)
    three = record(4, "cuatro", 0) + record(5, "cinco", 5)
    status, _, err = run(STOCKINIT, "1 uno 1\n2 dos 2\n0\n", folder)
    check(f"{name}: stockinit creates the file", status == 0 and contents(data) == one and
          contents(backup) is None, err)
    status, _, err = run(STOCKINIT, "3 tres 3\n0\n", folder)
    check(f"{name}: stockinit replaces it, the old one the backup",
          status == 0 and contents(data) == two and contents(backup) == one, err)
    status, out, err = run(STOCKINIT, "4 cuatro 0\n5 cinco 5\n0\n", folder)
    check(f"{name}: stockinit replaces it again, the backup the one before",
          status == 0 and contents(data) == three and contents(backup) == two, err)
    check(f"{name}: stockinit's reports", "El numero de producto: 4\n" in out and
          "La descripcion del producto: cuatro\n" in out, out)
    # The session below runs these options of stockdb's menu; a new one
    # fails this check until the session runs it too.
    session_options = {1, 2, 3, 4, 5, 6}
    menu = subprocess.run([STOCKDB, "--help"], capture_output=True, text=True).stdout
    listed = {int(n) for n in re.findall(r"^  (\d+) - ", menu, flags=re.M)}
    check(f"{name}: stockdb's session runs every option of its menu",
          listed == session_options, f"the menu has {sorted(listed)}")
    if in_place:
        status, out, err = run(STOCKDB, "1\n6 seis 6\n0\n2\n4\n3\n5\n0\n4\n5\n10\n0\n5\n6\n", folder)
        after = record(0, " ", 0) + record(5, "cinco", 15) + record(6, "seis", 6)
        check(f"{name}: stockdb adds, deletes, finds, restocks, lists and copies",
              status == 0 and contents(data) == after and "Producto borrado." in out and
              "La descripcion del producto: cinco\nEl numero de existencias: 5\n" in out, err)
        check(f"{name}: stockdb's copy stops at the first deleted record",
              contents(os.path.join(folder, "Productos2.dat")) == b"", err)
    status, out, err = run(STOCKINIT, "7 siete 7\n8 ocho 8\n0\n", folder)
    status2, out, err2 = run(STOCKDB, "3\n8\n0\n6\n", folder)
    check(f"{name}: stockdb finds and copies", status == 0 and status2 == 0 and
          contents(os.path.join(folder, "Productos2.dat")) == record(7, "siete", 7) +
          record(8, "ocho", 8) and "La descripcion del producto: ocho\nEl numero de existencias: 8\n" in out, err + err2)
    check(f"{name}: no temporary file is left", leftovers(folder) == [], str(leftovers(folder)))


def explore(name, folder, tests, other_saves=True):
    env = dict(os.environ, TMPDIR=folder)
    if not other_saves:
        env["SAVE_STEPS_WITHOUT_ANOTHER_SAVE"] = "1"
        print(f"  {name}: another stockinit saving at each call is left out: fusefat shows a "
              "file another program has just replaced, and still holds, as zeros")
    done = subprocess.run([EXPLORER, f"--gtest_filter={tests}"], env=env, capture_output=True,
                          timeout=1800)
    out = done.stdout.decode(errors="replace")
    runs = [line for line in out.splitlines() if " runs" in line]
    for line in runs:
        print(f"  {name}: {line}")
    check(f"{name}: the step explorer ({tests.count(':') + 1} tests)",
          done.returncode == 0 and "[  PASSED  ]" in out and "SKIPPED" not in out,
          "\n".join(l for l in out.splitlines() if "Failure" in l or "FAILED" in l
                    or "call " in l)[:4000])


def full_volume(name, folder):
    """A save that cannot get the room it needs: refused, the old file as it
    was, nothing of the new one left taking room; then it goes through once
    there is room again."""
    data = os.path.join(folder, "Productos.dat")
    old = record(1, "uno", 1)
    with open(data, "wb") as f:
        f.write(old)
    filler = os.path.join(folder, "relleno")
    with open(filler, "wb", buffering=0) as f:
        for size in (1 << 20, 4096, 40):
            try:
                while True:
                    f.write(b"\xff" * size)
            except OSError:
                pass
    many = "".join(f"{i} producto{i} {i}\n" for i in range(1, 20001)) + "0\n"
    status, out, err = run(STOCKINIT, many, folder)
    left = leftovers(folder)
    sizes = [os.path.getsize(os.path.join(folder, n)) for n in left]
    check(f"{name}: a full volume refuses the save", status == 1 and contents(data) == old and
          ("No se ha podido guardar el fichero Productos.dat." in out or
           "No se puede crear el fichero Productos.dat." in out), out[-300:] + err)
    check(f"{name}: a full volume keeps no room for the failed save", all(s == 0 for s in sizes),
          str(list(zip(left, sizes))))
    os.remove(filler)
    status, out, err = run(STOCKINIT, many, folder)
    check(f"{name}: with room again the save goes through",
          status == 0 and len(contents(data)) == 20000 * 40 and leftovers(folder) == [], err)
    for n in os.listdir(folder):
        path = os.path.join(folder, n)
        if os.path.isfile(path):
            os.remove(path)


def sh(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class Mounts:
    def __init__(self, scratch):
        self.scratch = scratch
        self.mounted = []
        self.loops = []

    def image(self, name, size_mb, *mkfs):
        path = os.path.join(self.scratch, name + ".img")
        with open(path, "wb") as f:
            f.truncate(size_mb << 20)
        sh(*mkfs, path)
        return path

    def point(self, name):
        path = os.path.join(self.scratch, name)
        os.makedirs(path, exist_ok=True)
        return path

    def loop(self, image):
        device = subprocess.run(["losetup", "-f", "--show", image], check=True,
                                capture_output=True, text=True).stdout.strip()
        self.loops.append(device)
        return device

    def mount(self, point, *command):
        sh(*command)
        self.mounted.append(point)
        return point

    def cleanup(self):
        for point in reversed(self.mounted):
            subprocess.run(["umount", point], stderr=subprocess.DEVNULL)
        for device in self.loops:
            subprocess.run(["losetup", "-d", device], stderr=subprocess.DEVNULL)


def main():
    if os.geteuid() != 0:
        print("tests/file_systems.py mounts file systems: it must run as root", file=sys.stderr)
        return 1
    scratch = tempfile.mkdtemp(prefix="consola-fs-")
    os.chmod(scratch, 0o755)
    mounts = Mounts(scratch)
    # (name, folder, in-place writes kept, explore changes, full volume,
    # another save beside each call)
    places = []
    try:
        fat = mounts.point("fat32")
        mounts.mount(fat, "fusefat", "-o", "rw+",
                     mounts.image("fat32", 64, "mkfs.vfat", "-F", "32"), fat)
        places.append(("FAT32 (fusefat)", fat, False, False, True, False))
        exfat = mounts.point("exfat")
        mounts.mount(exfat, "mount.exfat-fuse",
                     mounts.loop(mounts.image("exfat", 64, "mkfs.exfat")), exfat)
        places.append(("exFAT (exfat-fuse)", exfat, True, True, True, True))
        ntfs = mounts.point("ntfs")
        mounts.mount(ntfs, "ntfs-3g", mounts.image("ntfs", 64, "mkfs.ntfs", "-F", "-Q"), ntfs)
        places.append(("NTFS (ntfs-3g)", ntfs, True, True, True, True))
        xfs = mounts.point("xfs")
        mounts.mount(xfs, "mount", "-o", "loop", mounts.image("xfs", 320, "mkfs.xfs", "-q"), xfs)
        places.append(("xfs", xfs, True, True, True, True))
        btrfs = mounts.point("btrfs")
        mounts.mount(btrfs, "mount", "-o", "loop",
                     mounts.image("btrfs", 320, "mkfs.btrfs", "-q"), btrfs)
        places.append(("btrfs", btrfs, True, True, False, True))
        tmpfs = mounts.point("tmpfs")
        mounts.mount(tmpfs, "mount", "-t", "tmpfs", "-o", "size=48m", "tmpfs", tmpfs)
        places.append(("tmpfs", tmpfs, True, True, True, True))
        lower, upper, work = (mounts.point(n) for n in ("lower", "upper", "work"))
        with open(os.path.join(lower, "Productos.dat"), "wb") as f:
            f.write(record(9, "de la capa", 9))
        overlay = mounts.point("overlay")
        mounts.mount(overlay, "mount", "-t", "overlay", "overlay", "-o",
                     f"lowerdir={lower},upperdir={upper},workdir={work}", overlay)
        places.append(("overlay", overlay, True, True, False, True))
        private = mounts.point("root-only")
        os.chmod(private, 0o700)
        places.append(("a folder only root may enter", private, True, True, False, True))
    except subprocess.CalledProcessError as e:
        print(f"cannot mount: {' '.join(e.cmd)}: {e.stderr.decode(errors='replace')}",
              file=sys.stderr)
        mounts.cleanup()
        return 1
    try:
        # A lower layer's file is replaced through the overlay, never changed.
        status, _, err = run(STOCKINIT, "1 arriba 1\n0\n", overlay)
        check("overlay: a lower layer's file is replaced in the upper one",
              status == 0 and contents(os.path.join(overlay, "Productos.dat")) ==
              record(1, "arriba", 1) and contents(os.path.join(overlay, "Productos.dat.bak")) ==
              record(9, "de la capa", 9) and contents(os.path.join(lower, "Productos.dat")) ==
              record(9, "de la capa", 9), err)
        os.remove(os.path.join(overlay, "Productos.dat"))
        os.remove(os.path.join(overlay, "Productos.dat.bak"))
        only = os.environ.get("FILE_SYSTEMS_ONLY")  # for a developer's look at one
        for name, folder, in_place, changes, full, other_saves in places:
            if only and only not in name:
                continue
            print(f"== {name}")
            sessions(name, folder, in_place)
            for n in os.listdir(folder):
                os.remove(os.path.join(folder, n))
            explore(name, folder, SAVES + (":" + CHANGES if changes else ""), other_saves)
            if full:
                full_volume(name, folder)
        bind_mounted(mounts)
        if not only:
            reused_file_number(mounts)
            two_tills(mounts)
    finally:
        mounts.cleanup()
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{passed} passed, {len(failures)} failed")
    return 1 if failures else 0


def bind_mounted(mounts):
    """A data file or backup mounted from another file, as a container's
    volume: refused before the first question, nothing touched."""
    print("== a data file and a backup mounted from other files")
    for mounted in ("Productos.dat", "Productos.dat.bak"):
        folder = tempfile.mkdtemp(prefix="consola-bind-")
        volume = os.path.join(mounts.scratch, "volume-" + mounted)
        with open(volume, "wb") as f:
            f.write(record(3, "montado", 3))
        data = os.path.join(folder, "Productos.dat")
        for path in (data, data + ".bak"):
            with open(path, "wb") as f:
                f.write(record(1, "uno", 1))
        target = os.path.join(folder, mounted)
        sh("mount", "--bind", volume, target)
        try:
            status, out, err = run(STOCKINIT, "7 siete 7\n0\n", folder)
            check(f"bind mount over {mounted}: refused before the first question",
                  status == 1 and "Introduce" not in out and
                  f"stockinit: {mounted}: Es un punto de montaje" in err, out + err)
            check(f"bind mount over {mounted}: nothing touched",
                  contents(volume) == record(3, "montado", 3) and
                  contents(data + (".bak" if mounted == "Productos.dat" else "")) ==
                  record(1, "uno", 1) and leftovers(folder) == [])
        finally:
            subprocess.run(["umount", target])
            shutil.rmtree(folder, ignore_errors=True)


def read_until(process, text, limit=30):
    """What `process` writes on its standard output up to `text`; None when
    it ends or `limit` seconds pass first."""
    return said_on(process.stdout, text, limit)


def said_on(stream, text, limit=30):
    """What `stream` gives up to `text`; None when it ends or `limit`
    seconds pass first."""
    seen = b""
    deadline = time.monotonic() + limit
    while text.encode() not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return None
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            return None
        seen += chunk
    return seen.decode(errors="replace")


def started(command, folder, errors=subprocess.PIPE, preexec_fn=None):
    """`command` (a program, or a list) started in `folder`, its input and
    output pipes of ours."""
    command = [command] if isinstance(command, str) else command
    return subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=errors, preexec_fn=preexec_fn)


def finish(process, timeout=60):
    """Closes `process`'s input and waits for it: its status and standard
    error."""
    try:
        process.stdin.close()
    except BrokenPipeError:
        pass
    err = process.stderr.read().decode(errors="replace")
    return process.wait(timeout=timeout), err


def send(process, text):
    process.stdin.write(text.encode())
    process.stdin.flush()


def reused_file_number(mounts):
    """On a fresh ext4, a save's new file soon gets the number of a file
    freed before it: a restock decided before such saves must not land in
    the new list, though it holds the same product at the same place."""
    print("== a fresh ext4, whose new files get freed numbers again")
    ext4 = mounts.point("ext4")
    mounts.mount(ext4, "mount", "-o", "loop", mounts.image("ext4", 64, "mkfs.ext4", "-q", "-F"),
                 ext4)
    data = os.path.join(ext4, "Productos.dat")
    products = "1 tuerca 10\n2 clavo 3\n0\n"
    run(STOCKINIT, products, ext4)
    seen = os.stat(data).st_ino
    restock = started(STOCKDB, ext4, subprocess.DEVNULL)
    try:
        send(restock, "4\n1\n")
        asked = read_until(restock, "Introduce cuantos productos hemos recibido: ")
        check("fresh ext4: the restock asks for the units", asked is not None)
        saves = 0
        while saves < 12 and (saves == 0 or os.stat(data).st_ino != seen):
            run(STOCKINIT, products, ext4)
            saves += 1
        reused = os.stat(data).st_ino == seen
        check("fresh ext4: a save's new file got the number of the file seen", reused,
              f"after {saves} saves")
        send(restock, "5\n")
        told = read_until(restock, "Introduce numero de producto")
        check("fresh ext4: the restock finds the product changed, and adds nothing",
              told is not None and "Otro programa ha cambiado este producto" in told and
              contents(data) == record(1, "tuerca", 10) + record(2, "clavo", 3), told or "")
    finally:
        restock.stdin.close()
        restock.wait(timeout=30)


def two_tills(mounts):
    """Two machines on one network folder, whose locks do not reach each
    other: two bindfs mounts of one folder share no locks, and the second
    till runs with a host name of its own (a UTS namespace). While the
    first till's user types, the second one's save must leave the first
    one's new file alone; both lists are then kept, the first in
    Productos.dat, the second in its backup."""
    print("== two tills on one network folder: two mounts that share no locks")
    shared = mounts.point("compartida")
    till1, till2 = mounts.point("caja1"), mounts.point("caja2")
    mounts.mount(till1, "bindfs", shared, till1)
    mounts.mount(till2, "bindfs", shared, till2)
    run(STOCKINIT, "1 uno 1\n0\n", till1)
    first = started(STOCKINIT, till1)
    try:
        send(first, "7 siete 7\n")
        asked = read_until(first, "existencias: \nIntroduce un numero de producto")
        check("two tills: the first asks for its next product", asked is not None)
        second = subprocess.run(["unshare", "--uts", "sh", "-c", 'hostname caja2 && exec "$0"',
                                 STOCKINIT], input=b"8 ocho 8\n0\n", cwd=till2,
                                capture_output=True, timeout=60)
        check("two tills: the second saves", second.returncode == 0, second.stderr.decode())
        send(first, "0\n")
        status, err = finish(first)
        check("two tills: the first saves too", status == 0, err)
        data = os.path.join(shared, "Productos.dat")
        check("two tills: the first list in Productos.dat, the second in its backup",
              contents(data) == record(7, "siete", 7) and
              contents(data + ".bak") == record(8, "ocho", 8),
              f"{contents(data)!r} {contents(data + '.bak')!r}")
        check("two tills: no temporary file is left", leftovers(shared) == [],
              str(leftovers(shared)))
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()


if __name__ == "__main__":
    sys.exit(main())
