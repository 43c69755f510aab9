#!/bin/sh
# Fails when a relative link of the README or of docs/ (a file, a picture, a heading of a page)
# leads nowhere. Links to other sites and links inside code blocks are not followed.
root=${1:-.}
cd "$root" || exit 1
# Whether page $1 has a heading whose anchor is $2 (GitHub's: lower case, punctuation gone,
# spaces as hyphens).
has_heading() {
  awk -v want="$2" '
    /^```/ { code = !code; next }
    !code && /^#+ / {
      h = tolower($0); sub(/^#+ +/, "", h); gsub(/[^[:alnum:] _-]/, "", h); gsub(/ /, "-", h)
      if (h == want) { found = 1; exit }
    }
    END { exit !found }' "$1"
}
broken=0
checked=0
for page in README.md docs/*.md tools/*/README.md; do
  [ -f "$page" ] || continue
  dir=$(dirname "$page")
  links=$(awk '/^```/ { code = !code; next } !code' "$page" |
    grep -oE '\]\([^) ]+\)' | sed -e 's/^](//' -e 's/)$//')
  for link in $links; do
    case "$link" in
      http://* | https://* | mailto:*) continue ;;
    esac
    checked=$((checked + 1))
    file=${link%%#*}
    anchor=
    case "$link" in *'#'*) anchor=${link#*#} ;; esac
    target=$page
    [ -n "$file" ] && target="$dir/$file"
    if [ ! -e "$target" ]; then
      echo "$page: $link: no such file"
      broken=$((broken + 1))
    elif [ -n "$anchor" ] && ! has_heading "$target" "$anchor"; then
      echo "$page: $link: no such heading"
      broken=$((broken + 1))
    fi
  done
done
if [ "$broken" -ne 0 ]; then
  echo "$broken of $checked relative links lead nowhere"
  exit 1
fi
echo "$checked relative links, all resolve"
