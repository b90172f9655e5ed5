# Sourced by ./run and ./test: installs the Debian packages the build and the
# tests need, without prompts, when any is missing (as root, or with sudo).
#
# A fresh Debian machine often runs unattended upgrades at first boot, and
# another developer's install may be running: apt then fails at once with
# "Could not get lock /var/lib/dpkg/lock-frontend". We wait for the lock
# instead (apt's own DPkg::Lock::Timeout for dpkg's locks, and a wait of our
# own for the package lists' lock, which that option does not cover), and
# say so, so that a quiet minute is not taken for a hang.
VF_PACKAGES=(
    cmake ninja-build g++ pkg-config file
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libreadline-dev libssl-dev
    librsvg2-bin desktop-file-utils dpkg-dev lintian
    clang-format-14 clang-tidy-14 clang-14 libfuzzer-14-dev libclang-rt-14-dev
    xvfb xauth
    # srec_cat and srec_info: Intel HEX written by another tool, for the file check's tests
    srecord
)

# Seconds to wait for another apt or dpkg to let go of its lock.
VF_APT_LOCK_TIMEOUT=${VF_APT_LOCK_TIMEOUT:-900}
# The locks apt and dpkg take (fcntl locks, listed in /proc/locks); tests
# point this elsewhere.
VF_APT_LOCKS=${VF_APT_LOCKS:-"/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock"}

# Prints "path pid" for the first of the locks another process holds; nothing
# when all are free. /proc/locks names a lock by device and inode.
apt_lock_holder() {
    local f inode pid
    for f in $VF_APT_LOCKS; do
        inode=$(stat -c %i "$f" 2>/dev/null) || continue
        pid=$(awk -v inode="$inode" '{ n = split($6, id, ":"); if (id[n] == inode) { print $5; exit } }' /proc/locks 2>/dev/null)
        if [ -n "$pid" ] && [ "$pid" != "$$" ]; then
            echo "$f $pid"
            return 0
        fi
    done
    return 1
}

# Waits until no other process holds an apt or dpkg lock, up to
# VF_APT_LOCK_TIMEOUT seconds, with one line saying who holds it. False when
# the time runs out.
wait_for_apt_lock() {
    local holder path pid name waited=0
    holder=$(apt_lock_holder) || return 0
    read -r path pid <<<"$holder"
    name=$(cat "/proc/$pid/comm" 2>/dev/null || echo "?")
    echo "Waiting for the package lock: ${path} is held by process ${pid} (${name}); up to ${VF_APT_LOCK_TIMEOUT} s"
    while apt_lock_holder >/dev/null; do
        if [ "$waited" -ge "$VF_APT_LOCK_TIMEOUT" ]; then
            echo "The package lock is still held after ${VF_APT_LOCK_TIMEOUT} s; try again once the other install has finished" >&2
            return 1
        fi
        sleep 1
        waited=$((waited + 1))
    done
    return 0
}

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
    # The lock can be taken again between our wait and apt's start: apt's own
    # time-out covers that moment.
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=${VF_APT_LOCK_TIMEOUT}")
    wait_for_apt_lock || return 1
    $sudo "${apt[@]}" update -qq
    wait_for_apt_lock || return 1
    $sudo "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}
