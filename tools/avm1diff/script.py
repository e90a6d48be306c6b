"""A small ActionScript subset compiled to swfbuild's AVM1 assembly, so that a table row can be
written as a line of script rather than as bytecode.

Statements: var x [= e]; x = e; a.b = e; a[k] = e; x += e (and -= *= /=); e; return [e]; throw e;
if (c) s [else s]; while (c) s; for (init; c; step) s; for (k in e) s; with (e) s; tellTarget (e) s;
function f(a, b) { ... }; { ... }. "function2 [flag ...] f(a, b) { ... }" (a statement or an
expression) is a DefineFunction2 with swfbuild's flags (preloadThis, suppressArguments, ...); $N
reads and "$N = e" writes register N; a parameter "$N:name" arrives in register N. Expressions: literals (numbers, "strings" or 'strings' with \\n \\t \\r \\\\ \\" \\' \\xHH
\\uHHHH escapes, true false null undefined), [a, , c] (a gap is a hole), {k: v}, names, this,
a.b, a[k], calls, new, function (a) { ... }, the unary ! - + ~ typeof void delete and the binary
operators of ActionScript 2 with their usual precedence, a ? b : c. An empty argument, as in
f(1, ), ends the argument list, so a table can substitute "no argument" as an empty text.
getProperty(t, _x) and setProperty(t, _x, v) are the actions of that name.
Code is generated as the Flash authoring tool generates it (a > b is Greater from SWF 6, a swap
and Less before; -x is 0 - x; ~x is x ^ 0xFFFFFFFF), so the actions seen are those of real movies.
"""
import re

PUNCT = [">>>=", "===", "!==", ">>>", "<<=", ">>=", "==", "!=", "<=", ">=", "&&", "||", "<<", ">>",
         "+=", "-=", "*=", "/=", "%=", "++", "--",
         "{", "}", "(", ")", "[", "]", ";", ",", "<", ">", "+", "-", "*", "/", "%", "&", "|",
         "^", "!", "~", "?", ":", "=", "."]
KEYWORDS = {"var", "if", "else", "while", "for", "in", "function", "function2", "with", "return", "throw", "new", "typeof",
            "void", "delete", "instanceof", "this", "true", "false", "null", "undefined"}


class ScriptError(Exception):
    pass


def tokenize(src):
    out, i, n = [], 0, len(src)
    while i < n:
        c = src[i]
        if c.isspace():
            i += 1
            continue
        if src.startswith("//", i):
            break
        m = re.compile(r"0[xX][0-9a-fA-F]+|(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?").match(src, i)
        if m and m.end() > i:
            out.append(("num", m.group(0)))
            i = m.end()
            continue
        if c.isalpha() or c in "_$":
            j = i
            while j < n and (src[j].isalnum() or src[j] in "_$"):
                j += 1
            word = src[i:j]
            out.append(("kw" if word in KEYWORDS else "name", word))
            i = j
            continue
        if c in "\"'":
            j, text = i + 1, ""
            while j < n and src[j] != c:
                if src[j] == "\\" and j + 1 < n:
                    e = src[j + 1]
                    if e in "xu":
                        size = 2 if e == "x" else 4
                        text += chr(int(src[j + 2:j + 2 + size], 16))
                        j += 2 + size
                        continue
                    text += {"n": "\n", "t": "\t", "r": "\r", "0": "\0"}.get(e, e)
                    j += 2
                else:
                    text += src[j]
                    j += 1
            if j >= n:
                raise ScriptError("unterminated string in: " + src)
            out.append(("str", text))
            i = j + 1
            continue
        for p in PUNCT:
            if src.startswith(p, i):
                out.append(("op", p))
                i += len(p)
                break
        else:
            raise ScriptError("unexpected %r in: %s" % (c, src))
    out.append(("end", ""))
    return out


def quote(text):
    """A push operand for swfbuild; it knows the escapes \\" \\\\ \\n \\t only."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t") + '"'


BINARY = [  # lowest precedence first
    ["||"], ["&&"], ["|"], ["^"], ["&"], ["==", "!=", "===", "!=="],
    ["<", ">", "<=", ">=", "instanceof"], ["<<", ">>", ">>>"], ["+", "-"], ["*", "/", "%"]]
SIMPLE = {"+": ["add2"], "-": ["subtract"], "*": ["multiply"], "/": ["divide"], "%": ["modulo"],
          "==": ["equals2"], "!=": ["equals2", "not"], "===": ["strictEquals"],
          "!==": ["strictEquals", "not"], "<": ["less2"], ">=": ["less2", "not"],
          "&": ["bitAnd"], "|": ["bitOr"], "^": ["bitXor"], "<<": ["bitLShift"],
          ">>": ["bitRShift"], ">>>": ["bitURShift"], "instanceof": ["instanceOf"]}

# Prefix operators applied after their operand (- has a case of its own: a literal folds).
UNARY = {"+": ["toNumber"], "!": ["not"], "~": ["push 4294967295.0", "bitXor"], "typeof": ["typeOf"],
         "void": ["pop", "push undefined"]}


# Global functions the authoring tool compiles into actions of their own: name -> (argument
# count, actions).
ACTION_FUNCTIONS = {
    "getTimer": (0, ["getTime"]), "int": (1, ["toInteger"]), "chr": (1, ["asciiToChar"]),
    "ord": (1, ["charToAscii"]), "mbchr": (1, ["mbAsciiToChar"]), "mbord": (1, ["mbCharToAscii"]),
    "length": (1, ["stringLength"]), "mblength": (1, ["mbStringLength"]),
    "substring": (3, ["stringExtract"]), "mbsubstring": (3, ["mbStringExtract"]),
    "random": (1, ["randomNumber"]), "targetPath": (1, ["targetPath"]), "eval": (1, ["getVariable"]),
}


# The numbered display properties of GetProperty and SetProperty.
PROPERTIES = ["_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha", "_visible", "_width",
              "_height", "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url", "_highquality",
              "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse"]


FUNCTION2_FLAGS = {"preloadThis", "suppressThis", "preloadArguments", "suppressArguments", "preloadSuper",
                   "suppressSuper", "preloadRoot", "preloadParent", "preloadGlobal"}


class Compiler:
    def __init__(self, version):
        self.version = version
        self.labels = 0

    def label(self):
        self.labels += 1
        return "L%d" % self.labels

    # -- parsing helpers
    def peek(self, value=None):
        kind, text = self.toks[self.pos]
        return text == value and kind in ("op", "kw") if value is not None else (kind, text)

    def take(self, value=None):
        kind, text = self.toks[self.pos]
        if value is not None and not (text == value and kind in ("op", "kw")):
            raise ScriptError("expected %r, found %r in: %s" % (value, text, self.src))
        self.pos += 1
        return kind, text

    def compile(self, src, trace_last=False):
        """Assembly lines for a statement list; the value of a last expression statement is traced
        as 'TYPE VALUE' when trace_last is set."""
        self.src, self.toks, self.pos = src, tokenize(src), 0
        out = []
        while self.peek()[0] != "end":
            out += self.statement(trace_last)
        return out

    def statement(self, trace_last):
        if self.peek("{"):
            self.take("{")
            out = []
            while not self.peek("}"):
                out += self.statement(False)
            self.take("}")
            return out
        if self.peek(";"):
            self.take(";")
            return []
        if self.peek("var"):
            self.take("var")
            out = []
            while True:
                name = self.take()[1]
                if self.peek("="):
                    self.take("=")
                    out += ["push " + quote(name)] + self.expr() + ["defineLocal"]
                else:
                    out += ["push " + quote(name), "defineLocal2"]
                if not self.peek(","):
                    break
                self.take(",")
            self.end_statement()
            return out
        if self.peek("return"):
            self.take("return")
            value = ["push undefined"] if self.peek(";") or self.peek("}") or self.peek()[0] == "end" else self.expr()
            self.end_statement()
            return value + ["return"]
        if self.peek("throw"):
            self.take("throw")
            value = self.expr()
            self.end_statement()
            return value + ["throw"]
        if self.peek("if"):
            self.take("if")
            cond = self.parenthesized()
            then = self.statement(False)
            other = []
            if self.peek("else"):
                self.take("else")
                other = self.statement(False)
            l_else, l_end = self.label(), self.label()
            return cond + ["not", "if " + l_else] + then + ["jump " + l_end, l_else + ":"] + other + [l_end + ":"]
        if self.peek("while"):
            self.take("while")
            cond = self.parenthesized()
            body = self.statement(False)
            l_top, l_end = self.label(), self.label()
            return [l_top + ":"] + cond + ["not", "if " + l_end] + body + ["jump " + l_top, l_end + ":"]
        if self.peek("for"):
            return self.for_statement()
        if self.peek() == ("name", "tellTarget") and self.toks[self.pos + 1] == ("op", "("):
            # a literal path is SetTarget, any other value SetTarget2; "" goes back afterwards
            self.take()
            literal = self.toks[self.pos + 1][0] == "str" and self.toks[self.pos + 2] == ("op", ")")
            if literal:
                self.take("(")
                path = self.take()[1]
                self.take(")")
                enter = ["setTarget " + quote(path)]
            else:
                enter = self.parenthesized() + ["setTarget2"]
            return enter + self.statement(False) + ['setTarget ""']
        if self.peek("with"):
            self.take("with")
            scope = self.parenthesized()
            body = self.statement(False)
            l_end = self.label()
            return scope + ["with " + l_end] + body + [l_end + ":"]
        if self.peek("function2"):
            self.take("function2")
            return self.function_body(None, True)
        if self.peek("function") and self.toks[self.pos + 1][0] == "name":
            self.take("function")
            name = self.take()[1]
            return self.function_body(name)
        out = self.simple_statement(trace_last)
        self.end_statement()
        return out

    def for_statement(self):
        self.take("for")
        self.take("(")
        if self.toks[self.pos + 1] == ("kw", "in") or (self.peek("var") and self.toks[self.pos + 2] == ("kw", "in")):
            if self.peek("var"):
                self.take("var")
            name = self.take()[1]
            self.take("in")
            obj = self.expr()
            self.take(")")
            body = self.statement(False)
            l_top, l_end = self.label(), self.label()
            return obj + ["enumerate2", l_top + ":", "storeRegister 0", "push null", "equals2",
                          "if " + l_end, "push " + quote(name), "push r:0", "setVariable"] + body + [
                "jump " + l_top, l_end + ":"]
        init = [] if self.peek(";") else self.simple_statement(False, allow_var=True)
        self.take(";")
        cond = ["push true"] if self.peek(";") else self.expr()
        self.take(";")
        step = [] if self.peek(")") else self.simple_statement(False)
        self.take(")")
        body = self.statement(False)
        l_top, l_end = self.label(), self.label()
        return init + [l_top + ":"] + cond + ["not", "if " + l_end] + body + step + ["jump " + l_top, l_end + ":"]

    def parenthesized(self):
        self.take("(")
        code = self.expr()
        self.take(")")
        return code

    def end_statement(self):
        if self.peek(";"):
            self.take(";")
        elif not (self.peek("}") or self.peek()[0] == "end"):
            raise ScriptError("expected ';' near %r in: %s" % (self.peek()[1], self.src))

    def simple_statement(self, trace_last, allow_var=False):
        if allow_var and self.peek("var"):
            self.take("var")
            name = self.take()[1]
            self.take("=")
            return ["push " + quote(name)] + self.expr() + ["defineLocal"]
        start = self.pos
        try:
            target = self.postfix()
        except ScriptError:
            target = None
        kind, text = self.peek()
        if target is not None and kind == "op" and text in ("=", "+=", "-=", "*=", "/=", "%=", "++", "--"):
            self.take()
            if text in ("++", "--"):
                value = self.lvalue_get(target) + ["increment" if text == "++" else "decrement"]
            elif text == "=":
                value = self.expr()
            else:
                value = self.lvalue_get(target) + self.expr() + SIMPLE[text[0]]
            return self.lvalue_set(target, value)
        self.pos = start
        value = self.expr()
        if trace_last and self.at_last_statement():
            if value[-1] == "trace":
                return value
            return value + ["pushDuplicate", "typeOf", 'push " "', "add2", "stackSwap", "toString",
                            "add2", "trace"]
        if value and value[-1] == "trace":
            return value
        return value + ["pop"]

    def at_last_statement(self):
        rest = self.toks[self.pos:]
        return rest[0][0] == "end" or (rest[0] == ("op", ";") and rest[1][0] == "end")

    # An assignment target: ("var", name) or ("member", object code, key code).
    def lvalue_get(self, target):
        if target[0] == "reg":
            return ["push r:" + target[1]]
        if target[0] == "var":
            return ["push " + quote(target[1]), "getVariable"]
        return target[1] + target[2] + ["getMember"]

    def lvalue_set(self, target, value):
        if target[0] == "reg":
            return value + ["storeRegister " + target[1], "pop"]
        if target[0] == "var":
            return ["push " + quote(target[1])] + value + ["setVariable"]
        if target[0] == "member":
            return target[1] + target[2] + value + ["setMember"]
        raise ScriptError("cannot assign to that in: " + self.src)

    # -- expressions
    def expr(self):
        cond = self.binary(0)
        if self.peek("?"):
            self.take("?")
            then = self.expr()
            self.take(":")
            other = self.expr()
            l_then, l_end = self.label(), self.label()
            return cond + ["if " + l_then] + other + ["jump " + l_end, l_then + ":"] + then + [l_end + ":"]
        return cond

    def binary(self, level):
        if level == len(BINARY):
            return self.unary()
        left = self.binary(level + 1)
        while True:
            kind, text = self.peek()
            if kind not in ("op", "kw") or text not in BINARY[level]:
                return left
            self.take()
            right = self.binary(level + 1)
            if text in ("&&", "||"):
                l_end = self.label()
                test = ["pushDuplicate", "not", "if " + l_end] if text == "&&" else ["pushDuplicate", "if " + l_end]
                left = left + test + ["pop"] + right + [l_end + ":"]
            elif text in (">", "<="):
                greater = ["greater"] if self.version >= 6 else ["stackSwap", "less2"]
                left = left + right + greater + (["not"] if text == "<=" else [])
            else:
                left = left + right + SIMPLE[text]

    def unary(self):
        kind, text = self.peek()
        if kind == "op" and text == "-":
            self.take()
            if self.peek()[0] == "num":
                return ["push " + self.number(self.take()[1], negate=True)]
            return ["push 0"] + self.unary() + ["subtract"]
        if kind in ("op", "kw") and text in UNARY:
            self.take()
            return self.unary() + UNARY[text]
        if kind == "kw" and text == "delete":
            self.take()
            target = self.postfix()
            if target[0] == "var":
                return ["push " + quote(target[1]), "delete2"]
            if target[0] == "member":
                return target[1] + target[2] + ["delete"]
            raise ScriptError("cannot delete that in: " + self.src)
        return self.value(self.postfix())

    def value(self, target):
        return self.lvalue_get(target) if target[0] in ("var", "member", "reg") else target[1]

    def postfix(self):
        """A primary with its member accesses and calls; an assignable result stays a target."""
        if self.peek("new"):
            self.take("new")
            target = self.primary()
            while self.peek(".") or self.peek("["):
                target = self.member(target)
            args = self.arguments() if self.peek("(") else []
            if target[0] == "var":
                target = ("code", args + ["push %d" % self.argc, "push " + quote(target[1]), "newObject"])
            elif target[0] == "member":
                target = ("code", args + ["push %d" % self.argc] + target[1] + target[2] + ["newMethod"])
            else:
                target = ("code", args + ["push %d" % self.argc] + target[1] + ["push undefined", "newMethod"])
        else:
            target = self.primary()
        while True:
            if self.peek(".") or self.peek("["):
                target = self.member(target)
            elif self.peek("("):
                args = self.arguments()
                if target == ("var", "trace"):
                    target = ("code", (args if self.argc else ["push undefined"]) + ["trace"])
                elif target[0] == "var" and target[1] in ("getProperty", "setProperty") and \
                        self.argc == (2 if target[1] == "getProperty" else 3):
                    codes = self.arg_codes
                    name = codes[1][0][len("push "):].strip('"') if len(codes[1]) == 2 else None
                    if codes[1][1:] != ["getVariable"] or name not in PROPERTIES:
                        raise ScriptError("%s takes a property name, as _x" % target[1])
                    prop = ["push %d" % PROPERTIES.index(name)]
                    if target[1] == "getProperty":
                        target = ("code", codes[0] + prop + ["getProperty"])
                    else:
                        target = ("code", codes[0] + prop + codes[2] + ["setProperty", "push undefined"])
                elif target[0] == "var" and target[1] in ACTION_FUNCTIONS and ACTION_FUNCTIONS[target[1]][0] == self.argc:
                    # these take their operands first to last
                    target = ("code", [line for c in self.arg_codes for line in c] + ACTION_FUNCTIONS[target[1]][1])
                elif target[0] == "var":
                    target = ("code", args + ["push %d" % self.argc, "push " + quote(target[1]), "callFunction"])
                elif target[0] == "member":
                    target = ("code", args + ["push %d" % self.argc] + target[1] + target[2] + ["callMethod"])
                else:
                    target = ("code", args + ["push %d" % self.argc] + self.value(target) + ["push undefined", "callMethod"])
            else:
                return target

    def member(self, target):
        obj = self.value(target)
        if self.peek("."):
            self.take(".")
            return ("member", obj, ["push " + quote(self.take()[1])])
        self.take("[")
        key = self.expr()
        self.take("]")
        return ("member", obj, key)

    def arguments(self):
        """Argument code, last argument first, as the call actions pop them; sets self.argc
        and self.arg_codes."""
        self.take("(")
        args, ended = [], False
        while not self.peek(")"):
            if self.peek(","):
                ended = True
                self.take(",")
                continue
            code = self.expr()
            if not ended:
                args.append(code)
            if not self.peek(")"):
                self.take(",")
                if self.peek(")"):
                    ended = True
        self.take(")")
        self.argc = len(args)
        self.arg_codes = args  # first to last, for the actions that take them so
        return [line for code in reversed(args) for line in code]

    def number(self, text, negate=False):
        hexadecimal = text[:2].lower() == "0x"
        value = float(int(text, 16)) if hexadecimal else float(text)
        if negate:
            value = -value
        # an integer literal (0xE too) is pushed as an integer; 1.0 and 1e3 as doubles
        if abs(value) < 2 ** 31 and (hexadecimal or ("." not in text and "e" not in text.lower())):
            return str(int(value))
        return repr(value)

    def primary(self):
        kind, text = self.take()
        if kind == "num":
            return ("code", ["push " + self.number(text)])
        if kind == "str":
            return ("code", self.string(text))
        if kind == "kw" and text in ("true", "false", "null", "undefined"):
            return ("code", ["push " + text])
        if kind == "kw" and text == "this":
            return ("code", ['push "this"', "getVariable"])
        if kind == "kw" and text == "function":
            return ("code", self.function_body(""))
        if kind == "kw" and text == "function2":
            return ("code", self.function_body("", True))
        if kind == "name" and re.fullmatch(r"\$\d+", text):
            return ("reg", text[1:])
        if kind == "name":
            return ("var", text)
        if kind == "op" and text == "(":
            code = self.expr()
            self.take(")")
            return ("code", code)
        if kind == "op" and text == "[":
            return ("code", self.array_literal())
        if kind == "op" and text == "{":
            pairs, count = [], 0
            while not self.peek("}"):
                key = self.take()[1]
                self.take(":")
                pairs += ["push " + quote(key)] + self.expr()
                count += 1
                if not self.peek("}"):
                    self.take(",")
            self.take("}")
            return ("code", pairs + ["push %d" % count, "initObject"])
        raise ScriptError("unexpected %r in: %s" % (text, self.src))

    def array_literal(self):
        items, holes = [], False
        while not self.peek("]"):
            if self.peek(","):
                self.take(",")
                items.append(None)
                holes = True
                continue
            items.append(self.expr())
            if not self.peek("]"):
                self.take(",")
        self.take("]")
        if not holes:
            return [line for code in reversed(items) for line in code] + ["push %d" % len(items), "initArray"]
        out = ["push 0", "initArray"]
        for i, code in enumerate(items):
            if code is not None:
                out += ["pushDuplicate", "push %d" % i] + code + ["setMember"]
        return out + ["pushDuplicate", 'push "length"', "push %d" % len(items), "setMember"]

    def string(self, text):
        """Push code for a text; characters the assembler cannot carry come from chr()."""
        pieces, plain = [], ""
        for ch in text:
            if ord(ch) < 32 and ch not in "\n\t":
                if plain or not pieces:
                    pieces.append(["push " + quote(plain)])
                    plain = ""
                pieces.append(["push %d" % ord(ch), "asciiToChar"])
            else:
                plain += ch
        if plain or not pieces:
            pieces.append(["push " + quote(plain)])
        out = pieces[0]
        for p in pieces[1:]:
            out = out + p + ["stringAdd"]
        return out

    def function_body(self, name, two=False):
        flags = []
        while two and self.peek()[1] in FUNCTION2_FLAGS:
            flags.append(self.take()[1])
        if name is None:
            name = self.take()[1]
        self.take("(")
        params = []
        while not self.peek(")"):
            param = self.take()[1]
            if two and self.peek(":"):  # $N:name, a parameter kept in register N
                self.take(":")
                param = "r%s:%s" % (param[1:], self.take()[1])
            params.append(param)
            if not self.peek(")"):
                self.take(",")
        self.take(")")
        self.take("{")
        body = []
        while not self.peek("}"):
            body += self.statement(False)
        self.take("}")
        return ["defineFunction%s %s (%s)%s" % ("2" if two else "", quote(name) if name == "" else name,
                                                ", ".join(params), "".join(" " + f for f in flags))] + body + ["end"]
