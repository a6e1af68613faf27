#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing the player needs.
# Idempotent: packages already present are skipped and apt is not touched at all when
# nothing is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld ccache
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # tests: the audio backend plays into a private sound server with a null sink
  # (pulseaudio-utils: pactl and parec to look into that server by hand)
  pulseaudio pulseaudio-utils
  # base: coding, containers, crypto
  nlohmann-json3-dev libplist-dev libtsl-ordered-map-dev libssl-dev
  # wire: compression
  liblz4-dev liblzma-dev zlib1g-dev
  # media: video, audio, downloads
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev libavfilter-dev
  libpulse-dev libcurl4-openssl-dev ffmpeg
  # media: live inputs (capture devices through V4L2, hot-plug through udev)
  libv4l-dev libudev-dev
  # image and output: OpenGL through epoxy, EGL for headless rendering, Mesa software driver
  libepoxy-dev libegl-dev libgles-dev libegl1-mesa libgl1-mesa-dri
  # image: PNG output of the render-test-scene tool
  libpng-dev
  # output and app: Qt 6
  qt6-base-dev
  # output: display modes (XRandR), brightness (logind over sd-bus, DDC/CI); X server and bus for their tests
  libx11-dev libxrandr-dev libsystemd-dev libddcutil-dev xvfb x11-xserver-utils dbus-daemon
  # output: player windows (Qt OpenGL, X Present v-blank, xcb platform plugin) and screenshots in tests
  libqt6opengl6-dev libxcb-present-dev qt6-qpa-plugins imagemagick
  # output: a font for the texts drawn over the picture
  fonts-dejavu-core
  # app: the X server's screen saver held off when there is no session bus
  libxcb-screensaver0-dev
  # remote: HTTP server
  libmicrohttpd-dev
  # tests: a media server
  libcpp-httplib-dev
  # end-to-end tests: screen settings and screenshots of the private X server, keys on its windows
  libxcb-randr0-dev libxcb-xtest0-dev libxcb-xfixes0-dev
  # app tests: a window manager on the private X server, for the panels and windowed mode
  openbox
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
