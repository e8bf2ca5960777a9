#!/usr/bin/env python3
"""Makes a folder shaped as users' folders are, for the listing, size-walk and
click rows of bench/compare.sh: of its top-level entries 5 % are subfolders
(each holding a few files of its own and folders nested up to three deep), 4 %
symbolic links (to folders, to files, dangling, chains of links and loops:
two links to each other, a link to its own folder), 3 % hard links to files
of the folder, 1 % sparse files with holes far larger than their data, a few
FIFOs and sockets; the rest are regular files of varied sizes, names and
times.

    make_user_tree.py FOLDER ENTRIES

Nothing is written when FOLDER/.done exists (made by an earlier run with the
same number of entries).
"""
import os
import random
import shutil
import socket
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    top, entries = sys.argv[1], int(sys.argv[2])
    stamp = os.path.join(top, ".done")
    shape = "%d nested links-4 hard-3 devices" % entries
    if os.path.exists(stamp) and open(stamp).read() == shape:
        return
    shutil.rmtree(top, ignore_errors=True)
    os.makedirs(top)
    rng = random.Random(20261216)
    folders = entries * 5 // 100
    links = entries * 4 // 100
    hard = entries * 3 // 100
    sparse = entries // 100
    devices = 20
    files = entries - folders - links - hard - sparse - devices
    stems = ["report", "IMG", "notes", "invoice", "track", "draft", "scan", "backup", "data"]
    suffixes = [".txt", ".jpg", ".pdf", ".mp3", ".docx", ".csv", "", ".tar.gz", ".png"]
    year_2020 = 1577836800
    made = []

    def add_file(folder, index):
        name = "%s_%06d%s" % (rng.choice(stems), index, rng.choice(suffixes))
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(b"x" * rng.choice([0, 17, 512, 4096, 20000, 70000]))
        stamp_time = year_2020 + rng.randrange(7 * 365 * 86400)
        os.utime(path, (stamp_time, stamp_time))
        return path

    for i in range(files):
        made.append(add_file(top, i))
    subfolders = []
    for i in range(folders):
        sub = os.path.join(top, "Folder %05d" % i)
        # One, two or three levels below the folder itself.
        inner = sub
        for depth in range(1 + i % 3):
            inner = os.path.join(inner, "inner%d" % depth)
            os.makedirs(inner)
            add_file(inner, 0)
        for j in range(8):
            add_file(sub, j)
        subfolders.append(sub)
    for i in range(links):
        name = os.path.join(top, "link_%05d" % i)
        kind = i % 6
        if kind == 0 and subfolders:
            os.symlink(os.path.basename(rng.choice(subfolders)), name)
        elif kind == 1:
            os.symlink(os.path.basename(rng.choice(made)), name)
        elif kind == 2:
            os.symlink("gone_%05d" % i, name)
        elif kind == 3:
            # A chain: this link to the one before it, which leads on.
            os.symlink("link_%05d" % (i - 1), name)
        elif kind == 4:
            # A loop of two: this link and the next one point at each other.
            os.symlink("link_%05d" % (i + 1), name)
        else:
            if i % 12 == 5:
                os.symlink(".", name)  # the folder itself
            else:
                os.symlink("link_%05d" % (i - 1), name)  # closes the loop
    for i in range(hard):
        os.link(rng.choice(made), os.path.join(top, "same_%05d.bin" % i))
    for i in range(sparse):
        path = os.path.join(top, "disk_%05d.img" % i)
        with open(path, "wb") as out:
            out.truncate(64 << 20)
            out.seek(rng.randrange(64 << 20))
            out.write(b"data")
    for i in range(devices):
        path = os.path.join(top, "pipe_%02d" % i)
        if i % 2:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.bind(path.replace("pipe_", "socket_"))
            sock.close()
        else:
            os.mkfifo(path)
    with open(stamp, "w") as out:
        out.write(shape)


if __name__ == "__main__":
    main()
