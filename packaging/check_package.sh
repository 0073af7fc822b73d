#!/usr/bin/env bash
# The package checks ctest runs, one check per call:
#   check_package.sh CHECK BUILD_DIR VERSION
# build     makes the .deb with cpack into BUILD_DIR/package/
# contents  its files are exactly those the install rules install, its
#           version is the build's and its Depends were computed; it has a
#           machine-readable copyright file and a changelog of this version
# lintian   lintian finds no error in the .deb (warnings are shown)
# runs      the unpacked tonvarix-cli gives its version and reads the demo song,
#           the unpacked player opens it
# desktop   desktop-file-validate on the unpacked desktop entry
# metainfo  appstreamcli validate --no-net on the unpacked metainfo
# manuals   man renders both unpacked manuals without a warning, and every
#           command and option of tonvarix-cli --help and every key of the
#           help's Keys table has an entry of its own in them, and every option
#           of --help a row in the help's tonvarix-cli options table
# completion  the unpacked bash completion offers commands, options and bitrates
# A missing tool is a skip (exit 77), never a pass.
set -u -o pipefail
check=$1 build=$2 version=$3
deb="$build/package/tonvarix_${version}_$(dpkg --print-architecture 2>/dev/null || echo amd64).deb"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
need() { command -v "$1" >/dev/null || skip "$1 is not installed"; }

# manual_entries PAGE.1.gz SECTION: the names PAGE's .TP entries in SECTION
# (.SS subsections included) stand for, one a line. Each tag is set on a
# line of its own, behind a mark, by man's own formatter.
manual_entries() {
  { echo '.TH T 1'
    zcat "$1" | awk -v want="$2" '
      /^\.SH/ { section = $2; gsub(/"/, "", section) }
      after_tp && section == want { print ".PP"; print "\\&@entry@"; print }
      { after_tp = ($1 == ".TP") }'
  } | LC_ALL=C.UTF-8 groff -man -Tutf8 -rLL=4000n -P-cbou 2>/dev/null |
    sed -n 's/^ *@entry@ //p' | awk '
      { n = split($0, items, /, | \/ /)
        for (i = 1; i <= n; i++) {
          m = split(items[i], words, / /); first = words[1]
          # An option without its value: --vocals-down[=DB], --speed=P.
          if (first ~ /^-./) sub(/[[=].*/, "", first)
          # A command with the options right after it: "render --out-dir".
          name = first
          for (j = 2; j <= m && words[j] ~ /^--[a-z]/; j++) name = name " " words[j]
          print first; if (name != first) print name
        } }' | sort -u
}

# help_keys HELP.html: the keys of the help's Keys table (the first cell of
# each row, split at " / "), one a line.
help_keys() {
  sed -n '/<h2 id="keys">/,/<\/table>/p' "$1" | tr '\n' ' ' | sed 's/<tr>/\n<tr>/g' |
    sed -n 's/^<tr>[[:space:]]*<td>\(.*\)/\1/p' | sed 's/<\/td>.*//; s/<[^>]*>//g' |
    sed 's/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g' | awk '
      { n = split($0, keys, / \/ /)
        for (i = 1; i <= n; i++) { gsub(/^[[:space:]]+|[[:space:]]+$/, "", keys[i]); print keys[i] } }'
}

# help_options HELP.html: the options of the help's tonvarix-cli options
# table (the first cell of each row, split at ", ", each without its value:
# "--vocals-down[=DB]" is --vocals-down), one a line.
help_options() {
  sed -n '/<h2 id="cli">/,/<h2 id="messages">/p' "$1" | sed -n '/<th>Option<\/th>/,/<\/table>/p' |
    tr '\n' ' ' | sed 's/<tr>/\n<tr>/g' | sed -n 's/^<tr>[[:space:]]*<td>\(.*\)/\1/p' |
    sed 's/<\/td>.*//; s/<[^>]*>//g' | awk '
      { n = split($0, items, /, /)
        for (i = 1; i <= n; i++) { split(items[i], words, / /); first = words[1]
          sub(/[[=].*/, "", first); print first } }' | sort -u
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unpack() {
  [ -f "$deb" ] || fail "$deb was not made"
  dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x $deb"
}

case $check in
  build)
    need cpack
    need dpkg-shlibdeps
    rm -f "$deb"
    (cd "$build" && cpack --config CPackConfig.cmake) || fail "cpack"
    [ -f "$deb" ] || fail "cpack made no $deb"
    ;;
  contents)
    need dpkg-deb
    [ -f "$deb" ] || fail "$deb was not made"
    cmake --install "$build" --prefix "$work/usr" >/dev/null || fail "cmake --install"
    (cd "$work" && find usr -type f | sort) >"$work/installed"
    dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort >"$work/packaged"
    diff -u "$work/installed" "$work/packaged" || fail "the package's files differ from the install rules' (- installed, + packaged)"
    [ "$(dpkg-deb -f "$deb" Package)" = tonvarix ] || fail "package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), built $version"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libc6 libqt6widgets6 libmpg123 libmp3lame libsoundtouch libavformat libsdl2; do
      [[ $depends == *"$lib"* ]] || fail "Depends has no $lib: $depends"
    done
    echo "Depends: $depends"
    # Debian's documents: a machine-readable copyright file and the changelog,
    # whose top entry is this version.
    docs=./usr/share/doc/tonvarix
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "$docs/copyright" >"$work/copyright" ||
      fail "no $docs/copyright"
    [ "$(head -1 "$work/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
      fail "$docs/copyright is not in the machine-readable format"
    for lib in Qt SDL FFmpeg libmpg123 SoundTouch 'Rubber Band' LAME libqm-dsp libpng; do
      grep -q "^  $lib " "$work/copyright" || fail "$docs/copyright does not give the licence of $lib"
    done
    top=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "$docs/changelog.Debian.gz" | zcat | head -1) ||
      fail "no $docs/changelog.Debian.gz"
    [[ $top == "tonvarix ($version) "* ]] || fail "the changelog starts with '$top', built $version"
    ;;
  lintian)
    need lintian
    [ -f "$deb" ] || fail "$deb was not made"
    # Errors fail; warnings are shown.
    lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
    ;;
  runs)
    need dpkg-deb
    unpack
    cli="$work/root/usr/bin/tonvarix-cli"
    out=$("$cli" --version) || fail "tonvarix-cli --version exited $?"
    [[ $out == *"$version"* ]] || fail "tonvarix-cli --version said '$out', built $version"
    out=$("$cli" info "$work/root/usr/share/tonvarix/tonvarix-demo.wav") || fail "info on the demo song exited $?"
    [[ $out == *"rate: 44100"* ]] || fail "info on the demo song said: $out"
    [ -f "$work/root/usr/share/tonvarix/tonvarix.html" ] || fail "no help file in /usr/share/tonvarix"
    # The unpacked player starts and shows its window on the demo song (no
    # display or sound card needed: Qt's offscreen platform, SDL's dummy
    # driver), with its settings in the temporary folder.
    out=$(XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
      TVX_STARTUP_REPORT="$(date +%s%N)" timeout 120 "$work/root/usr/bin/tonvarix" \
      "$work/root/usr/share/tonvarix/tonvarix-demo.wav" 2>"$work/player.err") ||
      fail "the player exited $?: $(cat "$work/player.err")"
    [[ $out == *"window shown"* ]] || fail "the player did not show its window: $out"
    ;;
  desktop)
    need desktop-file-validate
    unpack
    entry="$work/root/usr/share/applications/tonvarix.desktop"
    out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
    for type in audio/mpeg audio/x-wav audio/x-ms-wma audio/flac audio/ogg audio/mp4 audio/aac audio/opus; do
      grep -q "^MimeType=.*$type;" "$entry" || fail "MimeType has no $type"
    done
    ;;
  metainfo)
    need appstreamcli
    unpack
    appstreamcli validate --no-net --pedantic "$work"/root/usr/share/metainfo/*.metainfo.xml ||
      fail "appstreamcli validate"
    grep -q "<release version=\"$version\"" "$work"/root/usr/share/metainfo/*.metainfo.xml ||
      fail "the metainfo has no release $version"
    ;;
  manuals)
    need man
    unpack
    for page in tonvarix tonvarix-cli; do
      file="$work/root/usr/share/man/man1/$page.1.gz"
      err=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >"$work/$page.txt")
      [ $? -eq 0 ] && [ -z "$err" ] || fail "man -l $page.1: $err"
      grep -q "EXIT STATUS" "$work/$page.txt" || fail "$page(1) has no EXIT STATUS"
    done
    # Every command and option tonvarix-cli --help lists, and every key of the
    # help's Keys table, has an entry of its own in the manual: a tag of a .TP
    # paragraph in the section named, as man shows it. A tag is split at ", "
    # and " / " (-h, --help; Left / Right); an item names what its first word
    # names (--engine fast|fine: --engine), a command with the options that
    # follow it at once (render --out-dir DIR: "render --out-dir").
    missing=()
    # require PAGE SECTION WHAT NAME...: each NAME among PAGE's entries in SECTION.
    require() {
      local page=$1 section=$2 what=$3 name
      shift 3
      manual_entries "$work/root/usr/share/man/man1/$page.1.gz" "$section" >"$work/entries"
      for name in "$@"; do
        grep -qxF -- "$name" "$work/entries" ||
          missing+=("$page(1) has no entry in $section for the $what '$name'")
      done
    }
    help=$("$build/cli/tonvarix-cli" --help)
    mapfile -t commands < <(sed -n 's/^  \([a-z][a-z]*\( --[a-z][a-z-]*\)*\)\( .*\)\{0,1\}$/\1/p' <<<"$help" | sort -u)
    mapfile -t options < <(grep -oE -- '(^|[^a-zA-Z0-9-])--?[a-zA-Z][a-zA-Z-]*' <<<"$help" |
      sed 's/^[^-]*//' | grep -vxE -- '-[a-zA-Z][a-zA-Z-]+' | sort -u)
    [ ${#commands[@]} -gt 0 ] && [ ${#options[@]} -gt 0 ] || fail "no commands or options in --help: $help"
    require tonvarix-cli COMMANDS command "${commands[@]}"
    require tonvarix-cli OPTIONS option "${options[@]}"
    mapfile -t keys < <(help_keys "$work/root/usr/share/tonvarix/tonvarix.html")
    [ ${#keys[@]} -gt 0 ] || fail "no keys in the help's Keys table"
    require tonvarix KEYS key "${keys[@]}"
    # The help's own table of tonvarix-cli's options names every one too.
    help_options "$work/root/usr/share/tonvarix/tonvarix.html" >"$work/help-options"
    for name in "${options[@]}"; do
      grep -qxF -- "$name" "$work/help-options" ||
        missing+=("the help's tonvarix-cli table has no row for the option '$name'")
    done
    [ ${#missing[@]} -eq 0 ] || fail "$(printf '%s\n' "${missing[@]}")"
    ;;
  completion)
    [ -f /usr/share/bash-completion/bash_completion ] || skip "bash-completion is not installed"
    unpack
    mkdir "$work/files" && cd "$work/files" && touch a.mp3 b.wav c.txt && mkdir d
    out=$(bash -c '
      . /usr/share/bash-completion/bash_completion
      . "$1"
      t() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
            COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
            _tonvarix_cli tonvarix-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
            echo "$(printf "%s\n" "${COMPREPLY[@]}" | sort -V | tr "\n" " ")"; }
      t tonvarix-cli r
      t tonvarix-cli render --bitrate ""
      t tonvarix-cli render --f
      t tonvarix-cli info ""
      t tonvarix-cli render --format ""
    ' _ "$work/root/usr/share/bash-completion/completions/tonvarix-cli")
    expected="render 
96 112 128 160 192 224 256 320 
--force --format --from 
a.mp3 b.wav d 
mp3 wav "
    [ "$out" = "$expected" ] || fail "completion gave
$out
expected
$expected"
    ;;
  *)
    fail "unknown check $check"
    ;;
esac
echo "ok: $check"
