#!/usr/bin/env bash
# scripts/install-deps as a user who is not root, on a machine without sudo
# (a fresh Debian has none), with one package missing: it must end with one
# line that says what to do, and a failing status, without trying apt-get.
# A copy of the script reads a list of one package that is never installed;
# its PATH holds only the tools it needs, so sudo is absent even where the
# machine has one. Switching to another user needs root; elsewhere the test
# runs as the user it is (which is not root either) and the check is the
# same.
#
#   tests/scripts/install_deps_test.sh SOURCE_DIR
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

mkdir "$work/scripts" "$work/bin"
cp "$src/scripts/install-deps" "$work/scripts/"
echo "kivero-no-such-package-here" >"$work/scripts/debian-packages.txt"
for tool in bash env dirname sed grep dpkg-query id; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done

run=(env -i PATH="$work/bin" bash "$work/scripts/install-deps")
if [[ $(id -u) -eq 0 ]]; then
    run=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run[@]}")
fi
status=0
"${run[@]}" >"$work/out" 2>"$work/err" || status=$?

fail=0
if [[ $status -eq 0 || $status -eq 127 ]]; then
    echo "FAIL: install-deps ended with status $status" >&2
    fail=1
fi
if [[ $(wc -l <"$work/err") -ne 1 ]] || ! grep -q "run scripts/install-deps as root, or install sudo" "$work/err"; then
    echo "FAIL: install-deps said on standard error:" >&2
    cat "$work/err" >&2
    fail=1
fi
if grep -q "command not found" "$work/err"; then
    echo "FAIL: install-deps tried to run a missing command" >&2
    fail=1
fi
[[ $fail -eq 0 ]] && echo "ok: install-deps without sudo: status $status, '$(cat "$work/err")'"
exit $fail
