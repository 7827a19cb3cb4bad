#!/bin/sh
# The README's recipe for an asset library larger than one machine (GNU parallel over ssh)
# run for real against two OpenSSH servers in network namespaces of this test's own: every
# .obj it brings back is what converting the document here writes, byte for byte.
# usage: batch_ssh_test.sh TESTS_DIR PROGRAM
# Needs root (for the namespaces), iproute2, openssh-server, openssh-client, parallel and
# rsync (which parallel's --transferfile and --return use); exits 77 (skipped) without them.
#
# The network: a client namespace, where parallel and ssh run, joined by one veth pair to
# each host's namespace, 10.213.N.1/30 on the client end and 10.213.N.2/30 on the host end,
# and loopback. Nothing is added to the machine's own namespace, and the client namespace
# has no route but those two /30s, so no packet can go anywhere else.
set -u
tests=$1
program=$2

skip() {
	echo "batch_ssh: skipped: $*"
	exit 77
}
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for need in ip:iproute2 ssh:openssh-client ssh-keygen:openssh-client parallel:parallel \
	rsync:rsync timeout:coreutils; do
	command -v "${need%%:*}" > /dev/null 2>&1 || skip "no ${need%%:*} (Debian's ${need#*:})"
done
[ -x /usr/sbin/sshd ] || skip "no /usr/sbin/sshd (Debian's openssh-server)"
case $program in /*) ;; *) program=$(pwd)/$program ;; esac

work=$(mktemp -d)
client_ns=mirvek_ssh_$$_client
hosts="1 2"
made_ns=""
sshd_pids=""

# kill what runs in the test's namespaces (the sshds, their sessions, any ssh left by a
# timed-out parallel), then delete the namespaces, which takes their veths along
cleanup() {
	status=$?
	trap - EXIT INT TERM
	for pid in $sshd_pids; do kill "$pid" 2> /dev/null; done
	for signal in TERM TERM TERM TERM KILL; do
		left=""
		for ns in $made_ns; do left="$left $(ip netns pids "$ns" 2> /dev/null)"; done
		case $left in *[0-9]*) ;; *) break ;; esac
		kill -s $signal $left 2> /dev/null
		sleep 0.2
	done
	wait # reaps the sshds, which are this shell's children
	for ns in $made_ns; do ip netns delete "$ns" 2> /dev/null; done
	rm -rf "$work"
	exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# quote WORD: WORD as one word for sh, in single quotes
quote() {
	printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

add_ns() {
	if ! error=$(ip netns add "$1" 2>&1); then
		skip "ip netns add refused: $(echo "$error" | head -n 1)"
	fi
	made_ns="$made_ns $1"
	ip -n "$1" link set lo up || skip "no loopback in a network namespace"
}
add_ns "$client_ns"
for n in $hosts; do
	add_ns "mirvek_ssh_$$_$n"
	# made straight inside the two namespaces: neither end is ever in the machine's own
	ip link add "to_host$n" netns "$client_ns" type veth peer name eth0 netns "mirvek_ssh_$$_$n" &&
		ip -n "$client_ns" addr add "10.213.$n.1/30" dev "to_host$n" &&
		ip -n "$client_ns" link set "to_host$n" up &&
		ip -n "mirvek_ssh_$$_$n" addr add "10.213.$n.2/30" dev eth0 &&
		ip -n "mirvek_ssh_$$_$n" link set eth0 up ||
		skip "no veth pair between network namespaces"
done

ssh-keygen -q -t ed25519 -N '' -C mirvek-test-client -f "$work/client_key" &&
	ssh-keygen -q -t ed25519 -N '' -C mirvek-test-host -f "$work/host_key" &&
	cp "$work/client_key.pub" "$work/authorized_keys" || { echo "FAIL: ssh-keygen"; exit 1; }
user=$(id -un)

mkdir "$work/home"
{
	for n in $hosts; do
		printf 'Host host%s\n    HostName 10.213.%s.2\n' "$n" "$n"
	done
	printf 'Host *\n    User %s\n    IdentityFile %s\n    IdentitiesOnly yes\n' "$user" "$work/client_key"
	printf '    StrictHostKeyChecking no\n    UserKnownHostsFile /dev/null\n'
	printf '    GlobalKnownHostsFile /dev/null\n    BatchMode yes\n    ConnectTimeout 5\n    LogLevel ERROR\n'
} > "$work/ssh_config"

# The recipe assumes mirvek_obj is installed on each host. These hosts are this machine,
# so each sshd stands in for that: its sessions get HOME and the current folder in a folder
# of the host's own (so what parallel sends to host1 and to host2 lands apart, what
# --cleanup leaves can be seen, and no login file of this machine's user is read), and
# first on PATH a folder whose mirvek_obj notes the document it was given, then runs the
# built program.
[ -d /run/sshd ] || mkdir -m 755 /run/sshd # sshd's privilege separation folder, which Debian's service makes
for n in $hosts; do
	mkdir "$work/host$n" "$work/bin$n"
	printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> %s\nexec %s "$@"\n' \
		"$(quote "$work/jobs$n")" "$(quote "$program")" > "$work/bin$n/mirvek_obj"
	chmod +x "$work/bin$n/mirvek_obj"
	: > "$work/jobs$n"
	cat > "$work/sshd_config$n" << EOF
ListenAddress 10.213.$n.2:22
HostKey $work/host_key
PidFile none
AuthorizedKeysFile $work/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
StrictModes no
AllowUsers $user
AllowTcpForwarding no
X11Forwarding no
PrintMotd no
SetEnv "HOME=$work/host$n" "PATH=$work/bin$n:/usr/bin:/bin"
ForceCommand cd $(quote "$work/host$n") && eval "\$SSH_ORIGINAL_COMMAND"
EOF
	ip netns exec "mirvek_ssh_$$_$n" /usr/sbin/sshd -D -e -f "$work/sshd_config$n" 2> "$work/sshd$n.log" &
	sshd_pids="$sshd_pids $!"
done

# each host answers a login within 15 s
for n in $hosts; do
	tries=0
	until ip netns exec "$client_ns" timeout 5 ssh -F "$work/ssh_config" "host$n" true 2> "$work/login$n.err"; do
		tries=$((tries + 1))
		if [ $tries -ge 30 ]; then
			echo "FAIL: no ssh login to host$n: $(cat "$work/login$n.err")"
			cat "$work/sshd$n.log"
			exit 1
		fi
		sleep 0.5
	done
done

# the documents: the exporters' samples, the worked example and the examples, in two
# folders, one with spaces in its name and in the documents'
mkdir -p "$work/local/assets/props" "$work/local/assets/a room"
for doc in "$tests"/samples/*.dae "$tests"/golden/*.dae "$tests"/../examples/*.dae; do
	cp "$doc" "$work/local/assets/props/"
	cp "$doc" "$work/local/assets/a room/copy of $(basename "$doc")"
done

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
	echo "FAIL: $*"
	failed=$((failed + 1))
}

# the README's recipe as it stands there (its host names are the ssh config's), run in the
# client namespace, ssh given its config through PARALLEL_SSH (parallel gives rsync the same)
recipe=$(sed -n '/^# an asset library larger than one machine/,/^```/p' "$tests/../README.md" | sed '1d;$d')
case $recipe in
*parallel*--sshlogin*) ;;
*) fail "no GNU parallel --sshlogin recipe under '# an asset library larger than one machine' in the README" ;;
esac
start=$(date +%s)
(
	cd "$work/local" || exit 1
	HOME=$work/home PARALLEL_SSH="ssh -F $work/ssh_config"
	export HOME PARALLEL_SSH
	ip netns exec "$client_ns" timeout -k 5 60 sh -c "$recipe"
) 2> "$work/parallel.err"
status=$?
echo "batch_ssh: the recipe took $(($(date +%s) - start)) s"
if [ $status -eq 0 ] && [ ! -s "$work/parallel.err" ]; then
	pass
else
	fail "the recipe exited with status $status: $(head -n 5 "$work/parallel.err")"
fi

# every .obj brought back is what converting the document here writes
cd "$work/local" || exit 1
for doc in assets/*/*.dae; do
	"$program" "$doc" > "$work/one.obj"
	if [ ! -f "${doc%.dae}.obj" ]; then
		fail "${doc%.dae}.obj was not brought back"
	elif cmp -s "$work/one.obj" "${doc%.dae}.obj"; then
		pass
	else
		fail "${doc%.dae}.obj differs from converting $doc here"
	fi
done

# each document was converted once, on one of the hosts, and both hosts had work
find assets -name '*.dae' | sort > "$work/documents"
sort "$work/jobs1" "$work/jobs2" > "$work/jobs"
if ! cmp -s "$work/documents" "$work/jobs"; then
	fail "the hosts did not convert each document once: $(diff "$work/documents" "$work/jobs" | head -n 5)"
elif [ ! -s "$work/jobs1" ] || [ ! -s "$work/jobs2" ]; then
	fail "a host had no work: host1 $(wc -l < "$work/jobs1"), host2 $(wc -l < "$work/jobs2") documents"
else
	pass
fi

# --cleanup leaves no file on either host
left=$(find "$work/host1" "$work/host2" ! -type d)
if [ -z "$left" ]; then pass; else fail "files left on the hosts: $(echo "$left" | head -n 5)"; fi

echo "batch_ssh: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
