#!/usr/bin/env bash
# Installs everything the build, the tests and the app need on Debian 12.
# Idempotent: when every package and the framework install are present it does nothing.
# JUCE 8.0.6 comes from Debian's trixie suite (pinned so nothing else ever comes from there),
# built once from Debian's source package and installed under $JUCE_PREFIX.
# Steinberg's VST3 validator is built once from Debian's VST3 SDK sources into $VST3_VALIDATOR.
set -euo pipefail

JUCE_VERSION=8.0.6
JUCE_DEB_VERSION=8.0.6+ds-2
JUCE_PREFIX=${JUCE_PREFIX:-/opt/juce-$JUCE_VERSION}
JUCE_SRC_ROOT=${JUCE_SRC_ROOT:-/var/cache/corvane-timbrix/juce-src}
VST3SDK_SRC_ROOT=${VST3SDK_SRC_ROOT:-/var/cache/corvane-timbrix/vst3sdk}
VST3_VALIDATOR=${VST3_VALIDATOR:-/opt/vst3sdk-validator/validator}

PACKAGES=(
  build-essential cmake pkg-config ccache dpkg-dev git
  libgtest-dev libgmock-dev libbenchmark-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  fonts-liberation
  # end-to-end runs of the real app: virtual display, JACK without a sound card, audio tools
  xvfb x11-utils xdotool imagemagick jackd2 jack-capture sndfile-tools sox python3-xlib
  # the LV2 bundle read and hosted by the LV2 tools (lv2-dev: the core vocabulary, plug-in classes)
  lilv-utils jalv lv2-dev
  # a real DAW hosting both bundles headless (its Lua session tool and export), with gdb telling
  # its own crashes from ours
  ardour gdb
  # fuzzing (make fuzz): clang's libFuzzer, and an MP3 encoder for the seed corpus
  clang-16 libclang-rt-16-dev lame
  # the format check that make test runs first
  clang-format
)

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: must run as root to install packages (try: sudo $0)" >&2
    exit 1
  fi
}

missing_packages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

juce_installed() {
  [ -f "$JUCE_PREFIX/lib/cmake/JUCE-$JUCE_VERSION/JUCEConfig.cmake" ] &&
  [ -f /usr/share/juce/modules/juce_core/juce_core.h ] &&
  grep -q "JUCE_MAJOR_VERSION *8" /usr/share/juce/modules/juce_core/system/juce_StandardHeader.h 2>/dev/null
}

mapfile -t missing < <(missing_packages)
if [ "${#missing[@]}" -eq 0 ] && juce_installed && [ -x "$VST3_VALIDATOR" ]; then
  exit 0
fi
need_root
export DEBIAN_FRONTEND=noninteractive

# The archive URI of the machine's own bookworm entry, so the trixie entry uses the same mirror.
archive_uri() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $0 ~ /bookworm/ {for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "setup: cannot find the bookworm archive URI in apt's sources" >&2; exit 1; }
  echo "$uri"
}

updated=0
apt_update() { [ "$updated" -eq 1 ] || { apt-get update -qq; updated=1; }; }

if ! juce_installed || [ ! -x "$VST3_VALIDATOR" ]; then
  if [ ! -f /etc/apt/sources.list.d/trixie-juce.sources ]; then
    uri=$(archive_uri)
    cat > /etc/apt/sources.list.d/trixie-juce.sources <<SRC
Types: deb deb-src
URIs: $uri
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  fi
  cat > /etc/apt/preferences.d/trixie-juce-pin <<'PIN'
# Nothing comes from trixie except the JUCE 8 module sources.
Package: *
Pin: release n=trixie
Pin-Priority: 100

Package: juce-modules-source-data
Pin: version 8.0.6+ds*
Pin-Priority: 990
PIN
fi

if [ "${#missing[@]}" -gt 0 ]; then
  apt_update
  echo "setup: installing ${missing[*]}"
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! juce_installed; then
  apt_update
  apt-get install -y -qq --no-install-recommends "juce-modules-source-data=$JUCE_DEB_VERSION"
  mkdir -p "$JUCE_SRC_ROOT"
  srcdir="$JUCE_SRC_ROOT/juce-$JUCE_VERSION+ds"
  if [ ! -d "$srcdir" ]; then
    (cd "$JUCE_SRC_ROOT" && apt-get source -qq "juce=$JUCE_DEB_VERSION")
  fi
  echo "setup: building JUCE $JUCE_VERSION tools into $JUCE_PREFIX (a few minutes, once)"
  cmake -S "$srcdir" -B "$JUCE_SRC_ROOT/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$JUCE_PREFIX" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build "$JUCE_SRC_ROOT/build" --target install -j"$(nproc)" >/dev/null
  juce_installed || { echo "setup: JUCE $JUCE_VERSION install not found under $JUCE_PREFIX" >&2; exit 1; }
fi

# trixie's validator binaries need a newer glibc, but the source tarballs build here. apt-get cannot
# fetch the source package's description and exits non-zero; the tarballs it leaves are all we need.
if [ ! -x "$VST3_VALIDATOR" ]; then
  apt_update
  mkdir -p "$VST3SDK_SRC_ROOT"
  cd "$VST3SDK_SRC_ROOT"
  ls vst3sdk_*.orig.tar.gz >/dev/null 2>&1 || apt-get source -qq --download-only vst3sdk || true
  main=$(ls vst3sdk_*.orig.tar.gz 2>/dev/null | head -n1)
  [ -n "$main" ] || { echo "setup: could not download the VST3 SDK sources" >&2; exit 1; }
  stem=${main%.orig.tar.gz}
  rm -rf src build
  mkdir src
  tar -xzf "$main" -C src --strip-components=1
  for part in base cmake pluginterfaces public-sdk vstgui4; do
    dir=$part
    [ "$part" = public-sdk ] && dir=public.sdk
    mkdir -p "src/$dir"
    tar -xzf "$stem.orig-$part.tar.gz" -C "src/$dir" --strip-components=1
  done
  # The hosting samples with a window need gtkmm; only the headless validator is wanted.
  rm -rf src/public.sdk/samples/vst-hosting/{audiohost,editorhost,inspectorapp}
  echo "setup: building the VST3 validator into $(dirname "$VST3_VALIDATOR") (a few minutes, once)"
  cmake -S src -B build -DCMAKE_BUILD_TYPE=Release -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
    -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_RUN_VST_VALIDATOR=OFF >/dev/null
  cmake --build build --target validator -j"$(nproc)" >/dev/null
  mkdir -p "$(dirname "$VST3_VALIDATOR")"
  install -m 755 build/bin/Release/validator "$VST3_VALIDATOR"
  cd - >/dev/null
fi

# Nothing from outside bookworm may be scheduled for upgrade.
if apt-get -s dist-upgrade 2>/dev/null | grep '^Inst' | grep -q 'trixie'; then
  echo "setup: warning: apt would take packages from trixie; check /etc/apt/preferences.d/trixie-juce-pin" >&2
fi
echo "setup: done"
