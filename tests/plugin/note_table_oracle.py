# Prints the equal-tempered note table, note 69 at 440 Hz, one repr per line for notes 0..127.
for n in range(128):
    print(repr(440 * 2 ** ((n - 69) / 12)))
