#!/usr/bin/env bash
# The key and the BPM of tonvarix-cli beside essentia.js's on a rendered set
# (bench/music_set.py writes one, with its truth): the share of keys named
# exactly (and of major pieces named in their parallel minor), the share of
# tempos within 2 % of the truth after the player's fold into 75 ... 180.
#   bench/tempo_key_vs_peer.sh key|bpm DIR [CLI]
# CLI defaults to build/cli/tonvarix-cli. The peer runs when ESSENTIA_JS_DIR
# names a folder where `npm install essentia.js` was run (outside the
# repository: it is a peer, never part of the program).
set -u
kind=$1 dir=$2
cli=${3:-$(dirname "$0")/../build/cli/tonvarix-cli}
here=$(cd "$(dirname "$0")" && pwd)
fold() { awk -v v="$1" 'BEGIN { if (v < 75) v *= 2; else if (v > 180) v /= 2; print v }'; }
within() { awk -v a="$1" -v b="$2" 'BEGIN { d = a / b - 1; if (d < 0) d = -d; print (d <= 0.02) }'; }
total=0 ours=0 peer=0 ourParallel=0 peerParallel=0 majors=0
declare -A peerOf
if [ -n "${ESSENTIA_JS_DIR:-}" ]; then
  files=$(cut -f1 "$dir/truth.tsv" | sed "s|^|$dir/|; s|$|.wav|")
  if [ "$kind" = key ]; then arg=bgate; else arg=multifeature; fi
  while IFS=$'\t' read -r f r; do peerOf[$(basename "$f" .wav)]=$r; done \
    < <(node "$here/peer_essentia.js" "$kind" "$arg" $files)
fi
while IFS=$'\t' read -r name key bpm metre cents; do
  total=$((total + 1))
  if [ "$kind" = key ]; then
    got=$("$cli" key "$dir/$name.wav" 2>&1)
    p=${peerOf[$name]:-}
    [ "$got" = "$key" ] && ours=$((ours + 1))
    [ "$p" = "$key" ] && peer=$((peer + 1))
    case $key in
      *major)
        majors=$((majors + 1))
        [ "$got" = "${key% major} minor" ] && ourParallel=$((ourParallel + 1))
        [ "$p" = "${key% major} minor" ] && peerParallel=$((peerParallel + 1)) ;;
    esac
    printf '%-28s %-9s %+4s ct  ours %-16s peer %s\n' "$name" "$key" "$cents" "$got" "$p"
  else
    got=$("$cli" bpm "$dir/$name.wav" 2>&1 | head -1)
    p=${peerOf[$name]:-0}
    truth=$(fold "$bpm")
    o=$(within "$(fold "${got%% *}")" "$truth")
    q=$(within "$(fold "$p")" "$truth")
    ours=$((ours + o))
    peer=$((peer + q))
    printf '%-22s %-6s truth %6.1f  ours %-6s %s  peer %7.2f %s\n' "$name" "$metre" "$truth" \
      "${got%% *}" "$o" "$p" "$q"
  fi
done < "$dir/truth.tsv"
if [ "$kind" = key ]; then
  echo "key exact: ours $ours/$total, peer $peer/$total; major named parallel minor: ours $ourParallel/$majors, peer $peerParallel/$majors"
else
  echo "bpm within 2 %: ours $ours/$total, peer $peer/$total"
fi
