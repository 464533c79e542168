# What the script tests share; sourced by each.

# A path as one word of a generated script, so that a space, a quote or a $ in it stays as it is.
shell_word() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# Every deadline of a test is its base times this whole number, as in tests/support/Patience.h: a
# deadline catches a hang, and a machine slower than a busy CI runner lengthens them all with
# VARNELO_TEST_PATIENCE.
patience=${VARNELO_TEST_PATIENCE:-1}
case $patience in
  '' | *[!0123456789]* | 0*)
    echo "VARNELO_TEST_PATIENCE must be a whole number from 1, not \"$patience\"" >&2
    exit 2
    ;;
esac
