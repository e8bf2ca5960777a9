#!/usr/bin/env python3
# The table of the start-up watcher's runs (quorl_bench_first_frame): for
# each measure the median and the 25th..75th percentile of both programs,
# and the median and spread of the round-by-round ratio of the two. The
# warm-up runs (round 0, a first start) are shown apart; failed runs are
# counted and left out.
#   first_frame_table.py RUNS_FILE OURS PEER [--row]
# With --row prints only "ours_cpu ours_wall peer_cpu peer_wall cpu_ratio
# wall_ratio spread ours_rss peer_rss rss_ratio rss_spread ours_threads
# peer_threads" for bench/compare.sh's table.
import sys

FIELDS = ["wall_ms", "cpu_ms", "map_ms", "rss_kb", "threads", "idle_pct", "resize_ms", "click_ms"]
LABELS = {
    "wall_ms": "wall to first frame, ms",
    "cpu_ms": "CPU to first frame, ms",
    "map_ms": "wall to window mapped, ms",
    "rss_kb": "resident at rest, MB",
    "threads": "threads at rest",
    "idle_pct": "CPU at rest, %",
    "resize_ms": "CPU per resize, ms",
    "click_ms": "wall from a click to its row drawn, ms",
}


def quantile(values, q):
    v = sorted(values)
    if not v:
        return None
    pos = (len(v) - 1) * q
    lo = int(pos)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (pos - lo)


def read(path):
    runs = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 3 + len(FIELDS):
                continue
            values = {}
            for name, text in zip(FIELDS, parts[2:2 + len(FIELDS)]):
                values[name] = None if text == "-" else float(text)
            if values["rss_kb"] is not None:
                values["rss_kb"] /= 1024
            runs.append({"label": parts[0], "round": int(parts[1]), "status": parts[-1],
                         "values": values})
    return runs


def fmt(x, digits=2):
    return "-" if x is None else f"{x:.{digits}f}"


def spread(values):
    if not values:
        return "-"
    return f"{quantile(values, 0.25):.2f}-{quantile(values, 0.75):.2f}"


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    row = "--row" in sys.argv
    if len(args) != 3:
        sys.exit("usage: first_frame_table.py RUNS_FILE OURS PEER [--row]")
    runs = read(args[0])
    ours, peer = args[1], args[2]
    ok = [r for r in runs if r["round"] > 0 and r["status"] == "ok"]
    by_round = {}
    for r in ok:
        by_round.setdefault(r["round"], {})[r["label"]] = r["values"]
    pairs = [v for v in by_round.values() if ours in v and peer in v]

    def column(label, field):
        return [r["values"][field] for r in ok
                if r["label"] == label and r["values"][field] is not None]

    def ratios(field):
        return [p[ours][field] / p[peer][field] for p in pairs
                if p[ours][field] is not None and p[peer][field]]

    if row:
        wall, cpu, rss = ratios("wall_ms"), ratios("cpu_ms"), ratios("rss_kb")
        print(" ".join(fmt(x, 3) if x is not None else "-" for x in [
            quantile(column(ours, "cpu_ms"), 0.5), quantile(column(ours, "wall_ms"), 0.5),
            quantile(column(peer, "cpu_ms"), 0.5), quantile(column(peer, "wall_ms"), 0.5),
            quantile(cpu, 0.5), quantile(wall, 0.5)]) + " " + spread(wall) + " " +
              " ".join(fmt(x, 3) for x in [
                  quantile(column(ours, "rss_kb"), 0.5), quantile(column(peer, "rss_kb"), 0.5),
                  quantile(rss, 0.5)]) + " " + spread(rss) + " " +
              " ".join(fmt(quantile(column(label, "threads"), 0.5), 0) for label in (ours, peer)))
        return

    print(f"{len(pairs)} pairs; medians with 25th..75th percentiles; ratio = {ours} / {peer}, "
          "round by round")
    print(f"{'':28} {ours:>9} {'spread':>15} {peer:>9} {'spread':>15} {'ratio':>6} {'spread':>11}")
    for field in FIELDS:
        a, b, r = column(ours, field), column(peer, field), ratios(field)
        if not a and not b:
            continue
        print(f"{LABELS[field]:28} {fmt(quantile(a, 0.5)):>9} {spread(a):>15} "
              f"{fmt(quantile(b, 0.5)):>9} {spread(b):>15} {fmt(quantile(r, 0.5)):>6} "
              f"{spread(r):>11}")
    for r in runs:
        if r["round"] == 0:
            v = r["values"]
            print(f"warm-up (first start) {r['label']}: wall {fmt(v['wall_ms'])} ms, "
                  f"CPU {fmt(v['cpu_ms'])} ms, {r['status']}")
    failed = [r for r in runs if r["round"] > 0 and r["status"] != "ok"]
    for label in (ours, peer):
        mine = [r["status"] for r in failed if r["label"] == label]
        if mine:
            print(f"failed runs of {label}: {len(mine)} ({', '.join(sorted(set(mine)))})")
    med = lambda f: quantile(column(ours, f), 0.5)
    wall = quantile(ratios("wall_ms"), 0.5)
    rss = quantile(ratios("rss_kb"), 0.5)
    threads, idle, resize = med("threads"), med("idle_pct"), med("resize_ms")
    goals = [
        ("start-up wall <= 0.5 x", wall is not None and wall <= 0.5, fmt(wall) + " x"),
        ("resident <= 1.5 x", rss is not None and rss <= 1.5, fmt(rss) + " x"),
        ("threads <= 6", threads is not None and threads <= 6, fmt(threads, 0)),
    ]
    if idle is not None:
        goals.append(("CPU at rest < 0.5 %", idle < 0.5, fmt(idle) + " %"))
    if resize is not None:
        goals.append(("CPU per resize <= 8 ms", resize <= 8, fmt(resize) + " ms"))
    print("goals: " + "; ".join(f"{name}: {value} {'met' if met else 'NOT MET'}"
                                for name, met, value in goals))


main()
