#!/usr/bin/python3
# Stands in for quintaro-batch --recursive [--shard K/N] [--report FILE] on a build without those
# options: it picks the shard's photos by FNV-1a 64 of their path relative to SOURCE (UTF-8),
# links them into a scratch tree and converts each directory with the real program, named by
# QUINTARO_REAL_BATCH. Lets the cluster test run its scheduler end to end before the options exist.
import json, os, shutil, subprocess, sys, tempfile, time


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


# The result's width and height, as the picture tool of the tests reads them.
def size(name):
    out = subprocess.run([os.environ["PICTURE_TOOL"], "size", name], capture_output=True,
                         text=True, check=True).stdout.split()
    return int(out[0]), int(out[1])


def main(argv):
    if "--help" in argv:
        print("Usage: shard-stand-in.py --recursive [--shard K/N] [--report FILE] --size N "
              "[--jobs N] [--quiet] SOURCE DEST")
        return 0
    real = os.environ["QUINTARO_REAL_BATCH"]
    shard, report, passed, rest = None, None, [], []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == "--recursive":
            pass
        elif a == "--shard":
            k, n = argv[i + 1].split("/")
            shard = (int(k), int(n))
            i += 1
        elif a == "--report":
            report = argv[i + 1]
            i += 1
        elif a in ("--size", "--jobs", "--quality"):
            passed += [a, argv[i + 1]]
            i += 1
        elif a.startswith("-") or a in ("/ENGLISH", "/SWEDISH"):
            passed.append(a)
        else:
            rest.append(a)
        i += 1
    source, dest = rest
    chosen = {}
    for root, dirs, files in os.walk(source):
        dirs.sort()
        for name in sorted(files):
            if not name.upper().endswith(".JPG"):
                continue
            rel = os.path.relpath(os.path.join(root, name), source)
            if shard and fnv1a64(os.fsencode(rel)) % shard[1] != shard[0]:
                continue
            chosen.setdefault(os.path.dirname(rel), []).append(name)
    if not chosen:
        return 1
    scratch = tempfile.mkdtemp(prefix="quintaro-stand-in.")
    status = 0
    try:
        for directory, names in sorted(chosen.items()):
            inside = os.path.join(scratch, directory)
            os.makedirs(inside, exist_ok=True)
            for name in names:
                os.link(os.path.join(source, directory, name), os.path.join(inside, name))
            out = os.path.join(dest, directory)
            os.makedirs(out, exist_ok=True)
            start = time.monotonic()
            code = subprocess.run([real] + passed + [inside, out]).returncode
            seconds = (time.monotonic() - start) / len(names)
            status = max(status, code)
            if report is None:
                continue
            with open(report, "a") as f:
                for name in names:
                    result = os.path.join(out, os.path.splitext(name)[0] + ".JPG")
                    ok = code == 0 and os.path.exists(result)
                    width, height = size(result) if ok else (0, 0)
                    f.write(json.dumps({
                        "source": os.path.join(source, directory, name), "destination": result,
                        "status": "converted" if ok else "failed",
                        "reason": "" if ok else "exit status %d" % code,
                        "seconds": round(seconds, 3), "width": width, "height": height}) + "\n")
    finally:
        shutil.rmtree(scratch)
    return status


sys.exit(main(sys.argv[1:]))
