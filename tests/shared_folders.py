#!/usr/bin/env python3
"""The stock programs in folders that several users share, as real users.

Run as root: adds the users tendero_a, tendero_b and tendero_c and the group
tienda (useradd, groupadd; removed again at the end), copies the built
programs where they may run them, and runs the programs as those users
(setpriv) in a group folder of the shop (2770), in sticky folders anyone
may write (1777, as /tmp) and in folders of their own, checking what each
save keeps and refuses, every byte left and every word said. A user, a
group or a tool that cannot be had fails the run: nothing here is skipped
but what the file system cannot do (immutable files, access lists), which
is said.

    tests/shared_folders.py BUILD_DIR
"""

import grp
import os
import pwd
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

import file_systems
from file_systems import contents, finish, read_until, record, said_on, send, started

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
USERS = ("tendero_a", "tendero_b", "tendero_c")
GROUP = "tienda"

failures = []
passed = 0
skipped = []


def check(what, ok, detail=""):
    global passed
    if ok:
        passed += 1
        print(f"ok: {what}")
    else:
        failures.append(what)
        print(f"FAILED: {what}\n  {detail}")


def skip(what, why):
    skipped.append(what)
    print(f"skipped: {what}: {why}")


class People:
    """The shop's users and group, made here unless they were there."""

    def __init__(self):
        self.made_users, self.made_group = [], False
        try:
            grp.getgrnam(GROUP)
        except KeyError:
            subprocess.run(["groupadd", GROUP], check=True)
            self.made_group = True
        for name in USERS:
            try:
                pwd.getpwnam(name)
            except KeyError:
                subprocess.run(["useradd", "-M", "-N", "-g", GROUP, "-s", "/usr/sbin/nologin",
                                name], check=True)
                self.made_users.append(name)
        self.gid = grp.getgrnam(GROUP).gr_gid

    def uid(self, name):
        return pwd.getpwnam(name).pw_uid

    def command(self, name, argv):
        """`argv` run as user `name`, with the shop's group among its own."""
        if name == "root":
            return argv
        return ["setpriv", f"--reuid={self.uid(name)}", f"--regid={self.gid}", "--init-groups",
                "--"] + argv

    def remove(self):
        for name in self.made_users:
            subprocess.run(["userdel", name])
        if self.made_group:
            subprocess.run(["groupdel", GROUP])


def run(people, user, program, script, folder):
    return file_systems.run(people.command(user, [program]), script, folder)


def as_at_a_terminal():
    """A child's start: a fault's signal leaves no core file, and the
    signals a shell's background job ignores (SIGINT, SIGQUIT) end it, as
    at a terminal."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    for sig in (signal.SIGINT, signal.SIGQUIT):
        signal.signal(sig, signal.SIG_DFL)


def start(people, user, argv, folder):
    """`argv` (a program, or a list) started as `user` in `folder`, its
    three streams pipes of ours."""
    argv = [argv] if isinstance(argv, str) else argv
    return started(people.command(user, argv), folder, preexec_fn=as_at_a_terminal)


def folder(base, name, mode, owner=0, group=0):
    path = os.path.join(base, name)
    os.mkdir(path)
    os.chown(path, owner, group)
    os.chmod(path, mode)
    return path


def put(path, data, owner, group, mode):
    with open(path, "wb") as f:
        f.write(data)
    os.chown(path, owner, group)
    os.chmod(path, mode)


def names(path):
    return sorted(os.listdir(path))


def access_list(path):
    done = subprocess.run(["getfacl", "-cn", path], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else ""


def main():
    if os.geteuid() != 0:
        print("tests/shared_folders.py adds users: it must run as root", file=sys.stderr)
        return 1
    people = People()
    scratch = tempfile.mkdtemp(prefix="consola-users-")
    os.chmod(scratch, 0o755)
    try:
        # The build tree may be in a folder only root may enter.
        bin_dir = os.path.join(scratch, "bin")
        os.mkdir(bin_dir)
        programs = {}
        for name in ("stockinit", "stockdb"):
            programs[name] = shutil.copy(os.path.join(BUILD, name, name), bin_dir)
            os.chmod(programs[name], 0o755)
        for scenario in (group_folder_access_list, planted_folder_link, planted_while_typing,
                         planted_empty_file, reader_holds_a_lock, fault_signal_from_outside,
                         folder_renamed_while_typing, immutable_backup, names_quoted):
            print(f"== {scenario.__doc__.splitlines()[0]}")
            base = tempfile.mkdtemp(dir=scratch)
            os.chmod(base, 0o755)
            scenario(people, programs, base)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        people.remove()
    print(f"{passed} passed, {len(failures)} failed, {len(skipped)} skipped")
    return 1 if failures else 0


def group_folder_access_list(people, programs, base):
    """A colleague's save keeps the file's access list, in the shop's folder.

    tendero_a's 0660 file, whose list takes its group's rights away and
    gives tendero_b read and write, in a 2770 folder of the group tienda:
    tendero_b's save keeps that list, and tendero_a can still read the
    file."""
    a, b, gid = people.uid("tendero_a"), people.uid("tendero_b"), people.gid
    shop = folder(base, "tienda", 0o2770, a, gid)
    data = os.path.join(shop, "Productos.dat")
    put(data, record(1, "uno", 1), a, gid, 0o660)
    listed = subprocess.run(["setfacl", "-m", f"u:{b}:rw-,g::---", data], capture_output=True)
    if listed.returncode != 0:
        skip("access list in the group folder", "this file system keeps no access list")
        return
    before = access_list(data)
    status, _, err = run(people, "tendero_b", programs["stockinit"], "2 dos 2\n0\n", shop)
    check("group folder: tendero_b's save succeeds", status == 0, err)
    # The new file is tendero_b's, who may give no file away: tendero_a
    # keeps the owner's rights as a named entry, and the rest is as it was.
    a_entry = f"user:{a}:rw-\n"
    kept = before.replace("user::rw-\n", "user::rw-\n" + a_entry)
    check("group folder: the file keeps its access list, tendero_a named in it",
          os.stat(data).st_uid == b and access_list(data) == kept,
          f"{before!r} -> {access_list(data)!r}")
    status, out, err = run(people, "tendero_a", programs["stockdb"], "5\n6\n", shop)
    check("group folder: tendero_a still reads the file",
          status == 0 and "La descripcion del producto: dos" in out, out + err)
    check("group folder: the backup keeps the old products and its list",
          contents(data + ".bak") == record(1, "uno", 1) and
          access_list(data + ".bak") == before, access_list(data + ".bak"))


def planted_folder_link(people, programs, base):
    """Another user's folder link in a sticky folder is never followed.

    root's Productos.dat leads to stk/datos/tienda.dat; tendero_b puts in
    datos' place a link to tendero_c's folder: root's save is refused,
    naming that link, and tendero_c's file stays as it was."""
    b, c = people.uid("tendero_b"), people.uid("tendero_c")
    stk = folder(base, "stk", 0o1777)
    victim = folder(base, "victima", 0o755, c, people.gid)
    theirs = os.path.join(victim, "tienda.dat")
    put(theirs, record(1, "suyo", 1), c, people.gid, 0o644)
    own = folder(base, "root", 0o755)
    datos = os.path.join(stk, "datos")
    os.symlink(os.path.join(stk, "datos", "tienda.dat"), os.path.join(own, "Productos.dat"))
    subprocess.run(people.command("tendero_b", ["ln", "-s", victim, datos]), check=True)
    check("folder link: the link is tendero_b's", os.lstat(datos).st_uid == b)
    status, out, err = run(people, "root", programs["stockinit"], "2 dos 2\n0\n", own)
    check("folder link: root's save is refused, naming the link",
          status == 1 and f"stockinit: {datos}: Es un enlace simbólico de otro usuario" in err,
          out + err)
    check("folder link: tendero_c's file stays as it was",
          contents(theirs) == record(1, "suyo", 1) and names(victim) == ["tienda.dat"])


def planted_while_typing(people, programs, base):
    """A file planted in a sticky folder while the user types stops the save.

    tendero_a types products in a sticky folder with no Productos.dat;
    meanwhile tendero_b makes one: the save is refused naming the folder's
    rule, tendero_b's file stays, and nothing is left that tendero_a could
    not remove."""
    stk = folder(base, "stk", 0o1777)
    typing = start(people, "tendero_a", programs["stockinit"], stk)
    send(typing, "7 siete 7\n")
    asked = read_until(typing, "existencias: \nIntroduce un numero de producto")
    check("planted while typing: the first product is taken", asked is not None)
    # One tendero_a could write (0666), so that only the folder's rule
    # stops the save.
    subprocess.run(people.command("tendero_b", ["sh", "-c", "umask 0; printf suyo > Productos.dat"]),
                   cwd=stk, check=True)
    send(typing, "0\n")
    status, err = finish(typing)
    check("planted while typing: refused, naming the folder's rule",
          status == 1 and "en esta carpeta compartida no se pueden sustituir ficheros de otro "
          "usuario" in err, err)
    check("planted while typing: tendero_b's file stays, nothing else is left",
          contents(os.path.join(stk, "Productos.dat")) == b"suyo" and
          names(stk) == ["Productos.dat"], str(names(stk)))


def planted_empty_file(people, programs, base):
    """stockdb adds nothing to a file another user planted in a sticky folder.

    tendero_b makes an empty 0666 Productos.dat in a sticky folder;
    tendero_a's addition is refused, naming the rule, and the file stays
    empty: tendero_b never reads tendero_a's products."""
    stk = folder(base, "stk", 0o1777)
    data = os.path.join(stk, "Productos.dat")
    put(data, b"", people.uid("tendero_b"), people.gid, 0o666)
    status, out, err = run(people, "tendero_a", programs["stockdb"], "1\n7 siete 7\n0\n6\n", stk)
    check("planted empty file: the addition is refused, naming the rule",
          status == 1 and "en esta carpeta compartida no se cambian ficheros de otro usuario"
          in err, out + err)
    check("planted empty file: it stays empty", contents(data) == b"")


def reader_holds_a_lock(people, programs, base):
    """A reader's lock is waited for, and said; Ctrl+C ends the wait.

    tendero_b, who may only read tendero_a's 0644 file, holds a lock on
    it: tendero_a's listing says on standard error what it waits for, and
    ends with SIGINT at once, the file as it was; once the lock is let go,
    the listing runs."""
    a = people.uid("tendero_a")
    own = folder(base, "propia", 0o755, a, people.gid)
    data = os.path.join(own, "Productos.dat")
    put(data, record(1, "uno", 1), a, people.gid, 0o644)
    holder = start(people, "tendero_b", [sys.executable, "-c",
                   "import fcntl, sys\nf = open('Productos.dat', 'rb')\n"
                   "fcntl.flock(f, fcntl.LOCK_EX)\nprint('held', flush=True)\nsys.stdin.read()\n"],
                   own)
    check("reader's lock: tendero_b holds it", read_until(holder, "held") is not None)
    listing = start(people, "tendero_a", programs["stockdb"], own)
    send(listing, "5\n")
    told = said_on(listing.stderr, "esperando a que otro programa deje libre Productos.dat")
    check("reader's lock: the wait is said", told is not None)
    listing.send_signal(signal.SIGINT)
    status = listing.wait(timeout=30)
    check("reader's lock: Ctrl+C ends the wait", status == -signal.SIGINT, str(status))
    holder.kill()
    holder.wait()
    status, out, err = run(people, "tendero_a", programs["stockdb"], "5\n6\n", own)
    check("reader's lock: let go, the listing runs",
          status == 0 and "La descripcion del producto: uno" in out and
          contents(data) == record(1, "uno", 1), out + err)


def fault_signal_from_outside(people, programs, base):
    """A fault's signal sent by another program cleans up as any other.

    While tendero_a types, root sends each of SIGSEGV, SIGBUS and SIGILL:
    the program ends by it, its unfinished new file removed, the old file
    as it was."""
    a = people.uid("tendero_a")
    own = folder(base, "propia", 0o755, a, people.gid)
    data = os.path.join(own, "Productos.dat")
    for sig in (signal.SIGSEGV, signal.SIGBUS, signal.SIGILL):
        put(data, record(1, "uno", 1), a, people.gid, 0o644)
        typing = start(people, "tendero_a", programs["stockinit"], own)
        send(typing, "7 siete 7\n")
        read_until(typing, "existencias: \nIntroduce un numero de producto")
        os.kill(typing.pid, sig)
        status, _ = finish(typing)
        check(f"{sig.name} from outside: ended by it, nothing left",
              status == -sig and names(own) == ["Productos.dat"] and
              contents(data) == record(1, "uno", 1), f"{status} {names(own)}")


def folder_renamed_while_typing(people, programs, base):
    """A folder renamed while the user types keeps the save in it.

    tendero_a's Productos.dat leads to datos/tienda.dat; datos is renamed
    while tendero_a types: the new list replaces tienda.dat in the renamed
    folder, its backup beside it, and no temporary file is left."""
    a = people.uid("tendero_a")
    own = folder(base, "propia", 0o755, a, people.gid)
    datos = folder(own, "datos", 0o755, a, people.gid)
    put(os.path.join(datos, "tienda.dat"), record(1, "uno", 1), a, people.gid, 0o644)
    os.symlink("datos/tienda.dat", os.path.join(own, "Productos.dat"))
    os.lchown(os.path.join(own, "Productos.dat"), a, people.gid)
    typing = start(people, "tendero_a", programs["stockinit"], own)
    send(typing, "7 siete 7\n")
    read_until(typing, "existencias: \nIntroduce un numero de producto")
    moved = os.path.join(own, "movida")
    os.rename(datos, moved)
    send(typing, "0\n")
    finish(typing)
    check("renamed folder: the save is in it, the old list its backup",
          contents(os.path.join(moved, "tienda.dat")) == record(7, "siete", 7) and
          contents(os.path.join(moved, "tienda.dat.bak")) == record(1, "uno", 1) and
          names(moved) == ["tienda.dat", "tienda.dat.bak"], str(names(moved)))


def immutable_backup(people, programs, base):
    """An immutable backup is refused before the first question."""
    a = people.uid("tendero_a")
    own = folder(base, "propia", 0o755, a, people.gid)
    data = os.path.join(own, "Productos.dat")
    put(data, record(1, "uno", 1), a, people.gid, 0o644)
    put(data + ".bak", record(9, "nueve", 9), a, people.gid, 0o644)
    if subprocess.run(["chattr", "+i", data + ".bak"], capture_output=True).returncode != 0:
        skip("an immutable backup", "this file system has no immutable files (chattr +i)")
        return
    try:
        status, out, err = run(people, "tendero_a", programs["stockinit"], "2 dos 2\n0\n", own)
        check("immutable backup: refused before the first question",
              status == 1 and "Introduce" not in out and "Productos.dat.bak" in err, out + err)
        check("immutable backup: nothing changed", contents(data) == record(1, "uno", 1) and
              names(own) == ["Productos.dat", "Productos.dat.bak"], str(names(own)))
    finally:
        subprocess.run(["chattr", "-i", data + ".bak"])


def names_quoted(people, programs, base):
    """A name with control characters is shown quoted, never raw.

    A sticky folder whose name holds an escape sequence that would retitle
    the terminal, and a file tendero_b planted there: stockdb's refusal of
    tendero_a's addition names the folder, quoted."""
    stk = folder(base, "stk\x1b]0;titulo\x07", 0o1777)
    put(os.path.join(stk, "Productos.dat"), b"", people.uid("tendero_b"), people.gid, 0o666)
    status, out, err = run(people, "tendero_a", programs["stockdb"], "1\n7 siete 7\n0\n6\n", stk)
    check("quoted names: refused, the folder's name quoted",
          status == 1 and "\x1b" not in out + err and "\\033" in err and
          "en esta carpeta compartida" in err, repr(out + err))


if __name__ == "__main__":
    sys.exit(main())
