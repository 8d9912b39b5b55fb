#!/usr/bin/env python3
"""Assembles pixel shader model 2.0 programs into Direct3D 9 token streams.

Usage: ps2asm.py OUTPUT.h NAME=SOURCE.psh [NAME=SOURCE.psh ...]

Writes a C++ header with, per program, `inline constexpr unsigned char
NAME[]`: a 32-bit little-endian byte count, then the program's tokens (the
form the renderer's CreatePixelShader takes). No constant table is written:
the drawer sets the registers by number.

The source is the usual assembly text, one instruction a line, comments from
';' or '//'. Only what ps_2_0 allows is accepted: the register files and
their sizes, replicate or identity source swizzles, texld on a temporary or
texture coordinate register without swizzle, full write masks on texld and
oC0, at most 64 arithmetic and 32 texture instructions and 4 levels of
dependent reads. Any other text is an error naming the line.
"""
import re
import struct
import sys

# Opcodes and (destination?, source count, counts as) of the instructions.
ARITH, TEX, NONE = "arith", "tex", "none"
OPS = {
    "nop": (0x00, 0, 0, ARITH), "mov": (0x01, 1, 1, ARITH), "add": (0x02, 1, 2, ARITH),
    "sub": (0x03, 1, 2, ARITH), "mad": (0x04, 1, 3, ARITH), "mul": (0x05, 1, 2, ARITH),
    "rcp": (0x06, 1, 1, ARITH), "rsq": (0x07, 1, 1, ARITH), "dp3": (0x08, 1, 2, ARITH),
    "dp4": (0x09, 1, 2, ARITH), "min": (0x0A, 1, 2, ARITH), "max": (0x0B, 1, 2, ARITH),
    "exp": (0x0E, 1, 1, ARITH), "log": (0x0F, 1, 1, ARITH), "lrp": (0x12, 1, 3, ARITH),
    "frc": (0x13, 1, 1, ARITH), "pow": (0x20, 1, 2, ARITH), "abs": (0x23, 1, 1, ARITH),
    "cmp": (0x58, 1, 3, ARITH), "dp2add": (0x59, 1, 3, ARITH),
    "texld": (0x42, 1, 2, TEX), "texkill": (0x41, 0, 1, TEX),
}
# Instruction slots some instructions take against the 64 arithmetic ones.
SLOTS = {"pow": 3, "exp": 1, "log": 1, "rcp": 1, "rsq": 1, "lrp": 2, "dp2add": 2, "nrm": 3}

# Register files: type number and how many ps_2_0 has.
REGS = {"r": (0, 12), "v": (1, 2), "c": (2, 32), "t": (3, 8), "s": (10, 16), "oC": (8, 4), "oDepth": (9, 1)}
SWIZZLES = {"": 0xE4, "xyzw": 0xE4, "x": 0x00, "y": 0x55, "z": 0xAA, "w": 0xFF,
            "r": 0x00, "g": 0x55, "b": 0xAA, "a": 0xFF, "rgba": 0xE4}
MASK_BITS = {"x": 1, "y": 2, "z": 4, "w": 8, "r": 1, "g": 2, "b": 4, "a": 8}
D3DSPSM_NEG = 1 << 24
D3DSPDM_SATURATE = 1 << 20
D3DSPDM_PARTIALPRECISION = 2 << 20
SAMPLER_TYPES = {"dcl_2d": 2, "dcl_cube": 3, "dcl_volume": 4}


class AsmError(Exception):
    pass


def register_token(text, line):
    m = re.fullmatch(r"(oC|oDepth|[rvcts])(\d*)", text)
    if not m:
        raise AsmError(f"line {line}: not a register: {text}")
    kind, number = m.group(1), m.group(2)
    index = int(number) if number else 0
    if kind != "oDepth" and not number:
        raise AsmError(f"line {line}: register without number: {text}")
    reg_type, count = REGS[kind]
    if index >= count:
        raise AsmError(f"line {line}: ps_2_0 has {count} {kind} registers: {text}")
    token = 0x80000000 | (reg_type & 7) << 28 | (reg_type >> 3 & 3) << 11 | index
    return token, kind, index


def destination(text, line):
    name, _, mask = text.partition(".")
    token, kind, index = register_token(name, line)
    if kind in ("c", "t", "v", "s"):
        raise AsmError(f"line {line}: {kind} registers cannot be written: {text}")
    bits = 0
    for ch in mask:
        if ch not in MASK_BITS:
            raise AsmError(f"line {line}: bad write mask: {text}")
        if MASK_BITS[ch] <= bits:  # components in order, each once
            raise AsmError(f"line {line}: write mask out of order: {text}")
        bits |= MASK_BITS[ch]
    return token | (bits or 0xF) << 16, kind, index, bits or 0xF


def mask_of(text, line):
    """The write-mask bits of a declaration (the whole register without one)."""
    _, _, mask = text.partition(".")
    return destination("r0" + ("." + mask if mask else ""), line)[3]


def source(text, line):
    negate = text.startswith("-")
    if negate:
        text = text[1:]
    name, _, swizzle = text.partition(".")
    token, kind, index = register_token(name, line)
    if kind in ("oC", "oDepth"):
        raise AsmError(f"line {line}: output registers cannot be read: {text}")
    if swizzle not in SWIZZLES:
        raise AsmError(f"line {line}: ps_2_0 allows only replicate or identity swizzles: {text}")
    token |= SWIZZLES[swizzle] << 16
    if negate:
        token |= D3DSPSM_NEG
    return token, kind, index, swizzle


def float_token(text, line):
    try:
        return struct.unpack("<I", struct.pack("<f", float(text)))[0]
    except ValueError:
        raise AsmError(f"line {line}: not a number: {text}") from None


def instruction(opcode, operands):
    # Model 2 tokens carry the instruction's length (operand tokens) in bits 24-27.
    return [opcode | len(operands) << 24] + operands


def assemble(text):
    tokens = []
    counts = {ARITH: 0, TEX: 0}
    # Dependent-read level of each temporary's value: 0 when no texld with
    # coordinates from a temporary fed it, else the deepest such texld's level.
    level = {}
    seen_version = False
    defined = set()
    for number, raw in enumerate(text.splitlines(), 1):
        code = re.split(r";|//", raw, maxsplit=1)[0].strip()
        if not code:
            continue
        if not seen_version:
            if code != "ps_2_0":
                raise AsmError(f"line {number}: the program must begin with ps_2_0")
            tokens.append(0xFFFF0200)
            seen_version = True
            continue
        mnemonic, _, rest = code.partition(" ")
        operands = [o.strip() for o in rest.split(",")] if rest.strip() else []
        if mnemonic == "def":
            if len(operands) != 5:
                raise AsmError(f"line {number}: def takes a register and four numbers")
            reg, kind, index = register_token(operands[0], number)
            if kind != "c":
                raise AsmError(f"line {number}: def defines constant registers")
            defined.add(index)
            tokens += instruction(0x51, [reg | 0xF << 16] + [float_token(v, number) for v in operands[1:]])
            continue
        if mnemonic == "dcl" or mnemonic in SAMPLER_TYPES:
            if len(operands) != 1:
                raise AsmError(f"line {number}: {mnemonic} takes one register")
            name, _, mask = operands[0].partition(".")
            reg, kind, index = register_token(name, number)
            if mnemonic == "dcl":
                if kind not in ("t", "v"):
                    raise AsmError(f"line {number}: dcl declares t or v registers")
                tokens += instruction(0x1F, [0x80000000, reg | mask_of(operands[0], number) << 16])
            else:
                if kind != "s" or mask:
                    raise AsmError(f"line {number}: {mnemonic} declares a sampler")
                tokens += instruction(0x1F, [0x80000000 | SAMPLER_TYPES[mnemonic] << 27, reg | 0xF << 16])
            continue
        base, *modifiers = mnemonic.split("_")
        if base not in OPS:
            raise AsmError(f"line {number}: not a ps_2_0 instruction: {mnemonic}")
        opcode, has_dest, source_count, counted = OPS[base]
        if len(operands) != has_dest + source_count:
            raise AsmError(f"line {number}: {base} takes {has_dest + source_count} operands")
        words = []
        dest_kind = dest_index = None
        if has_dest:
            dest, dest_kind, dest_index, bits = destination(operands[0], number)
            for modifier in modifiers:
                if modifier == "sat":
                    dest |= D3DSPDM_SATURATE
                elif modifier == "pp":
                    dest |= D3DSPDM_PARTIALPRECISION
                else:
                    raise AsmError(f"line {number}: unknown modifier _{modifier}")
            if dest_kind == "oC" and bits != 0xF:
                raise AsmError(f"line {number}: oC registers are written whole")
            words.append(dest)
        elif modifiers:
            raise AsmError(f"line {number}: {base} takes no modifier")
        sources = [source(o, number) for o in operands[has_dest:]]
        consts = {index for _, kind, index, _ in sources if kind == "c"}
        if len(consts) > 2:
            raise AsmError(f"line {number}: at most two constant registers per instruction")
        words += [s[0] for s in sources]
        read_level = max([level.get(index, 0) for _, kind, index, _ in sources if kind == "r"] or [0])
        if base == "texld":
            if dest_kind != "r" or bits != 0xF:
                raise AsmError(f"line {number}: texld writes a whole temporary register")
            (_, ckind, cindex, cswizzle), (_, skind, _, sswizzle) = sources
            if ckind not in ("r", "t") or cswizzle or operands[1].startswith("-"):
                raise AsmError(f"line {number}: texld reads r or t coordinates without swizzle or modifier")
            if skind != "s" or sswizzle:
                raise AsmError(f"line {number}: texld samples an s register")
            # Coordinates from a temporary make a dependent read one level
            # deeper than what computed them.
            depth = level.get(cindex, 0) + 1 if ckind == "r" else 0
            if depth > 4:
                raise AsmError(f"line {number}: more than 4 levels of dependent reads")
            level[dest_index] = depth
        elif dest_kind == "r":
            level[dest_index] = read_level if bits == 0xF else max(level.get(dest_index, 0), read_level)
        counts[counted] += SLOTS.get(base, 1)
        tokens += instruction(opcode, words)
    if not seen_version:
        raise AsmError("empty program")
    if counts[ARITH] > 64:
        raise AsmError(f"{counts[ARITH]} arithmetic instruction slots; ps_2_0 has 64")
    if counts[TEX] > 32:
        raise AsmError(f"{counts[TEX]} texture instructions; ps_2_0 has 32")
    tokens.append(0x0000FFFF)
    return tokens


def header(programs):
    lines = ["// Made by tools/ps2asm.py from the shader sources; do not edit.", "#pragma once", ""]
    for name, tokens in programs:
        data = struct.pack("<I", 4 * len(tokens)) + struct.pack(f"<{len(tokens)}I", *tokens)
        lines.append(f"inline constexpr unsigned char {name}[] = {{")
        for i in range(0, len(data), 16):
            lines.append("    " + ", ".join(f"0x{b:02X}" for b in data[i:i + 16]) + ",")
        lines.append("};")
        lines.append("")
    return "\n".join(lines)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    programs = []
    for entry in argv[2:]:
        name, _, path = entry.partition("=")
        try:
            with open(path, encoding="utf-8") as f:
                programs.append((name, assemble(f.read())))
        except AsmError as e:
            print(f"{path}: {e}", file=sys.stderr)
            return 1
    with open(argv[1], "w", encoding="utf-8") as f:
        f.write(header(programs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
