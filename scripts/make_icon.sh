#!/usr/bin/env bash
# Draws resources/orva-client.ico, the Windows program's icon, from the console page's own
# icon (the SVG in web/index.html): Chromium renders it at 256 pixels, ImageMagick makes the
# smaller sizes. Run it after changing the page's icon, and commit the result.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$here/web/index.html" "$work/icon.svg" <<'PY'
import re, sys, urllib.parse
page = open(sys.argv[1], encoding="utf-8").read()
found = re.search(r'<link rel="icon" type="image/svg\+xml" href="data:image/svg\+xml,([^"]+)"', page)
open(sys.argv[2], "w", encoding="utf-8").write(urllib.parse.unquote(found.group(1)))
PY
printf '<html><body style="margin:0"><img src="icon.svg" width="256" height="256"></body></html>' > "$work/icon.html"
chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --default-background-color=00000000 --hide-scrollbars --window-size=256,256 \
  --screenshot="$work/icon.png" "file://$work/icon.html" 2>/dev/null
convert "$work/icon.png" -define icon:auto-resize=256,64,48,32,24,16 "$here/resources/orva-client.ico"
identify "$here/resources/orva-client.ico"
