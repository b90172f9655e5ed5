# Sourced by ./run and ./test: installs the Debian packages the build and the
# tests need, without prompts, when any is missing (as root, or with sudo).
VF_PACKAGES=(
    cmake ninja-build g++ pkg-config file
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libreadline-dev libssl-dev
    librsvg2-bin desktop-file-utils dpkg-dev lintian
    clang-format-14 clang-tidy-14 clang-14 libfuzzer-14-dev
    xvfb xauth
)

ensure_packages() {
    local missing=() p
    for p in "${VF_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null; then sudo="sudo"; else
            echo "Please install as root: apt-get install ${missing[*]}" >&2
            return 1
        fi
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}
