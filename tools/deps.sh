#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are
# missing; silent when nothing is. Sourced by ./run and ./test.
tvx_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libsdl2-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libmpg123-dev libsoundtouch-dev libmp3lame-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core fonts-liberation2
  ffmpeg lame sox mpg123 soundstretch
  # The Debian package and its checks: dpkg-shlibdeps for its Depends, the
  # desktop entry's and metainfo's validators, man to render the manuals,
  # bash-completion to try the completion, lintian to check the .deb.
  dpkg-dev desktop-file-utils appstream man-db groff-base bash-completion lintian
  # ./test's sanitizer and fuzz stages: clang with libFuzzer and its sanitizer
  # runtimes, llvm-symbolizer for readable reports.
  clang libclang-rt-14-dev llvm
  # The layout check of the sources.
  clang-format
  # The CD+G picture as PNG (tonvarix-cli cdg).
  libpng-dev
  # The media-key service's test: a private session bus and gdbus to drive it.
  dbus-daemon
  libglib2.0-bin
  # The vocal reducer's FFT and the key detector.
  libqm-dsp-dev
  # The Fine stretch engine, and its command for the quality bench.
  librubberband-dev
  rubberband-cli
)

tvx_install_deps() {
  local missing=()
  local p
  for p in "${tvx_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >/dev/null || return 1
  $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || return 1
}

# Configures (once) and builds into the folder given, with extra CMake options.
tvx_build() {
  local dir=$1
  shift
  local gen=()
  command -v ninja >/dev/null && gen=(-G Ninja)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$TVX_TOP" -B "$dir" "${gen[@]}" "$@" >"$dir.configure.log" 2>&1 ||
      { cat "$dir.configure.log"; return 1; }
  fi
  cmake --build "$dir" --parallel "${TVX_JOBS:-$(nproc)}" 2>&1 | grep -E 'error:|warning:|FAILED' | head -100
  return "${PIPESTATUS[0]}"
}
