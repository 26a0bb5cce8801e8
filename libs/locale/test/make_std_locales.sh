#!/bin/sh
# Builds the named locales the std backend tests run on into the directory
# $1 (used through LOCPATH): nothing outside it is touched.
set -eu
dir=$1
mkdir -p "$dir"
make() {  # source charmap name
    [ -d "$dir/$3" ] && return 0
    localedef -c -i "$1" -f "$2" "$dir/$3" >/dev/null 2>&1 || true
    [ -d "$dir/$3" ] || { echo "localedef failed for $3" >&2; exit 1; }
}
make C UTF-8 C.utf8
make en_US UTF-8 en_US.utf8
make de_DE UTF-8 de_DE.utf8
make fr_FR UTF-8 fr_FR.utf8
make de_DE ISO-8859-1 de_DE
make sv_SE ISO-8859-1 sv_SE
make de_DE CP1252 German_Germany
make en_US CP1252 "English_United States"
make he_IL CP1255 Hebrew_Israel
touch "$dir/.complete"
