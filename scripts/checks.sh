# Sourced by the scripts that install and run what was built and check each
# step: `check WHAT COMMAND...` runs the command and says "ok: WHAT" or
# "FAILED: WHAT", counting the failures in $failures for the script's end.
failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "   ok: $what"
  else
    echo "   FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
