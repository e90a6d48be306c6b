// Every AVM2 instruction once: code, name, operands, and what it takes from and leaves on the
// operand stack. The verifier, the decoder and the interpreter's dispatch all read this list.
//
// Operands: N none, U one u30, UU two u30, B a 24-bit branch offset, Y one byte, S lookupswitch,
// D the debug instruction's four operands. Stack effects: `pop`/`push` are the fixed part; VAR
// marks instructions whose pops also count their argument count and the run-time parts of their
// multiname (computed in the verifier).
#pragma once

// Holds the instruction set as an X-macro: a user defines a row macro, passes it to AVM2_OPCODES
// and gets one expansion for each instruction. Here the rows become the Op constants, and the
// verifier expands the same rows into a table indexed by opcode, so a code and its stack effect
// can't drift apart between the two. VAR is negative so that it can't be mistaken for a real
// number of pops. It stands only in the pop column; each push is a fixed number. Codes without a
// row, such as 0x0a, are unknown to the verifier and rejected.
#define VAR (-1)

// X(code, name, operands, pop, push)
#define AVM2_OPCODES(X)                \
    X(0x01, bkpt, N, 0, 0)             \
    X(0x02, nop, N, 0, 0)              \
    X(0x03, throw, N, 1, 0)            \
    X(0x04, getsuper, U, VAR, 1)       \
    X(0x05, setsuper, U, VAR, 0)       \
    X(0x06, dxns, U, 0, 0)             \
    X(0x07, dxnslate, N, 1, 0)         \
    X(0x08, kill, U, 0, 0)             \
    X(0x09, label, N, 0, 0)            \
    X(0x0c, ifnlt, B, 2, 0)            \
    X(0x0d, ifnle, B, 2, 0)            \
    X(0x0e, ifngt, B, 2, 0)            \
    X(0x0f, ifnge, B, 2, 0)            \
    X(0x10, jump, B, 0, 0)             \
    X(0x11, iftrue, B, 1, 0)           \
    X(0x12, iffalse, B, 1, 0)          \
    X(0x13, ifeq, B, 2, 0)             \
    X(0x14, ifne, B, 2, 0)             \
    X(0x15, iflt, B, 2, 0)             \
    X(0x16, ifle, B, 2, 0)             \
    X(0x17, ifgt, B, 2, 0)             \
    X(0x18, ifge, B, 2, 0)             \
    X(0x19, ifstricteq, B, 2, 0)       \
    X(0x1a, ifstrictne, B, 2, 0)       \
    X(0x1b, lookupswitch, S, 1, 0)     \
    X(0x1c, pushwith, N, 1, 0)         \
    X(0x1d, popscope, N, 0, 0)         \
    X(0x1e, nextname, N, 2, 1)         \
    X(0x1f, hasnext, N, 2, 1)          \
    X(0x20, pushnull, N, 0, 1)         \
    X(0x21, pushundefined, N, 0, 1)    \
    X(0x23, nextvalue, N, 2, 1)        \
    X(0x24, pushbyte, Y, 0, 1)         \
    X(0x25, pushshort, U, 0, 1)        \
    X(0x26, pushtrue, N, 0, 1)         \
    X(0x27, pushfalse, N, 0, 1)        \
    X(0x28, pushnan, N, 0, 1)          \
    X(0x29, pop, N, 1, 0)              \
    X(0x2a, dup, N, 1, 2)              \
    X(0x2b, swap, N, 2, 2)             \
    X(0x2c, pushstring, U, 0, 1)       \
    X(0x2d, pushint, U, 0, 1)          \
    X(0x2e, pushuint, U, 0, 1)         \
    X(0x2f, pushdouble, U, 0, 1)       \
    X(0x30, pushscope, N, 1, 0)        \
    X(0x31, pushnamespace, U, 0, 1)    \
    X(0x32, hasnext2, UU, 0, 1)        \
    X(0x35, li8, N, 1, 1)              \
    X(0x36, li16, N, 1, 1)             \
    X(0x37, li32, N, 1, 1)             \
    X(0x38, lf32, N, 1, 1)             \
    X(0x39, lf64, N, 1, 1)             \
    X(0x3a, si8, N, 2, 0)              \
    X(0x3b, si16, N, 2, 0)             \
    X(0x3c, si32, N, 2, 0)             \
    X(0x3d, sf32, N, 2, 0)             \
    X(0x3e, sf64, N, 2, 0)             \
    X(0x40, newfunction, U, 0, 1)      \
    X(0x41, call, U, VAR, 1)           \
    X(0x42, construct, U, VAR, 1)      \
    X(0x43, callmethod, UU, VAR, 1)    \
    X(0x44, callstatic, UU, VAR, 1)    \
    X(0x45, callsuper, UU, VAR, 1)     \
    X(0x46, callproperty, UU, VAR, 1)  \
    X(0x47, returnvoid, N, 0, 0)       \
    X(0x48, returnvalue, N, 1, 0)      \
    X(0x49, constructsuper, U, VAR, 0) \
    X(0x4a, constructprop, UU, VAR, 1) \
    X(0x4c, callproplex, UU, VAR, 1)   \
    X(0x4e, callsupervoid, UU, VAR, 0) \
    X(0x4f, callpropvoid, UU, VAR, 0)  \
    X(0x50, sxi1, N, 1, 1)             \
    X(0x51, sxi8, N, 1, 1)             \
    X(0x52, sxi16, N, 1, 1)            \
    X(0x53, applytype, U, VAR, 1)      \
    X(0x55, newobject, U, VAR, 1)      \
    X(0x56, newarray, U, VAR, 1)       \
    X(0x57, newactivation, N, 0, 1)    \
    X(0x58, newclass, U, 1, 1)         \
    X(0x59, getdescendants, U, VAR, 1) \
    X(0x5a, newcatch, U, 0, 1)         \
    X(0x5d, findpropstrict, U, VAR, 1) \
    X(0x5e, findproperty, U, VAR, 1)   \
    X(0x5f, finddef, U, 0, 1)          \
    X(0x60, getlex, U, 0, 1)           \
    X(0x61, setproperty, U, VAR, 0)    \
    X(0x62, getlocal, U, 0, 1)         \
    X(0x63, setlocal, U, 1, 0)         \
    X(0x64, getglobalscope, N, 0, 1)   \
    X(0x65, getscopeobject, Y, 0, 1)   \
    X(0x66, getproperty, U, VAR, 1)    \
    X(0x67, getouterscope, U, 0, 1)    \
    X(0x68, initproperty, U, VAR, 0)   \
    X(0x6a, deleteproperty, U, VAR, 1) \
    X(0x6c, getslot, U, 1, 1)          \
    X(0x6d, setslot, U, 2, 0)          \
    X(0x6e, getglobalslot, U, 0, 1)    \
    X(0x6f, setglobalslot, U, 1, 0)    \
    X(0x70, convert_s, N, 1, 1)        \
    X(0x71, esc_xelem, N, 1, 1)        \
    X(0x72, esc_xattr, N, 1, 1)        \
    X(0x73, convert_i, N, 1, 1)        \
    X(0x74, convert_u, N, 1, 1)        \
    X(0x75, convert_d, N, 1, 1)        \
    X(0x76, convert_b, N, 1, 1)        \
    X(0x77, convert_o, N, 1, 1)        \
    X(0x78, checkfilter, N, 1, 1)      \
    X(0x80, coerce, U, 1, 1)           \
    X(0x81, coerce_b, N, 1, 1)         \
    X(0x82, coerce_a, N, 1, 1)         \
    X(0x83, coerce_i, N, 1, 1)         \
    X(0x84, coerce_d, N, 1, 1)         \
    X(0x85, coerce_s, N, 1, 1)         \
    X(0x86, astype, U, 1, 1)           \
    X(0x87, astypelate, N, 2, 1)       \
    X(0x88, coerce_u, N, 1, 1)         \
    X(0x89, coerce_o, N, 1, 1)         \
    X(0x90, negate, N, 1, 1)           \
    X(0x91, increment, N, 1, 1)        \
    X(0x92, inclocal, U, 0, 0)         \
    X(0x93, decrement, N, 1, 1)        \
    X(0x94, declocal, U, 0, 0)         \
    X(0x95, typeof, N, 1, 1)           \
    X(0x96, not, N, 1, 1)              \
    X(0x97, bitnot, N, 1, 1)           \
    X(0xa0, add, N, 2, 1)              \
    X(0xa1, subtract, N, 2, 1)         \
    X(0xa2, multiply, N, 2, 1)         \
    X(0xa3, divide, N, 2, 1)           \
    X(0xa4, modulo, N, 2, 1)           \
    X(0xa5, lshift, N, 2, 1)           \
    X(0xa6, rshift, N, 2, 1)           \
    X(0xa7, urshift, N, 2, 1)          \
    X(0xa8, bitand, N, 2, 1)           \
    X(0xa9, bitor, N, 2, 1)            \
    X(0xaa, bitxor, N, 2, 1)           \
    X(0xab, equals, N, 2, 1)           \
    X(0xac, strictequals, N, 2, 1)     \
    X(0xad, lessthan, N, 2, 1)         \
    X(0xae, lessequals, N, 2, 1)       \
    X(0xaf, greaterthan, N, 2, 1)      \
    X(0xb0, greaterequals, N, 2, 1)    \
    X(0xb1, instanceof, N, 2, 1)       \
    X(0xb2, istype, U, 1, 1)           \
    X(0xb3, istypelate, N, 2, 1)       \
    X(0xb4, in, N, 2, 1)               \
    X(0xc0, increment_i, N, 1, 1)      \
    X(0xc1, decrement_i, N, 1, 1)      \
    X(0xc2, inclocal_i, U, 0, 0)       \
    X(0xc3, declocal_i, U, 0, 0)       \
    X(0xc4, negate_i, N, 1, 1)         \
    X(0xc5, add_i, N, 2, 1)            \
    X(0xc6, subtract_i, N, 2, 1)       \
    X(0xc7, multiply_i, N, 2, 1)       \
    X(0xd0, getlocal0, N, 0, 1)        \
    X(0xd1, getlocal1, N, 0, 1)        \
    X(0xd2, getlocal2, N, 0, 1)        \
    X(0xd3, getlocal3, N, 0, 1)        \
    X(0xd4, setlocal0, N, 1, 0)        \
    X(0xd5, setlocal1, N, 1, 0)        \
    X(0xd6, setlocal2, N, 1, 0)        \
    X(0xd7, setlocal3, N, 1, 0)        \
    X(0xef, debug, D, 0, 0)            \
    X(0xf0, debugline, U, 0, 0)        \
    X(0xf1, debugfile, U, 0, 0)        \
    X(0xf2, bkptline, U, 0, 0)         \
    X(0xf3, timestamp, N, 0, 0)

namespace avm2 {

// Unscoped, so the constants convert to integers and can be compared with, or subtracted from, the
// raw opcode byte of an instruction. The verifier depends on this and on the numbering: it gets a
// register as the opcode minus OP_getlocal0 or OP_setlocal0, so 0xd2 means register 2, and each of
// these groups of four must stay consecutive. The byte-sized base type covers the highest code,
// 0xf3. Two rows with the same code would still compile here, but would clash as case labels in a
// switch, and in the verifier's table the later row would replace the earlier.
enum Op : uint8_t {
// Row macros need all five parameters in this order, even those they ignore. Since fmt, pop and
// push are dropped here, the operand letters N, U, B and the rest need no declaration for this
// enum; code that does use them, as the verifier does, must declare them first. The OP_ prefix is
// needed because some instruction names, such as throw, not and bitand, are reserved in C++ and
// couldn't be enumerators by themselves. The row for throw becomes OP_throw = (0x03).
#define AVM2_ENUM(code, name, fmt, pop, push) OP_##name = (code),
    // The list puts nothing between its rows, so the row macro must bring its own separator: a
    // comma here, a semicolon where the verifier fills its table. The comma left after the last
    // row, OP_timestamp = (0xf3), is allowed in an enum. The row macro has to stay defined until
    // this line, because the rows are expanded here and not where the list is defined; after that
    // it is removed, so the helper name does not reach the files that include this header.
    AVM2_OPCODES(AVM2_ENUM)
#undef AVM2_ENUM
};

}  // namespace avm2
