#!/usr/bin/env bash
# talmora-news on a news page of the largest size the launcher accepts (4 MiB): time and peak
# memory. The page is one post list of 20,000 posts; only the first two are processed, and the
# text of each is collected only up to eight times its limit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
page=$(mktemp)
trap 'rm -f "$page"' EXIT
python3 - "$page" <<'PY'
import sys
limit = 4194304
head = '<!doctype html><html><body><section class="news-list">'
tail = '</section></body></html>'
post = ('<article class="news-item"><h3><a href="/news/{n}">Post {n}</a></h3>'
        '<p class="meta">Posted 3 May 2026 at 10:00</p><div class="body"><p>' + 'word ' * 20 +
        '</p></div></article>')
parts, size, n = [head], len(head) + len(tail), 1
while size + len(post.format(n=n)) <= limit:
    parts.append(post.format(n=n)); size += len(parts[-1]); n += 1
parts.append(' ' * (limit - size) + tail)
open(sys.argv[1], 'w').write(''.join(parts))
PY
echo "page: $(stat -c %s "$page") bytes"
for _ in 1 2 3; do
  /usr/bin/time -f "talmora-news check: %e s, peak %M KiB" "$build/apps/tools/talmora-news" check "$page" >/dev/null
done
