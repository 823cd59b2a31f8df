#!/usr/bin/env python3
"""Lists functions that let go of a held value and then touch their own object.

Letting go of a value (a release, a retaining slot set or emptied, a
container's removal, a child removed or cleaned up) may free the value, and
whatever only the value kept alive: a script's user object or dictionary entry
on the value may hold the last reference to the very object whose member
function runs. Anything that function does to its own object afterwards
(members, virtual calls, `this`) is then a use after free, unless the function
holds its object (a CCObjectHold on `this`) or lets go last.

The script is a lexical scan, not a compiler: it over-approximates, and every
site it prints is for a person to read. Per function it reports

  HELD   a CCObjectHold on this (or a retain() whose release() is the last
         touch) is taken before the first let-go
  TOUCH  something of the object is touched after a let-go (or in a loop
         around it): the lines of the let-go and of the first touch
  LAST   lets go, and touches nothing of its own afterwards
  READ   a TOUCH site listed in letgo_reviewed.txt (beside this script) with
         the reason it needs no hold

Sites neither held nor listed are printed as TOUCH, and the exit status is 1:
each needs a hold (or a reorder) or a line in the list. Listed names the scan
no longer reports as TOUCH are printed as STALE.

Let-go calls made through the object's own member functions count too: a
member that lets go (directly or through another member) makes each
unqualified or this-> call of its name a let-go. Free functions (the
hand-written binding helpers) are judged for their first object parameter.
Destructors are left out: their object is going anyway.

Usage: tools/audit/letgo_then_touch.py [--all] [ROOT]
  --all   print LAST, HELD and READ sites too (default: TOUCH and STALE only,
          then a count)
"""

import os
import re
import sys

FOLDERS = ["engine2d", "extensions", "game", "scripting/lua/engine2d_support"]

KEYWORDS = {
    "if", "for", "while", "switch", "return", "catch", "sizeof", "do", "else",
    "new", "delete", "case", "static_cast", "dynamic_cast", "reinterpret_cast",
    "const_cast", "defined", "decltype", "alignof", "typeid", "throw",
}

# Direct let-go forms. The object they act on is whatever precedes them.
LETGO = re.compile(
    r"(?:->|\.)\s*release\s*\(\s*\)"
    r"|\bCC_SAFE_RELEASE(?:_NULL)?\s*\("
    r"|\bccSetHeld\s*\(|\bccSetRetained\s*\(|\bccReleaseHeld\s*\(|\bccDropHolds\s*\("
    r"|(?:->|\.)\s*(?:removeObject\w*|removeAllObjects|removeLastObject|replaceObjectAtIndex"
    r"|setObject|fastRemoveObject\w*|reset)\s*\("
    r"|\bccArray(?:Remove|FastRemove)\w*\s*\("
    r"|\b(?:removeChild\w*|removeFromParent\w*|removeAllChildren\w*|cleanup)\s*\("
    r"|\b(?:stopAllActions|stopAction\w*|removeAllActions\w*|removeAction\w*)\s*\("
    r"|\bunschedule\w*\s*\("
)

FREE_PREFIXES = ("cc", "CC", "kaz", "gl", "lua", "tolua", "str", "mem", "std", "ev", "curl",
                 "bind", "sizeof", "assert", "abs", "min", "max", "printf", "snprintf")


def strip(text):
    """Blanks comments, strings and character literals, keeping offsets and lines."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + c)
            i = j
        elif c == "#" and (i == 0 or text[i - 1] == "\n"):
            # Preprocessor lines (macro bodies included) are no function text.
            j = i
            while True:
                k = text.find("\n", j)
                if k < 0:
                    k = n
                    break
                if text[k - 1] != "\\":
                    break
                j = k + 1
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
        else:
            out.append(c)
            i += 1
    return "".join(out)


def match_close(text, i, open_c, close_c):
    """Index of the bracket closing the one at i (or len(text))."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == open_c:
            depth += 1
        elif text[j] == close_c:
            depth -= 1
            if depth == 0:
                return j
    return len(text)


DEF_HEAD = re.compile(r"(?:\b(\w+)\s*::\s*)?(~?\b\w+)\s*\(")
AFTER_PARAMS = re.compile(r"\s*(?:const\b|override\b|noexcept\b|final\b|\s)*")
CLASS_HEAD = re.compile(r"\b(?:class|struct)\s+(?:CC_DLL\s+)?(\w+)[^;{()]*\{")


class Function:
    def __init__(self, path, cls, name, params, body_start, body_end, text):
        self.path, self.cls, self.name, self.params = path, cls, name, params
        self.start, self.end, self.text = body_start, body_end, text

    def line(self, pos):
        return self.text.count("\n", 0, pos) + 1


def functions_in(path, text):
    """Function definitions at namespace or class scope, with their bodies."""
    classes = []  # (open, close, name)
    for m in CLASS_HEAD.finditer(text):
        o = m.end() - 1
        classes.append((o, match_close(text, o, "{", "}"), m.group(1)))
    found = []
    pos = 0
    while True:
        m = DEF_HEAD.search(text, pos)
        if not m:
            break
        name = m.group(2)
        if name.lstrip("~") in KEYWORDS:
            pos = m.end()
            continue
        p_open = m.end() - 1
        p_close = match_close(text, p_open, "(", ")")
        a = AFTER_PARAMS.match(text, p_close + 1)
        k = a.end()
        is_ctor_init = k < len(text) and text[k] == ":" and not text.startswith("::", k) \
            and (m.group(1) == name or m.group(1) is None)
        if k < len(text) and (text[k] == "{" or is_ctor_init):
            b_open = text.find("{", k) if is_ctor_init else k
            if is_ctor_init:
                # The initialiser list ends at the first brace after balanced parentheses.
                j = k + 1
                while j < len(text) and text[j] != "{":
                    if text[j] == "(":
                        j = match_close(text, j, "(", ")")
                    j += 1
                b_open = j
            b_close = match_close(text, b_open, "{", "}")
            cls = m.group(1)
            if cls is None:
                inside = [c for c in classes if c[0] < m.start() < c[1]]
                if inside:
                    cls = max(inside)[2]
            found.append(Function(path, cls, name, text[p_open + 1:p_close], b_open, b_close, text))
            pos = b_close + 1
        else:
            pos = m.end()
    return found


def first_object_param(params):
    """Name of the first pointer parameter of a free function (its object)."""
    for p in params.split(","):
        m = re.search(r"\*\s*(\w+)\s*(?:=.*)?$", p.strip())
        if m:
            return m.group(1)
    return None


TOUCH_MEMBER = re.compile(r"\bm_\w+|\bthis\b|\b[A-Z]\w*::[a-z]\w*\s*\(")
UNQUALIFIED_CALL = re.compile(r"(?<![\w.>:~])([a-z_]\w*)\s*\(")


def touches_own(fn, text, lo, hi, own):
    """First offset in [lo, hi) where the function touches its own object."""
    if own is not None:
        m = re.compile(r"\b%s\b" % re.escape(own)).search(text, lo, hi)
        return m.start() if m else None
    best = None
    m = TOUCH_MEMBER.search(text, lo, hi)
    if m:
        best = m.start()
    for c in UNQUALIFIED_CALL.finditer(text, lo, hi):
        w = c.group(1)
        if w in KEYWORDS or w.startswith(FREE_PREFIXES):
            continue
        if best is None or c.start() < best:
            best = c.start()
        break
    return best


LOOP_HEAD = re.compile(r"\b(for|while)\s*\(|\bCCARRAY_FOREACH\w*\s*\(|\bCCDICT_FOREACH\s*\(|\bdo\s*\{")


def loop_start_around(text, fn, pos):
    """Start of the innermost loop of the function whose body holds pos."""
    best = None
    for m in LOOP_HEAD.finditer(text, fn.start, pos):
        j = m.end() - 1
        if text[j] == "(":
            j = match_close(text, j, "(", ")") + 1
            while j < len(text) and text[j].isspace():
                j += 1
        if j < len(text) and text[j] == "{":
            close = match_close(text, j, "{", "}")
        else:
            close = text.find(";", j)
        if j <= pos <= close:
            best = m.start()
    return best


def statement_end(text, pos):
    """End of the statement holding pos (its own argument list included)."""
    p = text.find("(", pos)
    if p >= 0:
        return match_close(text, p, "(", ")") + 1
    return pos


def letgo_sites(fn, letting_names):
    text = fn.text
    sites = [(m.start(), m.group(0).strip()) for m in LETGO.finditer(text, fn.start, fn.end)]
    if fn.cls is not None:
        for c in re.finditer(r"(?<![\w.:])(?:this\s*->\s*)?([A-Za-z_]\w*)\s*\(", text[:fn.end]):
            if c.start() < fn.start:
                continue
            w = c.group(1)
            before = text[max(fn.start, c.start() - 2):c.start()]
            if w in letting_names and w != fn.name and not before.endswith(("->", ".")) \
                    or (c.group(0).startswith("this") and w in letting_names):
                sites.append((c.start(), w + "() [lets go]"))
    return sorted(set(sites))


def reviewed_sites():
    """Name -> verdict line of the reviewed list."""
    sites = {}
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "letgo_reviewed.txt")
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            line = line.strip()
            if line and not line.startswith("#"):
                name, rest = line.split(None, 1)
                sites[name] = " ".join(rest.split())
    return sites


def audit(root, show_all):
    reviewed = reviewed_sites()
    seen = set()
    fns = []
    for folder in FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for f in sorted(files):
                if f.endswith((".cpp", ".h")):
                    p = os.path.join(dirpath, f)
                    with open(p, encoding="utf-8", errors="replace") as fh:
                        fns.extend(functions_in(os.path.relpath(p, root), strip(fh.read())))
    # Member names that let go, directly or through a member of that name.
    letting = {fn.name for fn in fns if fn.cls and not fn.name[0].isupper() and LETGO.search(fn.text, fn.start, fn.end)}
    while True:
        more = letting | {fn.name for fn in fns if fn.cls and not fn.name[0].isupper() and letgo_sites(fn, letting)}
        if more == letting:
            break
        letting = more
    counts = {"TOUCH": 0, "HELD": 0, "LAST": 0, "READ": 0}
    for fn in sorted(fns, key=lambda f: (f.path, f.start)):
        if fn.name.startswith("~"):
            continue
        own = None
        if fn.cls is None:
            own = first_object_param(fn.params)
            if own is None:
                continue
        sites = letgo_sites(fn, letting)
        if not sites:
            continue
        text = fn.text
        me = "this" if own is None else re.escape(own)
        hold = re.search(r"\b(?:CCObjectHold\s+\w+|[Hh]old)\s*\(\s*%s\s*\)|(?<![\w.>])(?:%s\s*->\s*)%sretain\s*\(\s*\)"
                         % (me, me, "?" if own is None else ""), text[fn.start:fn.end])
        first = sites[0][0]
        where = "%s:%d %s%s" % (fn.path, fn.line(fn.start), (fn.cls + "::") if fn.cls else "", fn.name)
        if hold and fn.start + hold.start() < first:
            # A hold by retain() ends at its release(): that one is a let-go
            # of the function's own, and nothing of the object may follow it.
            sites = [] if own is not None else [
                (m.start(), "release() of its own hold")
                for m in re.finditer(r"(?<![\w.>])(?:this\s*->\s*)?release\s*\(\s*\)", text[:fn.end])
                if m.start() > fn.start + hold.start()]
        touch = None
        if hold and fn.start + hold.start() < first and not any(
                touches_own(fn, text, statement_end(text, pos), fn.end, own) is not None
                or loop_start_around(text, fn, pos) is not None for pos, _ in sites):
            counts["HELD"] += 1
            if show_all:
                print("HELD  %s" % where)
            continue
        for pos, what in sites:
            lo = statement_end(text, pos)
            loop = loop_start_around(text, fn, pos)
            t = touches_own(fn, text, lo, fn.end, own)
            # CC_SAFE_RELEASE_NULL writes its own argument after the release.
            if "CC_SAFE_RELEASE_NULL" in what or "ccReleaseHeld" in what or "ccSetHeld" in what \
                    or "ccSetRetained" in what:
                arg = text[text.find("(", pos) + 1:lo - 1]
                if re.search(r"\bm_\w+|\bthis\b", arg) and "SAFE_RELEASE_NULL" in what:
                    t = pos if t is None else min(t, pos)
            if loop is not None:
                t2 = touches_own(fn, text, loop, pos, own)
                if t2 is not None:
                    t = t2 if t is None else min(t, t2)
            if t is not None:
                touch = (pos, what, t)
                break
        qualified = (fn.cls + "::" if fn.cls else "") + fn.name
        if touch and qualified in reviewed:
            seen.add(qualified)
            counts["READ"] += 1
            if show_all:
                print("READ  %s  %s" % (where, reviewed[qualified]))
        elif touch:
            counts["TOUCH"] += 1
            pos, what, t = touch
            snippet = " ".join(text[t:t + 40].split())
            print("TOUCH %s  let-go line %d (%s), touch line %d: %s" % (
                where, fn.line(pos), what, fn.line(t), snippet))
        else:
            counts["LAST"] += 1
            if show_all:
                print("LAST  %s" % where)
    stale = sorted(set(reviewed) - seen)
    for name in stale:
        print("STALE %s (listed, but no longer reported as TOUCH)" % name)
    print("# %d TOUCH, %d READ, %d HELD, %d LAST, %d STALE" % (
        counts["TOUCH"], counts["READ"], counts["HELD"], counts["LAST"], len(stale)))
    return 1 if counts["TOUCH"] or stale else 0


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--all"]
    sys.exit(audit(args[0] if args else os.path.join(os.path.dirname(__file__), "..", ".."), "--all" in sys.argv))
