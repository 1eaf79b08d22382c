# Puts the programs and tools built by scripts/examples.sh (or scripts/test.sh) on PATH in the
# current shell:   source scripts/env.sh
_niv_root=$(cd "$(dirname "${BASH_SOURCE[0]:-$0}")/.." && pwd)
if [ -d "$_niv_root/build/release/bin" ]; then
  export PATH="$_niv_root/build/release/bin:$PATH"
  echo "NIVARTEC programs on PATH: $_niv_root/build/release/bin"
else
  echo "no build yet: run scripts/examples.sh first" >&2
fi
unset _niv_root
