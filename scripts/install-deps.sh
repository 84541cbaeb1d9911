#!/usr/bin/env bash
# Installs every Debian package the project needs, and only those that are missing.
# Both `make run` and `make test` call this; it is the one place the list lives.
set -euo pipefail

PACKAGES=(
    build-essential
    cmake
    ninja-build
    pkg-config
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    libmuparser-dev
    libsimpleini-dev
    ccache
    # The desktop program: Qt Widgets and Charts (whose CMake package needs the OpenGL one),
    # a virtual display and a font for drawing windows in tests and screenshots.
    qt6-base-dev
    qt6-charts-dev
    libqt6opengl6-dev
    # Pictures of charts and images as SVG files (PNG and PDF come with Qt's GUI module).
    qt6-svg-dev
    qt6-qpa-plugins
    xvfb
    xauth
    fonts-dejavu-core
    # Placement and closing are also tried under a real window manager, driven like a user.
    openbox
    xdotool
    x11-utils
    # A window test runs under a German locale to prove numbers never take a decimal comma.
    locales
    # Notifications: SMTP through libcurl, an SMTP server on loopback for the tests, and the
    # desktop secret store for an SMTP password.
    libcurl4-openssl-dev
    python3-aiosmtpd
    qtkeychain-qt6-dev
    # The tests keep secrets in a real Secret Service: a keyring daemon on a private bus; and
    # a certificate of their own for the SMTP server's STARTTLS.
    gnome-keyring
    dbus-daemon
    openssl
    # Account share: mounted through GIO's GVfs smb backend (works without a kernel module);
    # the tests start a Samba server on loopback.
    libglib2.0-dev
    gvfs-daemons
    gvfs-backends
    gvfs-fuse
    fuse3
    samba
    # Result files: HDF5 in NeXus layout, h5dump to look into them, h5py as the tests' independent
    # reader; the input's SHA-256 through libcrypto, which uses the processor's SHA instructions.
    libhdf5-dev
    hdf5-tools
    python3-h5py
    libssl-dev
    # Batches of many files on a cluster go to Slurm as job arrays; the tests start a
    # single-node Slurm of their own (munged, slurmctld, slurmd) on loopback.
    slurmctld
    slurmd
    slurm-client
    munge
)

# `make fuzz` also needs clang with its libFuzzer runtime.
if [ "${1:-}" = "fuzz" ]; then
    PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

# The German locale for that test, generated once.
ensure_locale() {
    if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
        echo "Generating the locale de_DE.UTF-8"
        $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
    fi
}

if [ ${#missing[@]} -eq 0 ]; then
    ensure_locale
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_locale
