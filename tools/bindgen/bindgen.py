#!/usr/bin/env python3
"""Generates the Lua script bindings from the interface tables.

Input: one sequence file (registration order: type names, classes with their
bases and collectors, free-function groups, constant groups) and any number of
table files (*.bind: the members of classes, free functions and constants).
Output, into one folder: one C++ file per table file, one file with the
registration function, and expected.lua, the interface as the tables define it
(read by the interface tests). The format is described in
scripting/lua/engine2d_support/bindings/README.md.

Standard library only; run by the build (a CMake custom command).
"""

import argparse
import os
import re
import sys


class TableError(Exception):
    pass


# ---------------------------------------------------------------- type kinds

NUMBER_TYPES = {
    'int', 'unsigned', 'unsigned int', 'signed', 'short', 'unsigned short', 'char',
    'signed char', 'unsigned char', 'long', 'unsigned long', 'long long',
    'unsigned long long', 'float', 'double', 'int8_t', 'uint8_t', 'int16_t',
    'uint16_t', 'int32_t', 'uint32_t', 'int64_t', 'uint64_t', 'size_t',
    'GLubyte', 'GLbyte', 'GLshort', 'GLushort', 'GLint', 'GLuint', 'GLenum',
    'GLfloat', 'GLsizei', 'GLboolean', 'ccTime',
}

def bounds_above(cond, var):
    """Whether a precondition bounds var from above (var < x, var <= x, or a
    sum with var in it compared so): an index or a count."""
    v = re.escape(var)
    return bool(re.search(r'\b%s\s*(<|\+)' % v, cond) or re.search(r'\+\s*(\(\w[\w ]*\))?%s\b' % v, cond))


# Number types that hold no value below zero: an argument of one of them that
# a precondition bounds from above (an index, a count) refuses a number that is below
# zero once truncated, or NaN, with that precondition's message, instead of
# taking it as 0.
UNSIGNED_TYPES = {
    'unsigned', 'unsigned int', 'unsigned short', 'unsigned long', 'unsigned long long',
    'uint16_t', 'uint32_t', 'uint64_t', 'size_t', 'GLushort', 'GLuint', 'index',
}


class Kind:
    """How one argument, field or result travels between Lua and C++."""

    def __init__(self, text, numbers):
        self.text = text = ' '.join(text.split())
        self.cxx = text            # the C++ type of the converted value
        self.cls = None            # class name for object kinds
        self.inout = False         # number passed by pointer, pushed back
        m = re.fullmatch(r'enum\s+(.+)', text)
        if text in ('void',):
            self.kind = 'void'
        elif text == 'index':
            # An unsigned index that no precondition bounds: a number below
            # zero is refused all the same (see Emitter.binding).
            self.kind = 'number'
            self.cxx = 'unsigned'
        elif text in NUMBER_TYPES or text in numbers:
            self.kind = 'number'
        elif m:
            self.kind = 'number'
            self.cxx = m.group(1)
        elif text == 'bool':
            self.kind = 'boolean'
        elif text in ('const char*', 'char*', 'const unsigned char*'):
            self.kind = 'string'
        elif text in ('std::string', 'const std::string&', 'std::string const&'):
            self.kind = 'cppstring'
        elif text == 'bytes':
            # A std::string of any bytes: zero bytes are data, not its end.
            self.kind = 'bytes'
            self.cxx = 'std::string'
        elif text in ('void*', 'const void*'):
            self.kind = 'userdata'
        elif text == 'function':
            self.kind = 'function'
            self.cxx = 'int'
        elif text.endswith('*') and (text[:-1].strip() in NUMBER_TYPES or text[:-1].strip() in numbers):
            self.kind = 'number'
            self.inout = True
            self.cxx = text[:-1].strip()
        elif text.endswith('*'):
            base = text[:-1].strip()
            self.const = base.startswith('const ')
            self.cls = base[6:].strip() if self.const else base
            self.kind = 'pointer'
        elif text.endswith('&'):
            base = text[:-1].strip()
            self.const = base.startswith('const ')
            self.cls = base[6:].strip() if self.const else base
            self.kind = 'reference'
        elif re.fullmatch(r'(const\s+)?[A-Za-z_][\w:]*', text):
            # A copy; "const T" gives a read-only handle typed "const T".
            self.const = text.startswith('const ')
            self.cls = text[6:].strip() if self.const else text
            self.kind = 'value'
        else:
            raise TableError('unknown type "%s"' % text)

    @property
    def typename(self):
        """The registered type name that a handle of this kind carries."""
        if self.cls is None:
            return None
        return ('const ' if getattr(self, 'const', False) else '') + self.cls

    @property
    def script_kind(self):
        """The kind as the interface tests see it."""
        if self.kind in ('cppstring', 'bytes'):
            return 'string'
        if self.kind == 'pointer':
            return 'obj:' + self.typename
        if self.kind in ('reference', 'value'):
            return 'val:' + self.typename
        return self.kind


# ---------------------------------------------------------------- table model

class Arg:
    def __init__(self, text, numbers):
        text = text.strip()
        self.pushback = text.endswith('^')
        if self.pushback:
            text = text[:-1].strip()
        if '=' in text:
            t, d = text.split('=', 1)
            self.default = d.strip()
        else:
            t, self.default = text, None
        self.type = Kind(t, numbers)
        if self.type.kind == 'void':
            raise TableError('void argument')
        if self.type.kind == 'bytes' and self.pushback:
            raise TableError('a bytes argument is not pushed back')


class Row:
    def __init__(self, kind, name, where):
        self.kind = kind          # method static new delete function field array custom
        self.name = name
        self.where = where
        self.args = []
        self.result = None
        self.call = None
        self.const = False
        self.selfname = name
        self.requires = []        # (condition, message)
        self.readonly = False
        self.get = None
        self.set = None
        self.size = None
        self.func = None


class Block:
    def __init__(self, what, name, where, cxx=None):
        self.what = what          # class functions constants
        self.name = name
        self.cxx = cxx or name
        self.where = where
        self.rows = []
        self.unit = None


class Sequence:
    def __init__(self):
        self.steps = []           # ('class', name, base, gc) ('functions', g) ('constants', g)
        self.types = []
        self.open_name = 'tolua_Engine2d_open'


def split_top(text, sep=','):
    """Splits at separators outside brackets and quotes."""
    parts, depth, cur, quote = [], 0, '', None
    for ch in text:
        if quote:
            cur += ch
            if ch == quote:
                quote = None
            continue
        if ch in '"\'':
            quote = ch
        elif ch in '([{<':
            depth += 1
        elif ch in ')]}>':
            depth -= 1
        if ch == sep and depth == 0:
            parts.append(cur)
            cur = ''
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    return [p.strip() for p in parts]


def strip_comment(line):
    # '#' starts a comment unless inside quotes.
    quote = None
    for i, ch in enumerate(line):
        if quote:
            if ch == quote:
                quote = None
        elif ch in '"\'':
            quote = ch
        elif ch == '#':
            return line[:i]
    return line


def parse_sequence(path):
    seq = Sequence()
    classes = set()
    for no, raw in enumerate(open(path, encoding='utf-8'), 1):
        line = strip_comment(raw).strip()
        if not line:
            continue
        where = '%s:%d' % (path, no)
        words = line.split()
        if words[0] == 'types':
            seq.types.extend(words[1:])
        elif words[0] == 'open':
            seq.open_name = words[1]
        elif words[0] == 'class':
            m = re.fullmatch(r'class\s+(\S+)(?:\s*:\s*(\S+))?(\s+gc)?', line)
            if not m:
                raise TableError('%s: bad class line' % where)
            name, base, gc = m.group(1), m.group(2), bool(m.group(3))
            if name in classes:
                raise TableError('%s: class %s registered twice' % (where, name))
            classes.add(name)
            seq.steps.append(('class', name, base, gc))
        elif words[0] in ('functions', 'constants') and len(words) == 2:
            seq.steps.append((words[0], words[1]))
        else:
            raise TableError('%s: unknown line' % where)
    return seq


ROW_RE = re.compile(r'(method|static|function)\s+(\S+)\s*\((.*?)\)\s*((?:const|self=\S+|\s)*)(?:->\s*(.*?))?(?:\s=\s(.*))?$')


def parse_table(path, numbers):
    blocks = []
    includes = []
    cur = None
    last = None
    for no, raw in enumerate(open(path, encoding='utf-8'), 1):
        line = strip_comment(raw).rstrip()
        where = '%s:%d' % (path, no)
        if not line.strip():
            continue
        s = line.strip()
        try:
            if s.startswith('?'):
                if last is None:
                    raise TableError('precondition without a row')
                cond, _, msg = s[1:].partition(' : ')
                if not msg:
                    raise TableError('precondition needs " : message"')
                last.requires.append((cond.strip(), msg.strip()))
                continue
            words = s.split()
            head = words[0]
            if head == 'include':
                inc = s[len('include'):].strip()
                includes.append(inc if inc[0] in '<"' else '"%s"' % inc)
                continue
            if head == 'numbers':
                numbers.update(words[1:])
                continue
            if head == 'class':
                cxx = None
                for w in words[2:]:
                    if w.startswith('cxx='):
                        cxx = w[4:]
                cur = Block('class', words[1], where, cxx)
                blocks.append(cur)
                last = None
                continue
            if head in ('functions', 'constants'):
                cur = Block(head, words[1], where)
                blocks.append(cur)
                last = None
                continue
            if cur is None:
                raise TableError('row outside a block')
            if cur.what == 'constants':
                if len(words) != 2:
                    raise TableError('constant rows are "NAME VALUE"')
                row = Row('constant', words[0], where)
                row.value = words[1]
                float(words[1])
                cur.rows.append(row)
                continue
            row = parse_row(s, cur, where, numbers)
            cur.rows.append(row)
            last = row
        except TableError as e:
            raise TableError('%s: %s' % (where, e))
    return blocks, includes


def parse_args(text, numbers):
    args = [Arg(a, numbers) for a in split_top(text)] if text.strip() else []
    seen_default = False
    for a in args:
        if a.default is not None:
            seen_default = True
        elif seen_default:
            raise TableError('a required argument follows an optional one')
    return args


def parse_row(s, block, where, numbers):
    words = s.split()
    head = words[0]
    if block.what == 'functions' and head not in ('function', 'custom'):
        raise TableError('only function and custom rows in a function group')
    if block.what == 'class' and head == 'function':
        raise TableError('function rows belong in a function group')
    if head in ('method', 'static', 'function'):
        m = ROW_RE.match(s)
        if not m:
            raise TableError('bad %s row' % head)
        row = Row(head, m.group(2), where)
        row.args = parse_args(m.group(3), numbers)
        for flag in (m.group(4) or '').split():
            if flag == 'const':
                row.const = True
            elif flag.startswith('self='):
                row.selfname = flag[5:]
        row.result = Kind(m.group(5) or 'void', numbers)
        row.call = m.group(6)
        return row
    if head == 'new':
        m = re.fullmatch(r'new\s*\((.*?)\)(?:\s=\s(.*))?', s)
        if not m:
            raise TableError('bad new row')
        row = Row('new', 'new', where)
        row.args = parse_args(m.group(1), numbers)
        row.call = m.group(2)
        return row
    if head == 'delete':
        return Row('delete', 'delete', where)
    if head == 'custom':
        if len(words) != 3:
            raise TableError('custom rows are "custom NAME FUNCTION"')
        row = Row('custom', words[1], where)
        row.func = words[2]
        return row
    if head == 'field':
        m = re.fullmatch(r'field\s+(\S+)\s+(.*?)(\s+readonly)?(?:\s+get:\s*(.*?))?(?:\s+set:\s*(.*))?', s)
        if not m:
            raise TableError('bad field row')
        name, _, member = m.group(1).partition('=')
        row = Row('field', name, where)
        row.member = member or name
        row.result = Kind(m.group(2), numbers)
        row.readonly = bool(m.group(3))
        row.get = m.group(4)
        row.set = m.group(5)
        return row
    if head == 'array':
        if len(words) != 4:
            raise TableError('array rows are "array NAME TYPE SIZE"')
        row = Row('array', words[1], where)
        row.result = Kind(words[2], numbers)
        row.size = int(words[3])
        return row
    raise TableError('unknown row kind "%s"' % head)


# ---------------------------------------------------------------- emitting

def cstr(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def ident(text):
    return re.sub(r'\W', '_', text)


class Hints:
    """What a script is told when a precondition refuses a call (hints.txt
    beside the sequence): each check's text gets a sentence that names the
    call, says what was wrong and what to do; the check's own text follows in
    parentheses. Every precondition the tables hold is recorded as a site."""

    def __init__(self):
        self.general = {}     # check text -> hint
        self.specific = {}    # (Class:NAME, check text) -> hint
        self.sites = []       # (call, condition, check, message, hinted, where)
        self.loaded = False

    def load(self, path):
        self.loaded = True
        for no, raw in enumerate(open(path, encoding='utf-8'), 1):
            line = raw.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            key, sep, hint = line.partition(' => ')
            if not sep or not hint.strip():
                raise TableError('%s:%d: a hint row is "CHECK => HINT"' % (path, no))
            call, sep, check = key.partition(' | ')
            if sep:
                self.specific[(call.strip(), check.strip())] = hint.strip()
            else:
                self.general[key.strip()] = hint.strip()

    def message(self, clsname, row, errname, cond, check):
        call = '%s:%s' % (clsname, errname) if clsname else errname
        hint = self.specific.get((call, check), self.general.get(check))
        text = '%s: %s (%s)' % (call, hint, check) if hint else check
        self.sites.append((call, cond, check, text, hint is not None, row.where))
        return text


HINTS = Hints()


def emit_messages():
    """messages.lua: every precondition site with the error text it raises."""
    out = ['-- Generated by tools/bindgen/bindgen.py. Do not edit.',
           '-- Every precondition of the interface tables: the call, its condition,',
           '-- the check\'s text, the error text a script gets, whether hints.txt',
           '-- gives it a hint, and the table row.',
           'return {', '  hints = %s,' % ('true' if HINTS.loaded else 'false'), '  sites = {']
    for call, cond, check, text, hinted, where in HINTS.sites:
        out.append('    {call=%s, condition=%s, check=%s, message=%s, hinted=%s, row=%s},' % (
            lua_str(call), lua_str(cond), lua_str(check), lua_str(text),
            'true' if hinted else 'false', lua_str(os.path.basename(where))))
    out += ['  },', '}']
    return '\n'.join(out) + '\n'


def emit_hints_cpp():
    """bind_hints.cpp: the hints for the refusals that hand-written bodies
    raise at run time (bind::hintFor)."""
    out = ['// Generated by tools/bindgen/bindgen.py from hints.txt. Do not edit.',
           '#include "LuaBindingSupport.h"', '#include <cstring>', '',
           'namespace engine2d {', 'namespace bind {', '',
           'namespace {', 'struct HintRow', '{', '    const char* call;', '    const char* check;',
           '    const char* hint;', '};', 'const HintRow kHints[] = {']
    for (call, check), hint in sorted(HINTS.specific.items()):
        out.append('    {%s, %s, %s},' % (cstr(call), cstr(check), cstr(hint)))
    for check, hint in sorted(HINTS.general.items()):
        out.append('    {NULL, %s, %s},' % (cstr(check), cstr(hint)))
    out += ['};', '} // namespace', '',
            'const char* hintFor(const char* call, const char* check)',
            '{',
            '    const char* general = NULL;',
            '    for (const HintRow& row : kHints) {',
            '        if (strcmp(row.check, check) != 0) continue;',
            '        if (!row.call) { if (!general) general = row.hint; continue; }',
            '        if (call && strcmp(row.call, call) == 0) return row.hint;',
            '    }',
            '    return general;',
            '}', '', '} // namespace bind', '} // namespace engine2d', '']
    return '\n'.join(out)


class Emitter:
    def __init__(self, unit, seq_classes, typenames=None):
        self.unit = unit
        self.out = []
        self.seq_classes = seq_classes
        # type name -> the static bind::TypeName that generated code passes
        self.typenames = {} if typenames is None else typenames

    def tn(self, name):
        """The static TypeName object of a registered type name."""
        v = self.typenames.get(name)
        if v is None:
            v = 'tn_%d_%s' % (len(self.typenames), ident(name))
            self.typenames[name] = v
        return v

    def w(self, line=''):
        self.out.append(line)

    def is_object(self, cls):
        """Whether the sequence registers cls under CCObject (a reference-
        counted engine object, pushed tracked)."""
        seen = set()
        while cls and cls not in seen:
            if cls == 'CCObject':
                return True
            seen.add(cls)
            step = self.seq_classes.get(cls)
            cls = step[2] if step else None
        return False

    def keeps_boxes(self, row, chained):
        """Whether the binding of row is registered as a closure that keeps
        its result type's box table (bind::registerKeepingBoxes): an engine
        object result of a name with one form (the form Lua calls; an
        overload reached from another form would read that form's upvalue)."""
        return (not chained and row.kind in ('method', 'static', 'function') and row.result is not None
                and row.result.kind == 'pointer' and self.is_object(row.result.cls))

    # -- argument checks and conversions

    def check(self, arg, lo):
        t = arg.type
        d = '1' if arg.default is not None else '0'
        if t.kind == 'number':
            return 'bind::isNumber(L, %d, %s, &err)' % (lo, d)
        if t.kind == 'boolean':
            return 'tolua_isboolean(L, %d, %s, &err)' % (lo, d)
        if t.kind in ('string', 'cppstring', 'bytes'):
            return 'tolua_isstring(L, %d, %s, &err)' % (lo, d)
        if t.kind == 'userdata':
            return 'tolua_isuserdata(L, %d, %s, &err)' % (lo, d)
        if t.kind == 'function':
            return 'bind::isFunction(L, %d, &err)' % lo
        if t.kind == 'pointer':
            return 'bind::isUserType(L, %d, %s, %s, &err)' % (lo, self.tn(t.typename), d)
        return 'bind::isValueObject(L, %d, %s, %s, &err)' % (lo, self.tn(t.typename), d)

    def convert(self, arg, lo, var):
        """Declares var from stack slot lo. Only scalars and raw pointers."""
        t = arg.type
        d = arg.default
        if t.kind == 'number' and t.text == 'GLubyte' and not t.inout:
            # Colour and opacity components: clamped to 0..255, not wrapped.
            dd = '0' if d is None else '(double)(%s)' % d
            return 'GLubyte %s = bind::toColorByte(bind::toNumberArg(L, %d, %s));' % (var, lo, dd)
        if t.kind == 'number':
            dd = '0' if d is None else '(double)(%s)' % d
            return '%s %s = bind::toNumber<%s>(bind::toNumberArg(L, %d, %s));' % (t.cxx, var, t.cxx, lo, dd)
        if t.kind == 'boolean':
            dd = '0' if d is None else '(%s) ? 1 : 0' % d
            return 'bool %s = tolua_toboolean(L, %d, %s) != 0;' % (var, lo, dd)
        if t.kind in ('string', 'cppstring'):
            dd = '0' if d is None else d
            return 'const char* %s = tolua_tostring(L, %d, %s);' % (var, lo, dd)
        if t.kind == 'bytes':
            if d is not None:
                raise TableError('a bytes argument takes no default')
            return 'size_t %s_n = 0; const char* %s = bind::toBytes(L, %d, &%s_n);' % (var, var, lo, var)
        if t.kind == 'userdata':
            return 'void* %s = tolua_touserdata(L, %d, 0);' % (var, lo)
        if t.kind == 'function':
            return ''   # taken after the self check, see ref_functions
        if t.kind == 'pointer':
            dd = '0' if d in (None, 'nil', 'NULL') else '(void*)(%s)' % d
            return '%s* %s = (%s*)bind::toUserType(L, %d, %s);' % (
                t.typename, var, t.typename, lo, dd)
        # by value or reference: the address of the handle's object; null
        # only when an optional argument is absent.
        return '%s* %s = (%s*)bind::toUserType(L, %d, 0);' % (t.cls, var, t.cls, lo)

    def passed(self, arg, var):
        """The expression handed to the C++ call for a converted argument."""
        t = arg.type
        if t.kind == 'number' and t.inout:
            return '&' + var
        if t.kind == 'cppstring':
            return 'bind::str(%s)' % var
        if t.kind == 'bytes':
            return 'bind::bytes(%s, %s_n)' % (var, var)
        if t.kind in ('string',) and t.text == 'const unsigned char*':
            return '(const unsigned char*)' + var
        if t.kind in ('reference', 'value'):
            if arg.default is not None:
                return '(%s ? *%s : %s(%s))' % (var, var, t.cls, arg.default)
            return '*' + var
        return var

    def quick_arg(self, arg, lo):
        """(declared C++ type, condition, value) of the quick path for one
        argument at stack slot lo: the condition admits only values that pass
        the full check and convert to the same value; None when the
        argument's kind has no quick form (the row then has none)."""
        t = arg.type
        d = arg.default
        absent = 'n_ < %d' % lo

        def opt(cond, value, dflt):
            if d is None:
                return cond, value
            return '(%s || %s)' % (absent, cond), '%s ? %s : %s' % (absent, dflt, value)
        if t.kind == 'number' and not t.inout:
            # Read once into q<lo>_ (declared by binding()).
            cond, value = opt('bind::quickNumber(L, %d, &q%d_)' % (lo, lo), 'q%d_' % lo,
                              '(double)(%s)' % d)
            if t.text == 'GLubyte':
                # Colour and opacity components: clamped, as on the full path.
                return t.cxx, cond, 'bind::toColorByte(%s)' % value
            return t.cxx, cond, 'bind::toNumber<%s>(%s)' % (t.cxx, value)
        if t.kind == 'boolean':
            cond, value = opt('lua_type(L, %d) == LUA_TBOOLEAN' % lo, 'lua_toboolean(L, %d)' % lo,
                              '((%s) ? 1 : 0)' % d)
            return 'bool', cond, '(%s) != 0' % value
        if t.kind in ('string', 'cppstring'):
            cond, value = opt('lua_type(L, %d) == LUA_TSTRING' % lo, 'lua_tolstring(L, %d, NULL)' % lo,
                              '(const char*)(%s)' % d)
            return 'const char*', cond, value
        if t.kind == 'pointer':
            dflt = '(void*)0' if d in (None, 'nil', 'NULL') else '(void*)(%s)' % d
            cond, value = opt('bind::quickType(L, %d, %s)' % (lo, self.tn(t.typename)),
                              'bind::boxed(L, %d)' % lo, dflt)
            return '%s*' % t.typename, cond, '(%s*)(%s)' % (t.typename, value)
        if t.kind in ('reference', 'value'):
            cond, value = opt('bind::quickLive(L, %d, %s)' % (lo, self.tn(t.typename)),
                              'bind::boxed(L, %d)' % lo, '(void*)0')
            return '%s*' % t.cls, cond, '(%s*)(%s)' % (t.cls, value)
        return None

    def quick_type(self, arg, lo):
        """A cheap test by Lua type that fails whenever the full check of a
        present argument must fail (None when there is none worth making)."""
        k = arg.type.kind
        if k == 'number':
            return '(lua_type(L, %d) != LUA_TNUMBER && lua_type(L, %d) != LUA_TSTRING)' % (lo, lo)
        if k == 'pointer':
            return '!bind::mayBeObject(L, %d, true)' % lo
        if k in ('reference', 'value'):
            return '!bind::mayBeObject(L, %d, false)' % lo
        if k == 'function':
            return 'lua_type(L, %d) != LUA_TFUNCTION' % lo
        return None

    # -- pushes

    def push(self, kind, expr):
        """Statement pushing expr of the given kind; returns (code, count)."""
        k = kind.kind
        if k == 'void':
            return '%s;' % expr, 0
        if k == 'number':
            return 'tolua_pushnumber(L, (lua_Number)(%s));' % expr, 1
        if k == 'boolean':
            return 'tolua_pushboolean(L, (%s) ? 1 : 0);' % expr, 1
        if k == 'string':
            return 'tolua_pushstring(L, (const char*)(%s));' % expr, 1
        if k == 'cppstring':
            return 'tolua_pushstring(L, (%s).c_str());' % expr, 1
        if k == 'bytes':
            return 'bind::pushBytes(L, %s);' % expr, 1
        if k == 'userdata':
            return 'tolua_pushuserdata(L, (void*)(%s));' % expr, 1
        if k == 'pointer':
            return 'bind::pushObject(L, %s, %s);' % (expr, self.tn(kind.typename)), 1
        if k == 'reference':
            return 'bind::pushObject(L, &(%s), %s);' % (expr, self.tn(kind.typename)), 1
        if k == 'value':
            # Owned by its handle (see bind::allocValue); the plain heap copy
            # handed to the collector where the type is no value or the
            # interpreter has no slot for it. The copy is complete (the
            # temporaries of expr gone) before anything can raise.
            tn = self.tn(kind.typename)
            return ('{\n'
                    '        void* m_ = bind::allocValue<%s>(L, %s);\n'
                    '        if (m_) {\n'
                    '            bind::ValueOf<%s>* v_ = new (m_) bind::ValueOf<%s>(%s);\n'
                    '            bind::finishValue<%s>(L, v_, %s);\n'
                    '        } else {\n'
                    '            %s* copy_ = new %s(%s);\n'
                    '            bind::pushObject(L, copy_, %s);\n'
                    '            bind::collectTop(L);\n'
                    '        }\n'
                    '    }' % (kind.cls, tn, kind.cls, kind.cls, expr, kind.cls, tn, kind.cls, kind.cls, expr, tn)), 1
        if k == 'function':
            raise TableError('a function cannot be a result')
        raise TableError('cannot push %s' % kind.text)

    def substitute(self, call, row, names):
        exprs = [self.passed(a, n) for a, n in zip(row.args, names)]

        def rep(m):
            i = int(m.group(1))
            if i < 1 or i > len(exprs):
                raise TableError('%s: $%d out of range' % (row.where, i))
            return exprs[i - 1]
        return re.sub(r'\$(\d+)', rep, call), exprs

    # -- one callable binding (method, static, function, new)

    def binding(self, cls, row, fname, prev, chained=False):
        """One C function; chained: its name has overloads, which hand the
        argument count down (fname_n takes it, fname reads it)."""
        self.binding_body(cls, row, fname, prev, chained)
        if chained:
            self.w('static int %s(lua_State* L)' % fname)
            self.w('{')
            self.w('    return %s_n(L, lua_gettop(L));' % fname)
            self.w('}')
            self.w()

    def binding_body(self, cls, row, fname, prev, chained):
        L = self.w
        has_self = row.kind in ('method', 'delete')
        has_table = row.kind in ('static', 'new')
        first = 2 if (has_self or has_table) else 1
        cxx = cls.cxx if cls else None
        errname = 'new' if row.kind == 'new' else row.name
        checks = []
        if has_self:
            checks.append('bind::isUserType(L, 1, %s, 0, &err)' % self.tn(('const ' if row.const else '') + cls.name))
        if has_table:
            checks.append('bind::isUserTable(L, 1, %s, 0, &err)' % self.tn(cls.name))
        names = []
        for i, a in enumerate(row.args):
            checks.append(self.check(a, first + i))
            names.append('a%d' % (i + 1))
        checks.append('bind::isNoObj(L, %d, &err)' % (first + len(row.args)))
        lo_min = first + len([a for a in row.args if a.default is None]) - 1
        lo_max = first + len(row.args) - 1
        # The quick path (see bind::g_quickCalls): rows whose every argument
        # has a quick form; constructors and delete keep the full path only.
        plan = None
        if row.kind in ('method', 'static', 'function'):
            plan = [self.quick_arg(a, first + i) for i, a in enumerate(row.args)]
            if any(p is None for p in plan):
                plan = None
        if chained:
            L('static int %s_n(lua_State* L, int n_)' % fname)
            L('{')
            if plan is None and not prev:
                L('    (void)n_;')
        else:
            L('static int %s(lua_State* L)' % fname)
            L('{')
            if plan is not None:
                L('    const int n_ = lua_gettop(L);')
        # The form before this one, handed the count this one read.
        prev_call = ('%s_n(L, n_)' % prev) if chained else ('%s(L)' % prev)
        if prev:
            # Overloads: a form whose argument count or argument kinds cannot
            # pass its checks hands over to the form before it at once; the
            # full checks below decide for the rest (so the chain's outcome,
            # and the first form's error, are as if every check had run).
            quick = ['n_ < %d' % lo_min] if lo_min > 0 else []
            quick.append('n_ > %d' % lo_max)
            for i, a in enumerate(row.args):
                if a.default is None:
                    q = self.quick_type(a, first + i)
                    if q:
                        quick.append(q)
            L('    {')
            if plan is None and not chained:
                L('        const int n_ = lua_gettop(L);')
            L('        if (%s)' % ' ||\n            '.join(quick))
            L('            return %s;' % prev_call)
            L('    }')
        ind = '    '
        if plan is not None:
            if has_self:
                L('    %s* self;' % cxx)
            for (ctype, _, _), n in zip(plan, names):
                L('    %s %s;' % (ctype, n))
            for i, a in enumerate(row.args):
                if 'bind::quickNumber(L, %d, ' % (first + i) in plan[i][1]:
                    # Set only when the argument is present: 0 for the
                    # compiler's sake where it may be absent.
                    L('    double q%d_%s;' % (first + i, '' if a.default is None else ' = 0'))
            conds = ['bind::g_quickCalls']
            if lo_min > 0:
                conds.append('n_ >= %d' % lo_min)
            conds.append('n_ <= %d' % lo_max)
            conds += [c for _, c, _ in plan]
            if has_self:
                selftn = self.tn(('const ' if row.const else '') + cls.name)
                conds.append('(self = (%s*)bind::quickSelf(L, %s)) != NULL' % (cxx, selftn))
            if has_table:
                conds.append('bind::quickTable(L, %s)' % self.tn(cls.name))
            L('    if (%s) {' % ' &&\n        '.join(conds))
            for (_, _, value), n in zip(plan, names):
                L('        %s = %s;' % (n, value))
            L('    } else {')
            ind = '        '
        L(ind + 'tolua_Error err;')
        L(ind + 'if (!' + (' ||\n' + ind + '    !').join(checks) + ')')
        if prev:
            L(ind + '    return %s;' % prev_call)
        else:
            L(ind + '{')
            L(ind + '    tolua_error(L, %s, &err);' % cstr('#ferror in function \'%s\'.' % errname))
            L(ind + '    return 0;')
            L(ind + '}')
        if has_self:
            if plan is not None:
                L(ind + 'self = (%s*)bind::toUserType(L, 1, 0);' % cxx)
            else:
                L(ind + '%s* self = (%s*)bind::toUserType(L, 1, 0);' % (cxx, cxx))
        for i, a in enumerate(row.args):
            c = self.convert(a, first + i, names[i])
            if c and plan is not None:
                # Declared above: assign.
                c = re.sub(r'^.*?\b%s = ' % names[i], '%s = ' % names[i], c, count=1)
            if c:
                L(ind + c)
        if has_self:
            L(ind + 'if (!self)')
            L(ind + '    return bind::raise(L, %s);' % cstr("invalid 'self' in function '%s'" % row.selfname))

        # The number an argument holds, for the checks below: read once where
        # the quick path read it into q<lo>_ (the full path reads it there too).
        checked = set()
        for i, a in enumerate(row.args):
            if a.type.text == 'index' and not any(bounds_above(c, names[i]) for c, _ in row.requires):
                checked.add(i)
            if (a.type.kind == 'number' and not a.type.inout and a.type.text in UNSIGNED_TYPES
                    and any(bounds_above(c, names[i]) for c, _ in row.requires)):
                checked.add(i)
        quick_read = set()
        if plan is not None:
            for i, a in enumerate(row.args):
                if i in checked and 'bind::quickNumber(L, %d, ' % (first + i) in plan[i][1]:
                    quick_read.add(first + i)
                    dd = '0' if a.default is None else '(double)(%s)' % a.default
                    L(ind + 'q%d_ = bind::toNumberArg(L, %d, %s);' % (first + i, first + i, dd))
            L('    }')

        def number_arg(i, a):
            lo = first + i
            dd = '0' if a.default is None else '(double)(%s)' % a.default
            if lo not in quick_read:
                return 'bind::toNumberArg(L, %d, %s)' % (lo, dd)
            if a.default is None:
                return 'q%d_' % lo
            return '(n_ < %d ? %s : q%d_)' % (lo, dd, lo)
        for i, a in enumerate(row.args):
            if a.type.text == 'index' and not any(bounds_above(c, names[i]) for c, _ in row.requires):
                L('    if (!(%s > -1))' % number_arg(i, a))
                text = HINTS.message(cls.name if cls else None, row, errname, '%s >= 0' % names[i], 'index out of range')
                L('        return bind::raise(L, %s);' % cstr("error in function '%s': %s" % (errname, text)))
        for cond, msg in row.requires:
            text = HINTS.message(cls.name if cls else None, row, errname, cond, msg)
            # An unsigned argument that the condition bounds is no number
            # below zero once truncated (nor NaN) to begin with.
            for i, a in enumerate(row.args):
                if (a.type.kind == 'number' and not a.type.inout and a.type.text in UNSIGNED_TYPES
                        and bounds_above(cond, names[i])):
                    cond = '%s > -1 && (%s)' % (number_arg(i, a), cond)
            L('    if (!(%s))' % cond)
            L('        return bind::raise(L, %s);' % cstr("error in function '%s': %s" % (errname, text)))
        # Handler ids are taken only now, when nothing can fail any more.
        for i, a in enumerate(row.args):
            if a.type.kind == 'function':
                L('    int %s = toluafix_ref_function(L, %d, 0);' % (names[i], first + i))
        if row.kind == 'delete':
            L('    bind::destroy(L, self);')
            L('    return 0;')
            L('}')
            L()
            return
        exprs = [self.passed(a, n) for a, n in zip(row.args, names)]
        if row.call:
            call, _ = self.substitute(row.call, row, names)
            unused = [n for n in names if not re.search(r'\b%s\b' % n, call)]
            for i, a in enumerate(row.args):
                if names[i] in unused and not (a.pushback or a.type.inout):
                    L('    (void)%s;' % names[i])
        elif row.kind == 'new':
            call = 'new %s(%s)' % (cxx, ', '.join(exprs)) if exprs else 'new %s()' % cxx
        elif row.kind == 'method':
            call = 'self->%s(%s)' % (row.name, ', '.join(exprs))
        elif row.kind == 'static':
            call = '%s::%s(%s)' % (cxx, row.name, ', '.join(exprs))
        else:
            call = '%s(%s)' % (row.name, ', '.join(exprs))
        if row.kind == 'new':
            if not row.call and not any(a.type.kind in ('cppstring', 'bytes') for a in row.args):
                # new_local and the call form of a value class: owned by the handle.
                L('    if (collect && bind::IsValue<%s>::value) {' % cxx)
                L('        void* m_ = bind::allocValue<%s>(L, %s);' % (cxx, self.tn(cls.name)))
                L('        if (m_) {')
                # The object is complete (its argument temporaries gone)
                # before anything that can raise a Lua error.
                L('            bind::ValueOf<%s>* v_ = new (m_) bind::ValueOf<%s>(%s);'
                  % (cxx, cxx, ', '.join(exprs)))
                L('            bind::finishValue<%s>(L, v_, %s);' % (cxx, self.tn(cls.name)))
                L('            return 1;')
                L('        }')
                L('    }')
            L('    %s* obj = %s;' % (cxx, call))
            L('    bind::pushObject(L, obj, %s);' % self.tn(cls.name))
            L('    if (collect)')
            L('        bind::collectTop(L);')
            L('    return 1;')
            L('}')
            L()
            return
        if row.kind == 'method' and row.result.kind == 'reference':
            # A reference into the object itself goes with the object.
            code, n = ('bind::pushInto(L, self, &(%s), %s);' % (call, self.tn(row.result.typename)), 1)
        elif self.keeps_boxes(row, chained):
            code, n = ('bind::pushObjectKept(L, %s, %s);' % (call, self.tn(row.result.typename)), 1)
        else:
            code, n = self.push(row.result, call)
        L('    ' + code)
        for i, a in enumerate(row.args):
            if a.type.kind == 'number' and a.type.inout:
                L('    tolua_pushnumber(L, (lua_Number)%s);' % names[i])
                n += 1
            elif a.pushback:
                code2, n2 = self.push(a.type if a.type.kind != 'cppstring' else Kind('const char*', set()), names[i])
                L('    ' + code2)
                n += n2
        L('    return %d;' % n)
        L('}')
        L()

    # -- fields

    def field(self, cls, row, base):
        L = self.w
        t = row.result
        selftype = 'const ' + cls.name
        member = row.get if row.get else 'self->%s' % row.member
        L('static int %s_get(lua_State* L)' % base)
        L('{')
        L('    tolua_Error err;')
        L('    %s* self = bind::isUserType(L, 1, %s, 0, &err) ? (%s*)bind::toUserType(L, 1, 0) : 0;'
          % (cls.cxx, self.tn(selftype), cls.cxx))
        L('    if (!self)')
        L('        return bind::raise(L, %s);' % cstr("invalid 'self' in accessing variable '%s'" % row.name))
        if t.kind == 'value' and not row.get:
            # A member of the record itself.
            code = 'bind::pushReferenced(L, &(%s), %s);' % (member, self.tn(t.cls))
        elif t.kind == 'reference':
            code = 'bind::pushReferenced(L, &(%s), %s);' % (member, self.tn(t.typename))
        else:
            code, _ = self.push(t, member)
        L('    ' + code)
        if t.kind == 'value' and not row.get:
            L('    bind::tieToOwner(L, 1);')
        L('    return 1;')
        L('}')
        L()
        if row.readonly:
            return
        arg = Arg(t.text, set())
        arg.type = t
        L('static int %s_set(lua_State* L)' % base)
        L('{')
        L('    tolua_Error err;')
        L('    %s* self = bind::isUserType(L, 1, %s, 0, &err) ? (%s*)bind::toUserType(L, 1, 0) : 0;'
          % (cls.cxx, self.tn(selftype), cls.cxx))
        L('    if (!self)')
        L('        return bind::raise(L, %s);' % cstr("invalid 'self' in accessing variable '%s'" % row.name))
        L('    if (!%s)' % self.check(arg, 2))
        L('    {')
        L('        tolua_error(L, "#vinvalid type in variable assignment.", &err);')
        L('        return 0;')
        L('    }')
        if t.kind == 'function':
            raise TableError('%s: function fields are not supported' % row.where)
        L('    ' + self.convert(arg, 2, 'v'))
        v = self.passed(arg, 'v')
        if row.set:
            L('    %s;' % row.set.replace('$v', v))
        else:
            L('    self->%s = %s;' % (row.member, v))
        L('    return 0;')
        L('}')
        L()

    def array(self, cls, row, base):
        L = self.w
        for mode in ('get', 'set'):
            L('static int %s_%s(lua_State* L)' % (base, mode))
            L('{')
            L('    tolua_Error err;')
            L('    lua_pushstring(L, ".self");')
            L('    lua_rawget(L, 1);')
            L('    %s* self = (%s*)lua_touserdata(L, -1);' % (cls.cxx, cls.cxx))
            L('    lua_pop(L, 1);')
            L('    if (!self)')
            L('        return bind::raise(L, %s);' % cstr("invalid 'self' in accessing variable '%s'" % row.name))
            L('    if (!tolua_isnumber(L, 2, 0, &err))')
            L('    {')
            L('        tolua_error(L, "#vinvalid type in array indexing.", &err);')
            L('        return 0;')
            L('    }')
            L('    int index = bind::toInt32(tolua_tonumber(L, 2, 0));')
            L('    if (index < 0 || index >= %d)' % row.size)
            L('        return bind::raise(L, "array indexing out of range.");')
            if mode == 'get':
                code, _ = self.push(row.result, 'self->%s[index]' % row.name)
                L('    ' + code)
                L('    return 1;')
            else:
                if row.result.text == 'GLubyte':
                    L('    self->%s[index] = bind::toColorByte(tolua_tonumber(L, 3, 0));' % row.name)
                else:
                    L('    self->%s[index] = bind::toNumber<%s>(tolua_tonumber(L, 3, 0));' % (row.name, row.result.cxx))
                L('    return 0;')
            L('}')
            L()


def guarded(func):
    """The C function Lua is handed for func: a C++ exception that leaves
    func becomes a Lua error (engine2d::lua_cxx::guarded)."""
    # A space keeps '< ::name' from reading as the digraph '<:'.
    return 'lua_cxx::guarded< %s>' % func


def emit_unit(unit, blocks, includes, seq_classes, gc_classes):
    """C++ for one table file: its bindings and per-block registration."""
    em = Emitter(unit, seq_classes)
    L = em.w
    L('// Generated by tools/bindgen/bindgen.py from %s. Do not edit.' % os.path.basename(unit))
    L('#include "LuaBindingSupport.h"')
    L('#include "LuaCxxGuard.h"')
    for inc in includes:
        L('#include %s' % inc)
    L()
    L('using namespace engine2d;')
    L()
    # The file's own definitions live in a namespace named after it, so that
    # several generated files can be compiled as one unit; the hand-written
    # bodies it calls, and the registration functions bind_registration.cpp
    # calls, keep their global names.
    unit_ns = 'bindunit_%s' % ident(os.path.splitext(os.path.basename(unit))[0])
    custom_at = len(em.out)
    customs = []
    exported = []
    L('namespace %s {' % unit_ns)
    L()
    typename_at = len(em.out)
    regs = []
    for blk in blocks:
        prefix = 'lua_%s_%s' % (blk.what[0], ident(blk.name))
        reg = []
        if blk.what == 'constants':
            continue
        if blk.what == 'class' and blk.name in gc_classes:
            L('static int %s_collect(lua_State* L)' % prefix)
            L('{')
            L('    return bind::collect<%s>(L);' % blk.cxx)
            L('}')
            L()
        # overload chains per Lua name, in row order
        last_of = {}
        counts = {}
        # names with more than one form (they hand the argument count down)
        named = [row.name for row in blk.rows if row.kind in ('method', 'static', 'function', 'delete')]
        overloaded = {name for name in named if named.count(name) > 1}
        for row in blk.rows:
            if row.kind in ('method', 'static', 'function', 'new', 'delete'):
                n = counts.get(row.name, 0)
                counts[row.name] = n + 1
                fname = '%s_%s_%d' % (prefix, ident(row.name), n)
                if row.kind == 'new':
                    # new and new_local share the checks; the flag says whether
                    # the interpreter owns the result.
                    prev_new = last_of.get('new')
                    prev_loc = last_of.get('new_local')
                    em_row_new(em, blk, row, fname, prev_new, prev_loc)
                    last_of['new'] = fname + '_new'
                    last_of['new_local'] = fname + '_local'
                    reg.append(('function', 'new', fname + '_new'))
                    reg.append(('function', 'new_local', fname + '_local'))
                    reg.append(('function', '.call', fname + '_local'))
                else:
                    em.binding(blk if blk.what == 'class' else None, row, fname, last_of.get(row.name),
                               row.name in overloaded)
                    last_of[row.name] = fname
                    kept = em.keeps_boxes(row, row.name in overloaded)
                    reg.append(('kept' if kept else 'function', row.name, fname))
            elif row.kind == 'custom':
                # A qualified name is declared by its own header (an included
                # namespace or class member).
                if '::' not in row.func:
                    if row.func not in customs:
                        customs.append(row.func)
                    reg.append(('function', row.name, '::' + row.func))
                else:
                    reg.append(('function', row.name, row.func))
            elif row.kind == 'field':
                base = '%s_%s' % (prefix, ident(row.name))
                em.field(blk, row, base)
                reg.append(('variable', row.name, base + '_get', None if row.readonly else base + '_set'))
            elif row.kind == 'array':
                base = '%s_%s' % (prefix, ident(row.name))
                em.array(blk, row, base)
                reg.append(('array', row.name, base + '_get', base + '_set'))
        regname = 'tolua_reg_%s_%s' % (blk.what, ident(blk.name))
        exported.append('void %s(lua_State* L)\n{\n    %s::%s(L);\n}\n' % (regname, unit_ns, regname))
        L('void %s(lua_State* L)' % regname)
        L('{')
        for r in reg:
            if r[0] == 'function':
                L('    tolua_function(L, %s, %s);' % (cstr(r[1]), guarded(r[2])))
            elif r[0] == 'kept':
                L('    bind::registerKeepingBoxes(L, %s, %s);' % (cstr(r[1]), guarded(r[2])))
            elif r[0] == 'variable':
                L('    tolua_variable(L, %s, %s, %s);' % (cstr(r[1]), guarded(r[2]), guarded(r[3]) if r[3] else 'NULL'))
            else:
                L('    tolua_array(L, %s, %s, %s);' % (cstr(r[1]), guarded(r[2]), guarded(r[3])))
        if not reg:
            L('    (void)L;')
        L('}')
        L()
        if blk.what == 'class' and blk.name in gc_classes:
            L('lua_CFunction tolua_collector_%s()' % ident(blk.name))
            L('{')
            L('    return %s;' % guarded(prefix + '_collect'))
            L('}')
            L()
            exported.append('lua_CFunction tolua_collector_%s()\n{\n    return %s::tolua_collector_%s();\n}\n'
                            % (ident(blk.name), unit_ns, ident(blk.name)))
    L('} // namespace %s' % unit_ns)
    L()
    for e in exported:
        L(e)
    decl = ['// The type names this file checks and pushes.']
    decl += ['static const bind::TypeName %s(%s);' % (v, cstr(n)) for n, v in em.typenames.items()]
    em.out[typename_at:typename_at] = decl + ['']
    em.out[custom_at:custom_at] = ['int %s(lua_State* L);' % f for f in customs] + ([''] if customs else [])
    return '\n'.join(em.out) + '\n'


def em_row_new(em, blk, row, fname, prev_new, prev_loc):
    L = em.w
    body = Emitter(em.unit, em.seq_classes, em.typenames)
    body.binding(blk, row, fname + '_impl', None)
    # The shared body takes a flag; the two entry points pass it. The chain
    # of each entry point falls back to the previous form's entry point.
    text = '\n'.join(body.out)
    text = text.replace('static int %s_impl(lua_State* L)' % fname,
                        'static int %s_impl(lua_State* L, bool collect, lua_CFunction prev)' % fname)
    text = text.replace('        tolua_error(L, "#ferror in function \'new\'.", &err);\n        return 0;',
                        '        if (prev)\n            return prev(L);\n'
                        '        tolua_error(L, "#ferror in function \'new\'.", &err);\n        return 0;')
    em.out.append(text)
    for suffix, collect, prev in (('_new', 'false', prev_new), ('_local', 'true', prev_loc)):
        L('static int %s%s(lua_State* L)' % (fname, suffix))
        L('{')
        L('    return %s_impl(L, %s, %s);' % (fname, collect, prev or 'NULL'))
        L('}')
        L()


def lua_str(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def emit_expected(seq, class_blocks, fn_blocks, const_blocks, gc_classes):
    """The interface as the tables define it, for the interface tests."""
    out = ['-- Generated by tools/bindgen/bindgen.py. Do not edit.', 'return {']
    out.append('  types = {%s},' % ', '.join(lua_str(t) for t in seq.types))

    def members(rows):
        res = []
        for row in rows:
            if row.kind in ('method', 'static', 'function', 'new', 'delete'):
                args = ', '.join(lua_str(a.type.script_kind + ('?' if a.default is not None else ''))
                                 for a in row.args)
                kind = row.kind
                res.append('{kind=%s, name=%s, self=%s, const=%s, args={%s}}' % (
                    lua_str(kind), lua_str(row.name), lua_str(row.selfname),
                    'true' if row.const else 'false', args))
            elif row.kind == 'custom':
                res.append('{kind="custom", name=%s}' % lua_str(row.name))
            elif row.kind == 'field':
                res.append('{kind="field", name=%s, type=%s, readonly=%s}' % (
                    lua_str(row.name), lua_str(row.result.script_kind),
                    'true' if row.readonly else 'false'))
            elif row.kind == 'array':
                res.append('{kind="array", name=%s, size=%d}' % (lua_str(row.name), row.size))
        return res

    out.append('  steps = {')
    for step in seq.steps:
        if step[0] == 'class':
            _, name, base, gc = step
            blk = class_blocks.get(name)
            mem = members(blk.rows) if blk else []
            out.append('    {step="class", name=%s, base=%s, gc=%s, bound=%s, members={\n      %s}},' % (
                lua_str(name), lua_str(base) if base else 'nil',
                'true' if name in gc_classes else 'false',
                'true' if blk else 'false', ',\n      '.join(mem)))
        elif step[0] == 'functions':
            blk = fn_blocks.get(step[1])
            mem = members(blk.rows) if blk else []
            out.append('    {step="functions", name=%s, bound=%s, members={\n      %s}},' % (
                lua_str(step[1]), 'true' if blk else 'false', ',\n      '.join(mem)))
        else:
            blk = const_blocks.get(step[1])
            vals = ['{%s, %s}' % (lua_str(r.name), r.value) for r in (blk.rows if blk else [])]
            out.append('    {step="constants", name=%s, bound=%s, values={%s}},' % (
                lua_str(step[1]), 'true' if blk else 'false', ', '.join(vals)))
    out.append('  },')
    out.append('}')
    return '\n'.join(out) + '\n'


def generate(seq_path, tables, outdir):
    seq = parse_sequence(seq_path)
    hints = os.path.join(os.path.dirname(seq_path), 'hints.txt')
    if os.path.exists(hints):
        HINTS.load(hints)
    numbers = set()
    units = []
    class_blocks, fn_blocks, const_blocks = {}, {}, {}
    for path in tables:
        blocks, includes = parse_table(path, numbers)
        units.append((path, blocks, includes))
        for blk in blocks:
            target = {'class': class_blocks, 'functions': fn_blocks, 'constants': const_blocks}[blk.what]
            if blk.name in target:
                raise TableError('%s: %s %s defined twice' % (blk.where, blk.what, blk.name))
            target[blk.name] = blk
    seq_classes = {s[1]: s for s in seq.steps if s[0] == 'class'}
    steps_of = {(s[0], s[1]) for s in seq.steps if s[0] != 'class'}
    for name, blk in class_blocks.items():
        if name not in seq_classes:
            raise TableError('%s: class %s is not in the sequence' % (blk.where, name))
    for what, coll in (('functions', fn_blocks), ('constants', const_blocks)):
        for name, blk in coll.items():
            if (what, name) not in steps_of:
                raise TableError('%s: %s group %s is not in the sequence' % (blk.where, what, name))
    # A collector exists once the class's C++ is bound (it has a block).
    gc_classes = {n for n, s in seq_classes.items() if s[3] and n in class_blocks}
    for path, blocks, includes in units:
        for blk in blocks:
            for row in blk.rows:
                if row.kind == 'new' or (row.result is not None and row.result.kind == 'value'):
                    cls = blk.name if row.kind == 'new' else row.result.cls
                    if row.kind == 'new' and cls not in gc_classes:
                        raise TableError('%s: new_local of %s needs a collector (gc in the sequence)' % (row.where, cls))
    os.makedirs(outdir, exist_ok=True)
    written = []

    def write(name, text):
        path = os.path.join(outdir, name)
        old = None
        if os.path.exists(path):
            with open(path, encoding='utf-8') as f:
                old = f.read()
        if old != text:   # untouched files keep their time stamp: no rebuild
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
        written.append(path)

    for path, blocks, includes in units:
        name = 'bind_' + ident(os.path.splitext(os.path.basename(path))[0]) + '.cpp'
        write(name, emit_unit(path, blocks, includes, seq_classes, gc_classes))

    # The registration function, straight-line in the sequence's order.
    R = ['// Generated by tools/bindgen/bindgen.py. Do not edit.',
         '#include "LuaBindingSupport.h"', '']
    for name, blk in class_blocks.items():
        R.append('void tolua_reg_class_%s(lua_State* L);' % ident(name))
        if name in gc_classes:
            R.append('lua_CFunction tolua_collector_%s();' % ident(name))
    for name in fn_blocks:
        R.append('void tolua_reg_functions_%s(lua_State* L);' % ident(name))
    R += ['', 'int %s(lua_State* L)' % seq.open_name, '{', '    tolua_open(L);']
    for t in seq.types:
        R.append('    tolua_usertype(L, %s);' % cstr(t))
    for s in seq.steps:
        if s[0] == 'class':
            R.append('    tolua_usertype(L, %s);' % cstr(s[1]))
    R += ['    tolua_module(L, NULL, 0);', '    tolua_beginmodule(L, NULL);']
    for s in seq.steps:
        if s[0] == 'class':
            _, name, base, gc = s
            col = 'tolua_collector_%s()' % ident(name) if name in gc_classes else 'NULL'
            R.append('    tolua_cclass(L, %s, %s, %s, %s);' % (cstr(name), cstr(name), cstr(base or ''), col))
            if name in class_blocks:
                R.append('    tolua_beginmodule(L, %s);' % cstr(name))
                R.append('    tolua_reg_class_%s(L);' % ident(name))
                R.append('    tolua_endmodule(L);')
        elif s[0] == 'functions':
            if s[1] in fn_blocks:
                R.append('    tolua_reg_functions_%s(L);' % ident(s[1]))
        else:
            blk = const_blocks.get(s[1])
            for r in (blk.rows if blk else []):
                R.append('    tolua_constant(L, %s, %s);' % (cstr(r.name), r.value))
    R += ['    tolua_endmodule(L);',
          '    // Method lookup without tolua++\'s per-level key test (same results).',
          '    engine2d::bind::installFastIndex(L);',
          '    return 1;', '}', '']
    write('bind_registration.cpp', '\n'.join(R))
    write('expected.lua', emit_expected(seq, class_blocks, fn_blocks, const_blocks, gc_classes))
    write('messages.lua', emit_messages())
    if HINTS.loaded:
        write('bind_hints.cpp', emit_hints_cpp())
    # Remove generated files of table files that no longer exist.
    for f in os.listdir(outdir):
        p = os.path.join(outdir, f)
        if f.startswith('bind_') and f.endswith('.cpp') and p not in written:
            os.remove(p)
    return written


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--sequence', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--list', action='store_true', help='print the names of the files it writes')
    ap.add_argument('tables', nargs='*')
    a = ap.parse_args()
    try:
        written = generate(a.sequence, sorted(a.tables), a.out)
    except TableError as e:
        sys.stderr.write('bindgen: %s\n' % e)
        return 1
    if a.list:
        print(';'.join(written))
    return 0


if __name__ == '__main__':
    sys.exit(main())
