"""Files of our own making for Debian's VICE (x64sc, x64, vsid): a minimal C64
ROM set, a 16 KiB cartridge and a PSID tune, all built here from a few lines
of 6502 machine code. Nothing in them comes from real ROM images.

- The KERNAL does one thing: at reset it sets up the processor port, looks
  for the "CBM80" signature of an autostart cartridge at $8004 and jumps
  through the cartridge's cold-start vector at $8000; without a cartridge it
  waits forever. Its IRQ and NMI vectors point at an RTI.
- The cartridge (16 KiB, ROML at $8000 and ROMH at $A000) copies a marker
  from each of its two chips to CART_MARKER_ADDRESS in RAM, then counts in a
  loop (16 bits, low byte first) at CART_COUNTER_ADDRESS and sets the border
  colour to the count's low byte: a running cartridge is seen in memory (the
  monitor's `m` command) and on the screen.
- The tune's init routine starts a steady sawtooth at TONE_HZ on SID voice 1
  at full volume; its play routine does nothing.

write_rom_set(home) puts the ROMs where VICE looks for them under a HOME;
cartridge() and psid() give the bytes of the .crt and .sid files.
Standard library only."""

import os
import struct

KERNAL_NAME = "kernal-901227-03.bin"
BASIC_NAME = "basic-901226-01.bin"
CHARGEN_NAME = "chargen-901225-01.bin"

PAL_CLOCK_HZ = 985248
TONE_HZ = 440

# Where the running cartridge leaves its traces in RAM.
CART_MARKER_ADDRESS = 0xC000
CART_COUNTER_ADDRESS = 0xC020
# As long as each other: one loop copies both.
ROML_MARKER = b"QUORBEL-ROML"
ROMH_MARKER = b"QUORBEL-ROMH"
CART_MARKER = ROML_MARKER + ROMH_MARKER

# "CBM80" as the C64 stores it: the letters shifted (PETSCII upper case).
CBM80 = bytes([0xC3, 0xC2, 0xCD, 0x38, 0x30])


class Assembler:
    """Just enough of a 6502 assembler: opcodes given as bytes, with labels
    for branches and absolute operands, resolved when the code is done."""

    def __init__(self, origin):
        self.origin = origin
        self.code = bytearray()
        self.labels = {}
        self.fixups = []  # (offset, label, kind)

    @property
    def pc(self):
        return self.origin + len(self.code)

    def label(self, name):
        self.labels[name] = self.pc

    def emit(self, *values):
        self.code.extend(values)

    def imm(self, opcode, value):
        self.emit(opcode, value & 0xFF)

    def abs(self, opcode, address):
        """An instruction with a 16-bit operand: an address or a label."""
        self.emit(opcode)
        if isinstance(address, str):
            self.fixups.append((len(self.code), address, "abs"))
            address = 0
        self.emit(address & 0xFF, address >> 8)

    def word(self, label):
        """A 16-bit little-endian address of a label (a vector)."""
        self.fixups.append((len(self.code), label, "abs"))
        self.emit(0, 0)

    def branch(self, opcode, label):
        self.emit(opcode, 0)
        self.fixups.append((len(self.code) - 1, label, "rel"))

    def data(self, raw):
        self.code.extend(raw)

    def done(self):
        for offset, label, kind in self.fixups:
            target = self.labels[label]
            if kind == "abs":
                self.code[offset:offset + 2] = struct.pack("<H", target)
            else:
                distance = target - (self.origin + offset + 1)
                if not -128 <= distance <= 127:
                    raise ValueError(f"branch to {label} is out of reach")
                self.code[offset] = distance & 0xFF
        return bytes(self.code)


# The opcodes used below.
SEI, CLD, TXS, INX, DEX, RTS, RTI = 0x78, 0xD8, 0x9A, 0xE8, 0xCA, 0x60, 0x40
LDA_IMM, LDX_IMM, CPX_IMM = 0xA9, 0xA2, 0xE0
STA_ZP = 0x85
LDA_ABS, STA_ABS, INC_ABS, JMP_ABS, JMP_IND = 0xAD, 0x8D, 0xEE, 0x4C, 0x6C
LDA_ABS_X, STA_ABS_X, CMP_ABS_X = 0xBD, 0x9D, 0xDD
BNE, BPL = 0xD0, 0x10


def kernal():
    """8 KiB at $E000-$FFFF."""
    a = Assembler(0xE000)
    a.label("reset")
    a.emit(SEI)
    a.imm(LDX_IMM, 0xFF)
    a.emit(TXS, CLD)
    # The processor port: its value first, then which lines are outputs,
    # so that the memory map never passes through a state without the KERNAL.
    a.imm(LDA_IMM, 0x37)
    a.imm(STA_ZP, 0x01)
    a.imm(LDA_IMM, 0x2F)
    a.imm(STA_ZP, 0x00)
    a.imm(LDX_IMM, len(CBM80) - 1)
    a.label("compare")
    a.abs(LDA_ABS_X, 0x8004)
    a.abs(CMP_ABS_X, "signature")
    a.branch(BNE, "no_cartridge")
    a.emit(DEX)
    a.branch(BPL, "compare")
    a.abs(JMP_IND, 0x8000)
    a.label("no_cartridge")
    a.abs(JMP_ABS, "no_cartridge")
    a.label("signature")
    a.data(CBM80)
    a.label("rti")
    a.emit(RTI)
    code = a.done()
    rom = bytearray(code + bytes(0x2000 - len(code)))
    # NMI, reset and IRQ/BRK vectors at $FFFA, $FFFC and $FFFE.
    rom[0x1FFA:0x2000] = struct.pack("<HHH", a.labels["rti"], a.labels["reset"], a.labels["rti"])
    return bytes(rom)


def basic():
    """8 KiB at $A000-$BFFF; never run (the cartridge's ROMH takes its place)."""
    return bytes(0x2000)


def chargen():
    """4 KiB: 512 characters of 8 rows, each a pattern of its own number, so
    that the screen shows something other than a plain colour."""
    return bytes((i >> 3) & 0xFF for i in range(0x1000))


def write_rom_set(home):
    """The three ROMs in $HOME/.local/share/vice/C64, where VICE looks first."""
    folder = os.path.join(home, ".local", "share", "vice", "C64")
    os.makedirs(folder, exist_ok=True)
    for name, data in ((KERNAL_NAME, kernal()), (BASIC_NAME, basic()), (CHARGEN_NAME, chargen())):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return folder


def cartridge_chips():
    """The two 8 KiB chips of the cartridge: (ROML at $8000, ROMH at $A000)."""
    a = Assembler(0x8000)
    a.word("start")  # the cold-start vector
    a.word("start")  # the warm-start vector
    a.data(CBM80)
    a.label("start")
    a.emit(SEI)
    a.imm(LDX_IMM, 0xFF)
    a.emit(TXS, CLD)
    a.imm(LDX_IMM, 0)
    a.label("copy")
    a.abs(LDA_ABS_X, "roml_marker")
    a.abs(STA_ABS_X, CART_MARKER_ADDRESS)
    a.abs(LDA_ABS_X, 0xA000)
    a.abs(STA_ABS_X, CART_MARKER_ADDRESS + len(ROML_MARKER))
    a.emit(INX)
    a.imm(CPX_IMM, len(ROML_MARKER))
    a.branch(BNE, "copy")
    a.label("loop")
    a.abs(INC_ABS, CART_COUNTER_ADDRESS)  # a 16-bit count, low byte first
    a.branch(BNE, "border")
    a.abs(INC_ABS, CART_COUNTER_ADDRESS + 1)
    a.label("border")
    a.abs(LDA_ABS, CART_COUNTER_ADDRESS)
    a.abs(STA_ABS, 0xD020)  # the border colour
    a.abs(JMP_ABS, "loop")
    a.label("roml_marker")
    a.data(ROML_MARKER)
    roml = a.done()
    romh = ROMH_MARKER
    return roml + bytes(0x2000 - len(roml)), romh + bytes(0x2000 - len(romh))


def _chip_packet(bank, load_address, data):
    """One CHIP packet of a .crt file: a ROM image, bank, load address."""
    header = b"CHIP" + struct.pack(">IHHHH", 0x10 + len(data), 0, bank, load_address, len(data))
    return header + data


def cartridge(name="QUORBEL TEST"):
    """A .crt file: the header of a generic cartridge (hardware type 0) in
    16 KiB mode (EXROM and GAME lines both 0), then the two chips' images in
    one 16 KiB CHIP packet at $8000 (VICE takes a generic 16 KiB cartridge
    in this form; VICE 3.7.1 refused the same chips as two 8 KiB packets)."""
    roml, romh = cartridge_chips()
    header = b"C64 CARTRIDGE   " + struct.pack(">IHHBB", 0x40, 0x0100, 0, 0, 0)
    header += bytes(6) + name.encode("ascii")[:32].ljust(32, b"\0")
    return header + _chip_packet(0, 0x8000, roml + romh)


def tone_frequency_register(hz=TONE_HZ):
    """SID's 16-bit frequency value for a tone of hz on a PAL machine."""
    return round(hz * (1 << 24) / PAL_CLOCK_HZ)


def tune_code(load_address=0x1000):
    """init at load_address, play at load_address + 3."""
    a = Assembler(load_address)
    a.abs(JMP_ABS, "init")
    a.emit(RTS)  # play
    a.label("init")
    frequency = tone_frequency_register()
    for register, value in ((0xD418, 0x0F),            # volume 15, no filter
                            (0xD405, 0x00),            # attack 0, decay 0
                            (0xD406, 0xF0),            # sustain 15, release 0
                            (0xD400, frequency & 0xFF),
                            (0xD401, frequency >> 8),
                            (0xD404, 0x21)):           # sawtooth, gate on
        a.imm(LDA_IMM, value)
        a.abs(STA_ABS, register)
    a.emit(RTS)
    return a.done()


def psid(load_address=0x1000, title="QUORBEL TONE"):
    """A PSID file, version 2 header: one song, init and play given, PAL, 6581."""
    data = tune_code(load_address)
    header = b"PSID" + struct.pack(">HHHHHHHI", 2, 0x7C, load_address, load_address,
                                   load_address + 3, 1, 1, 0)
    for text in (title, "QUORBEL TESTS", "2025"):
        header += text.encode("ascii").ljust(32, b"\0")
    # Flags: built-in player no, PAL (bits 2-3 = 01), 6581 (bits 4-5 = 01);
    # then start page, page length and two reserved bytes.
    header += struct.pack(">HBBH", 0x0014, 0, 0, 0)
    if len(header) != 0x7C:
        raise ValueError("PSID header is not 124 bytes")
    return header + data
