#!/usr/bin/env bash
# Mirroring to a folder on another machine, spoken to through its sshd: FILES small files and
# BIG files of 50 MB to a folder on localhost, with `twinfold-sync -j 1/4/8` to an sftp:// folder,
# against `rsync -a -e ssh` and against `twinfold-sync -j 8` through an sshfs mount of the same
# folder, all in one run. The sshd is one of the benchmark's own (127.0.0.1, keys and a HOME of
# its own), so the user's ssh setup is neither needed nor touched. Cases: the first mirror into
# an empty remote folder, and the re-sync where nothing changed. Each result is checked against
# the source. Prints the medians of RUNS runs and the ratios to rsync over ssh.
#   bench/remote.sh [FILES] [BIG] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.sh"
files=${1:-10000}
big=${2:-20}
runs=${3:-3}

bench_prepare
ssh_dir=$work/remote-ssh
home=$work/remote-home
small=$work/remote-small
large=$work/remote-large
dst=$work/remote-dst
mnt=$work/remote-mnt
rm -rf "$ssh_dir" "$home" "$dst" "$mnt"
mkdir -p "$ssh_dir" "$home/.ssh" "$mnt"
chmod 700 "$home/.ssh"

# The server: its own host key, the benchmark user's key as the only authorised one.
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$home/.ssh/id_ed25519"
cp "$home/.ssh/id_ed25519.pub" "$ssh_dir/authorized_keys"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p /run/sshd 2>/dev/null || true
cat >"$ssh_dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $ssh_dir/host_key
AuthorizedKeysFile $ssh_dir/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
StrictModes no
UsePAM no
PidFile $ssh_dir/sshd.pid
MaxStartups 64
MaxSessions 64
Subsystem sftp internal-sftp
EOF
/usr/sbin/sshd -f "$ssh_dir/sshd_config" -E "$ssh_dir/sshd.log"
cleanup_remote() {
    fusermount3 -u "$mnt" 2>/dev/null || umount "$mnt" 2>/dev/null || true
    [[ -f $ssh_dir/sshd.pid ]] && kill "$(cat "$ssh_dir/sshd.pid")" 2>/dev/null || true
}
trap 'cleanup_remote; [[ -z "${TWINFOLD_BENCH_WORK:-}" ]] && rm -rf "$work"' EXIT
for ((i = 0; i < 100; i++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done
echo "[127.0.0.1]:$port $(cut -d' ' -f1-2 "$ssh_dir/host_key.pub")" >"$home/.ssh/known_hosts"
cat >"$home/.ssh/config" <<EOF
Host bench-host
    HostName 127.0.0.1
    Port $port
    User $(id -un)
    IdentityFile $home/.ssh/id_ed25519
    UserKnownHostsFile $home/.ssh/known_hosts
    StrictHostKeyChecking yes
    BatchMode yes
EOF
export HOME=$home
ssh_config=$home/.ssh/config
ssh -F "$ssh_config" bench-host true

if [[ ! -d $small ]]; then
    python3 "$root/bench/make_tree.py" "$small" "$files" "$((files / 20))"
fi
if [[ ! -d $large ]]; then
    mkdir -p "$large"
    for ((i = 0; i < big; i++)); do
        head -c $((50 << 20)) /dev/urandom >"$large/big$i.bin"
    done
fi
# Mounted afresh before each run through it, so that no listing cached by sshfs outlives the
# folder removed between runs.
mount_sshfs() {
    fusermount3 -u "$mnt" 2>/dev/null || true
    sshfs -F "$ssh_config" "bench-host:$dst" "$mnt"
}

# BENCH_REMOTE_TOOLS: a comma-separated choice of the tools below. BENCH_REMOTE_BASELINE=COMMIT
# adds "baseline -j8": twinfold-sync of that commit, for a before and after in the same run.
# Each first mirror of the small files goes to a folder of its own, and those trees are removed
# only after the last run: ext4 without a journal reuses no inode freed in the last minute, and
# with many files created at once the search past thousands of them contends, so that a run
# right after a removal of the previous tree measures the removal more than the tool (a real
# first mirror follows no such removal). BENCH_REMOTE_REMOVE_BETWEEN=1 removes the previous
# tree before each run instead, as earlier versions of this benchmark did.
IFS=, read -r -a tools <<<"${BENCH_REMOTE_TOOLS:-}"
[[ ${#tools[@]} -gt 0 ]] || tools=("twinfold -j1" "twinfold -j4" "twinfold -j8" "twinfold -j8 sshfs" "rsync -e ssh")
if [[ -n "${BENCH_REMOTE_BASELINE:-}" ]]; then
    build_baseline "$BENCH_REMOTE_BASELINE"
    tools+=("baseline -j8")
fi
run_tool() {  # run_tool TOOL SRC
    case "$1" in
        "baseline -j8") "$baseline_bin" -q -d -j 8 "$2" "sftp://bench-host$dst/$t" ;;
        "twinfold -j8 sshfs") "$sync_bin" -q -d -j 8 "$2" "$mnt/$t" ;;
        "twinfold -j"*) "$sync_bin" -q -d -j "${1##* -j}" "$2" "sftp://bench-host$dst/$t" ;;
        "rsync -e ssh") rsync -a --delete -e "ssh -F $ssh_config" "$2/" "bench-host:$dst/$t/" ;;
    esac
}
fingerprint() {
    (cd "$1" && find . -mindepth 1 \( -type d -printf '%P d\n' \) -o -printf '%P %y %s\n' |
        LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum)
}

declare -A first again
n_tree=0
for set in small large; do
    src=${!set}
    expected=$(fingerprint "$src")
    for ((run = 0; run < runs; run++)); do
        for tool in "${tools[@]}"; do
            t=t
            if [[ $set == small && ${BENCH_REMOTE_REMOVE_BETWEEN:-0} != 1 ]]; then
                t=t$((n_tree++))  # a folder of its own, removed at the end
            fi
            rm -rf "${dst:?}/$t"
            mkdir -p "$dst"
            sync
            [[ $tool == *sshfs ]] && mount_sshfs
            took=$(seconds run_tool "$tool" "$src")
            if [[ "$(fingerprint "$dst/$t")" != "$expected" ]]; then
                echo "$tool ($set) left a remote folder that differs from the source" >&2
                exit 1
            fi
            first[$set $tool]+=" $took"
            [[ $set == large ]] && continue  # the no-change case on the small files only
            again[$set $tool]+=" $(seconds run_tool "$tool" "$src")"
        done
    done
done

# shellcheck disable=SC2086
m() { median ${1}; }
echo "to a folder on localhost through its sshd; median of $runs runs:"
for tool in "${tools[@]}"; do
    printf '  %-20s %s small files: first %7.3fs  no change %7.3fs   %s x 50 MB: %7.3fs\n' \
        "$tool" "$files" "$(m "${first[small $tool]}")" "$(m "${again[small $tool]}")" "$big" \
        "$(m "${first[large $tool]}")"
done
echo "ratios (to rsync -a -e ssh):"
for tool in "${tools[@]}"; do
    [[ $tool == "rsync -e ssh" ]] && continue
    printf '  %-20s first mirror %s   no change %s   big files %s\n' "$tool" \
        "$(ratio "$(m "${first[small $tool]}")" "$(m "${first[small rsync -e ssh]}")")" \
        "$(ratio "$(m "${again[small $tool]}")" "$(m "${again[small rsync -e ssh]}")")" \
        "$(ratio "$(m "${first[large $tool]}")" "$(m "${first[large rsync -e ssh]}")")"
done
rm -rf "$dst"
