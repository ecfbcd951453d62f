#!/usr/bin/env bash
# talmora-news on news pages of the largest size the launcher accepts (4 MiB) and on pages made
# to hurt the reader: wall time, CPU time and peak memory of the whole program for each, and
# what it answered. Every page must be read or refused in well under a second of CPU and under
# 64 MiB.
#   bench/news_bench.sh            (BUILD_DIR defaults to build/default)
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/../scripts/lib.sh"
build=${BUILD_DIR:-$root/build/default}
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
python3 - "$pages" <<'PY'
import os, sys
limit = 4194304
out = sys.argv[1]
post = ('<article class="news-item"><h3><a href="/news/{n}">Post {n}</a></h3>'
        '<p class="meta">Posted 3 May 2026 at 10:00</p><div class="body"><p>{body}</p></div></article>')
listed = '<section class="news-list">' + post.format(n=1, body='Hello') + '</section>'

def write(name, text):
    assert len(text) <= limit, name
    open(os.path.join(out, name), 'w').write(text)

# The largest ordinary page: posts with long bodies up to the limit.
parts, n = ['<!doctype html><html><body><section class="news-list">'], 1
while sum(map(len, parts)) + 5000 < limit - 40:
    parts.append(post.format(n=n, body='word ' * 800)); n += 1
parts.append('</section></body></html>')
write('4-MiB-of-posts', ''.join(parts))
write('4-MiB-of-text', listed + 'word ' * ((limit - len(listed)) // 5))
write('300,000-nested-spans', '<section class="news-list">' + '<span>' * 300000)
write('100,000-nested-divs', '<div>' * 100000 + listed)
write('4-MiB-of-b-p', listed + '<b><p>' * ((limit - len(listed)) // 6))
attributes = '<div' + ''.join(' a%d' % i for i in range(400000))
write('400,000-attributes', attributes[:limit - len(listed) - 1] + '>' + listed)
write('cloned-formatting', listed + ''.join('<b id=%d><p>x' % i for i in range(4000)))
write('240-deep-and-unmatched-ends', listed + '<b>' * 240 + '</x>' * 49000)
write('ignored-end-tags', listed + '<span><div></span>' * 16000)
write('divs-in-svg-text', listed + '<svg><title>' + '<div>' * 100000)
PY
printf '%-30s %9s %8s %8s %10s  %s\n' page bytes wall cpu peak answer
for page in "$pages"/*; do
  for _ in 1 2 3; do
    answer=$(/usr/bin/time -f "%e %U %S %M" -o "$pages/time" "$build/apps/tools/talmora-news" check "$page" 2>&1 >/dev/null | head -1 || true)
    # A failing command adds a line before the figures.
    read -r wall user system peak < <(tail -1 "$pages/time")
    printf '%-30s %9s %7ss %7.2fs %7s KiB  %s\n' "$(basename "$page")" "$(stat -c %s "$page")" "$wall" \
      "$(awk "BEGIN { print $user + $system }")" "$peak" "${answer:-read}"
  done
done
