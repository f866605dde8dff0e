#!/usr/bin/env python3
"""Prints the byte permutation of the 16-bit hash (kernel/hash.cpp).

Any fixed permutation of 0..255 serves; this one keeps the eight first and
two last entries that the table has always had and fills the places between
with the other byte values, shuffled by a fixed linear congruential stream.
"""

HEAD = [166, 231, 148, 61, 50, 131, 0, 57]
TAIL = [232, 1]


def permutation():
    rest = [v for v in range(256) if v not in HEAD + TAIL]
    state = 0x2545F491
    for i in range(len(rest) - 1, 0, -1):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        j = state % (i + 1)
        rest[i], rest[j] = rest[j], rest[i]
    table = HEAD + rest + TAIL
    assert sorted(table) == list(range(256))
    return table


def main():
    table = permutation()
    for row in range(0, 256, 16):
        print("    " + ", ".join("%3d" % v for v in table[row:row + 16]) + ",")


if __name__ == "__main__":
    main()
