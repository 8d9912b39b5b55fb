#!/usr/bin/env python3
"""Checks of the pixel shader assembler: encodings written out from the token
format (register type split over bits 28-30 and 11-12, the instruction length
in bits 24-27) and the ps_2_0 limits it must refuse."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ps2asm  # noqa: E402


def body(text):
    tokens = ps2asm.assemble("ps_2_0\n" + text)
    assert tokens[0] == 0xFFFF0200 and tokens[-1] == 0x0000FFFF
    return tokens[1:-1]


class Encodings(unittest.TestCase):
    def test_instructions(self):
        cases = [
            ("dcl t0.xy", [0x0200001F, 0x80000000, 0xB0030000]),
            ("dcl v0", [0x0200001F, 0x80000000, 0x900F0000]),
            ("dcl_2d s2", [0x0200001F, 0x90000000, 0xA00F0802]),
            ("def c7, 1, 0.5, 0, -2", [0x05000051, 0xA00F0007, 0x3F800000, 0x3F000000, 0, 0xC0000000]),
            ("texld r0, t0, s0", [0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800]),
            ("mad_sat r3.x, -c1.x, r2.y, r0", [0x04000004, 0x80110003, 0xA1000001, 0x80550002, 0x80E40000]),
            ("mov oC0, r3", [0x02000001, 0x800F0800, 0x80E40003]),
            ("cmp r9, r11, r9, r0.w", [0x04000058, 0x800F0009, 0x80E4000B, 0x80E40009, 0x80FF0000]),
            ("mul_pp r1.xz, v0.a, c31", [0x03000005, 0x80250001, 0x90FF0000, 0xA0E4001F]),
        ]
        for text, expected in cases:
            with self.subTest(text):
                self.assertEqual(body(text), expected)

    def test_comments_and_blank_lines(self):
        self.assertEqual(body("; a comment\n\n  // another\nnop ; trailing"), [0x00000000])


class Limits(unittest.TestCase):
    def refused(self, text):
        with self.assertRaises(ps2asm.AsmError):
            ps2asm.assemble(text)

    def test_refusals(self):
        for text in [
            "",
            "ps_3_0\nnop",
            "ps_2_0\nmov r12, r0",          # 12 temporaries
            "ps_2_0\nmov r0, c32",          # 32 constants
            "ps_2_0\nmov r0, t8",           # 8 coordinate sets
            "ps_2_0\nmov r0, r1.xz",        # no arbitrary swizzle
            "ps_2_0\nmov r0.yx, r1",        # mask out of order
            "ps_2_0\nmov c0, r1",
            "ps_2_0\nmov oC0.x, r1",
            "ps_2_0\ntexld r0.x, t0, s0",
            "ps_2_0\ntexld r0, t0.x, s0",
            "ps_2_0\ntexld r0, c0, s0",
            "ps_2_0\nmov r0, r1, r2",
            "ps_2_0\nif b0",
            "ps_2_0\nmov_x2 r0, r1",
            "ps_2_0\ndcl_2d t0",
            "ps_2_0\nmad r0, c0, c1, c2",   # three constant registers
        ]:
            with self.subTest(text):
                self.refused(text)

    def test_instruction_counts(self):
        ps2asm.assemble("ps_2_0\n" + "add r0, r0, r0\n" * 64)
        self.refused("ps_2_0\n" + "add r0, r0, r0\n" * 65)
        self.refused("ps_2_0\n" + "pow r0.x, r0.x, r0.x\n" * 22)  # three slots each
        ps2asm.assemble("ps_2_0\n" + "texld r0, t0, s0\n" * 32)
        self.refused("ps_2_0\n" + "texld r0, t0, s0\n" * 33)

    def test_dependent_reads(self):
        chain = "ps_2_0\ntexld r0, t0, s0\n" + "texld r0, r0, s0\n" * 4
        ps2asm.assemble(chain)
        self.refused(chain + "texld r0, r0, s0\n")
        # Coordinates computed from t0 alone are a first-level read.
        ps2asm.assemble("ps_2_0\nadd r1, t0, c0\n" + "texld r1, r1, s0\n" * 4)
        self.refused("ps_2_0\nadd r1, t0, c0\n" + "texld r1, r1, s0\n" * 5)

    def test_the_players_shaders(self):
        folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "ZelLib2", "3DEngine")
        for name in ["ProgressiveYUV.psh", "FieldYUV.psh", "Unsharp.psh"]:
            with self.subTest(name), open(os.path.join(folder, name), encoding="utf-8") as f:
                ps2asm.assemble(f.read())


if __name__ == "__main__":
    unittest.main()
