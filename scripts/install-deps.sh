#!/usr/bin/env bash
# Installs everything needed to build, run and test Vantorec on Debian 12.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

PACKAGES=(
    # toolchain
    build-essential cmake pkg-config git
    # Qt 5
    qtbase5-dev qtbase5-dev-tools qtmultimedia5-dev libqt5multimedia5-plugins libqt5x11extras5-dev
    libqt5svg5-dev
    # Qt's own dialogs and buttons in Chinese
    qttranslations5-l10n
    # Qt's camera preview goes through GStreamer's camerabin
    gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    # FFmpeg 5.1 (libx264 and libmp3lame come with libavcodec)
    libavcodec-dev libavformat-dev libavfilter-dev libavdevice-dev libavutil-dev libswscale-dev
    libswresample-dev
    # X11
    libx11-dev libxext-dev libxfixes-dev libxcomposite-dev libxi-dev libxtst-dev libx11-xcb-dev libxcb1-dev
    # sound, noise suppression, update check
    libpulse-dev libwebrtc-audio-processing-dev libjsoncpp-dev libcurl4-openssl-dev ca-certificates
    # desktop: CJK font for the interface and the text watermark (found through fontconfig),
    # default applications
    fonts-wqy-microhei libfontconfig-dev xdg-utils
    # install and packaging checks: menu entry and AppStream validators, dpkg-shlibdeps for cpack
    desktop-file-utils appstream dpkg-dev
    # Wayland: screen cast through the desktop portal and PipeWire
    libpipewire-0.3-dev
    # tests: a headless Wayland session (sway with its Xwayland, PipeWire, the ScreenCast portal)
    sway swaybg xwayland xdg-desktop-portal xdg-desktop-portal-wlr pipewire pipewire-bin wireplumber
    dbus-daemon libglib2.0-bin qtwayland5 grim libwayland-dev libwayland-bin
    # tests: headless GNOME (gnome-shell with its portal backend) and KDE Plasma (kwin_wayland with
    # its portal backend) sessions; the protocols their small test clients are built from; the
    # helpers that seed restore tokens and drive mutter's input (python3-gi)
    gnome-shell xdg-desktop-portal-gnome kwin-wayland xdg-desktop-portal-kde
    wayland-protocols plasma-wayland-protocols python3-gi
    # tests: private X and sound servers, input, media tools
    xvfb xauth x11-utils pulseaudio pulseaudio-utils xdotool ffmpeg sox imagemagick procps python3
    # tests: a light window manager and a system tray host on the second private X server
    openbox trayer
    # tests: several monitors and other screen shapes (Xorg with the dummy driver, xrandr)
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
    # tests: the compiler cache scripts/test.sh builds through (a rebuild in
    # another clone hits it)
    ccache
)

if [ "${VANTOREC_SKIP_APT:-0}" = "1" ]; then
    exit 0
fi
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
    echo "all packages present"
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
