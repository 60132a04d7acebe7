#!/bin/bash
# The tree keeps one layout, so that a diff shows only what changed:
# - every C++ file is as clang-format (.clang-format) writes it;
# - every include of the project's own headers names its folder from the top
#   of the tree ("stats/MonitorSession.h"), so that a reader and a tool know
#   where it lives.
# Run from anywhere; prints each offending file and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -d .git ] || git rev-parse --git-dir >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')
else
    mapfile -t files < <(find app bench lanmon platform report run stats tests trace appd \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print 2>/dev/null | sort)
fi
fault=0

format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
    echo "check-source: $format is not installed (Debian: clang-format)" >&2
    exit 1
fi
# clang-format names each file it would change; all files at once, in parallel.
unformatted=$({ printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 40 "$format" --dry-run -Werror 2>&1 || true; } \
    | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
for f in $unformatted; do
    echo "not formatted: $f (clang-format -i $f)"
    fault=1
done

# A project include without a folder: a quoted name with no slash that is not
# a moc file or a generated BPF skeleton.
while IFS= read -r hit; do
    echo "include without its folder: $hit"
    fault=1
done < <(grep -Hn -E '^\s*#\s*include\s+"[^"/]+"' "${files[@]}" | grep -v -E '"[^"]*\.(moc|skel\.h)"' || true)

exit $fault
