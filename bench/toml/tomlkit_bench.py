"""Parse + dump throughput of tomlkit on one file: prints MiB/s.

Usage: tomlkit_bench.py FILE SECONDS. Runs at least one round, more while
under SECONDS; tomlkit must give the text back.
"""
import sys
import time

import tomlkit


def main() -> int:
    with open(sys.argv[1], encoding="utf-8", newline="") as f:
        text = f.read()
    size = len(text.encode("utf-8"))
    rounds, start = 0, time.perf_counter()
    while True:
        out = tomlkit.dumps(tomlkit.parse(text))
        rounds += 1
        elapsed = time.perf_counter() - start
        if elapsed >= float(sys.argv[2]):
            break
    if out != text:
        print("tomlkit did not give the text back", file=sys.stderr)
        return 1
    print(f"{size * rounds / elapsed / (1024 * 1024):.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
