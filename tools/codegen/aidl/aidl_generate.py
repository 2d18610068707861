#!/usr/bin/python3
"""Writes the NDK-shaped C++ of one interface package from its .aidl files.

Usage: aidl_generate.py --out DIR [--frozen FILE] [--api DIR] [--flags vendor|plain]
                        [--import DIR]... [--list] [--check] FILE.aidl...
       aidl_generate.py --frozen FILE --api DIR [--import DIR]... --freeze FILE.aidl...
       aidl_generate.py [--frozen FILE] --api DIR [--import DIR]... --update-api FILE.aidl...

FILE.aidl are the package's definitions (one package; a file may hold
several types). --import names folders of other packages' .aidl files whose
types these use: they are read for their kinds only, and their headers come
from their own library. --frozen names the package's frozen-version file:

    version N
    frozen          (or "notfrozen": a version still being changed)

Without it the interfaces are unversioned (no version or hash codes).

--api names the package's aidl_api folder. A frozen version N is kept there
as aidl_api/<package>/N/: the dump of its definitions and their hash (see
"API dumps" below). The generator refuses a frozen version whose
definitions differ from that dump (a method inserted, a field retyped, an
enumerator renumbered: anything a peer built from it would see) and a dump
that no longer hashes to its recorded hash; the hash the interfaces report
is the dump's. --freeze writes the dump of the version the frozen file names
and marks it frozen there. aidl_api/<package>/current/ holds the dump of a
version not yet frozen, or of an unversioned package: --update-api rewrites
it, and --check fails when the definitions have moved from it.

Output, under DIR: include/aidl/<package path>/<Type>.h for every top-level
type, Bp<Name>.h and Bn<Name>.h beside each interface's I<Name>.h, and
src/<Type>.cpp. --list prints the paths it would write, one a line, and
writes nothing; --check writes nothing and fails when a file differs (or a
definition from its dump).
Files that are already current are left alone, so the build recompiles only
what changed.

The shape (what the runtime in aidl_support/aidl_support.h marshals):
  - interface I<Name>: class I<Name> (descriptor, version and hash when
    frozen, TRANSACTION_<method> = FIRST_CALL_TRANSACTION + index, pure
    methods in declaration order), I<Name>Default (every method answers
    STATUS_UNKNOWN_TRANSACTION), Bp<Name> (proxy), Bn<Name> (stub; its binder
    marked VINTF-stable for @VintfStability, else vendor-stable);
  - parcelable: a class with the fields public and default-initialised,
    framed by a size word; union: a tagged class (Tag, get, set, make);
  - enum: an enum class of its @Backing type (byte when none is given);
  - text forms (aidl_support/text.h): toString() of every parcelable and
    union whose fields all have one (no interfaces, bundles, descriptors),
    toString(value) of every enumeration.
Arguments are 'in': primitives and enumerations by value, the rest by const
reference; a result is the last parameter, a pointer. 'out' arguments are
pointers in their place: the proxy sends the caller's length of an out array
and nothing for an out record, the stub sizes the array to that length (at
most 1000000) and replies with the result, then every out value. inout
arguments are refused. int[N] is a fixed-size array (std::array). --flags
plain: proxies pass no private vendor flag (the default passes it). Errors
name the file and line.
"""

import argparse
import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from generated_file import write_or_check  # noqa: E402


class AidlError(Exception):
    pass


def fail(where, message):
    raise AidlError(f'{where[0]}:{where[1]}: {message}')


# ---- lexer ----

TOKEN = re.compile(r'''
    (?P<space>[ \t\r]+)
  | (?P<newline>\n)
  | (?P<doc>/\*\*(?!/).*?\*/)
  | (?P<block>/\*.*?\*/)
  | (?P<line>//[^\n]*)
  | (?P<string>"(?:[^"\\\n]|\\.)*")
  | (?P<number>-?(?:0[xX][0-9a-fA-F]+|\d+\.\d*(?:[eE][-+]?\d+)?[fF]?|\d+[eE][-+]?\d+[fF]?|\d+[fF]|\d+)[lL]?)
  | (?P<name>[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*)
  | (?P<punct>[{}()\[\];,=<>@])
''', re.VERBOSE | re.DOTALL)


class Token:
    def __init__(self, kind, text, where, doc):
        self.kind, self.text, self.where, self.doc = kind, text, where, doc


def tokenize(path, text):
    tokens, pos, line, doc = [], 0, 1, None
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            fail((path, line), f'unexpected character {text[pos]!r}')
        kind, value = m.lastgroup, m.group()
        if kind == 'doc':
            doc = value
        elif kind not in ('space', 'newline', 'block', 'line'):
            tokens.append(Token(kind, value, (path, line), doc))
            doc = None
        line += value.count('\n')
        pos = m.end()
    tokens.append(Token('end', '', (path, line), None))
    return tokens


def doc_lines(doc):
    if not doc:
        return []
    body = doc[3:-2]
    lines = [re.sub(r'^\s*\*? ?', '', l).rstrip() for l in body.split('\n')]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return lines


# ---- model ----

class TypeRef:
    def __init__(self, name, array, annotations, where):
        self.name, self.array, self.annotations, self.where = name, array, annotations, where
        self.decl = None  # resolved user type, or None for a built-in
        self.fixed = None  # the length of a fixed-size array
        self.direction = 'in'

    @property
    def nullable(self):
        return 'nullable' in self.annotations


class Decl:
    def __init__(self, kind, name, where, annotations, doc):
        self.kind, self.name, self.where = kind, name, where
        self.annotations, self.doc = annotations, doc
        self.parent = None
        self.package = None
        self.nested = []
        self.fields = []      # parcelable / union: (TypeRef, name, default, doc, where)
        self.constants = []   # (TypeRef, name, value, where)
        self.methods = []     # interface: Method
        self.enumerators = []  # enum: (name, value, doc)
        self.backing = 'byte'
        self.oneway = False
        self.imported = False

    def path(self):
        names = []
        d = self
        while d:
            names.insert(0, d.name)
            d = d.parent
        return names

    def top(self):
        d = self
        while d.parent:
            d = d.parent
        return d

    def descriptor(self):
        return '.'.join([self.package] + self.path())


class Method:
    def __init__(self, name, result, params, oneway, doc, where):
        self.name, self.result, self.params = name, result, params
        self.oneway, self.doc, self.where = oneway, doc, where


# ---- parser ----

class Parser:
    def __init__(self, path, text):
        self.tokens = tokenize(path, text)
        self.i = 0

    def peek(self, offset=0):
        return self.tokens[self.i + offset]

    def next(self):
        t = self.tokens[self.i]
        self.i += 1
        return t

    def expect(self, text):
        t = self.next()
        if t.text != text:
            fail(t.where, f'expected {text!r}, found {t.text or "end of file"!r}')
        return t

    def name(self, what):
        t = self.next()
        if t.kind != 'name':
            fail(t.where, f'expected {what}, found {t.text or "end of file"!r}')
        return t

    def annotations(self):
        found = {}
        while self.peek().text == '@':
            self.next()
            t = self.name('an annotation')
            args = {}
            if self.peek().text == '(':
                self.next()
                while self.peek().text != ')':
                    key = self.name('an annotation argument')
                    self.expect('=')
                    value = self.next()
                    if value.kind not in ('string', 'number', 'name'):
                        fail(value.where, 'expected an annotation value')
                    args[key.text] = value.text.strip('"')
                    if self.peek().text == ',':
                        self.next()
                self.expect(')')
            found[t.text] = args
        return found

    def file(self):
        t = self.next()
        if t.text != 'package':
            fail(t.where, 'a file starts with its package')
        package = self.name('a package name').text
        self.expect(';')
        imports = []
        while self.peek().text == 'import':
            self.next()
            imports.append((self.name('an imported name').text, self.peek().where))
            self.expect(';')
        decls = []
        while self.peek().kind != 'end':
            decls.append(self.decl())
        return package, imports, decls

    def decl(self):
        doc = self.peek().doc
        annotations = self.annotations()
        oneway = False
        if self.peek().text == 'oneway':
            self.next()
            oneway = True
        t = self.name('a declaration')
        if t.text not in ('parcelable', 'interface', 'enum', 'union'):
            fail(t.where, f'expected parcelable, interface, enum or union, found {t.text!r}')
        if oneway and t.text != 'interface':
            fail(t.where, 'only an interface can be oneway')
        name = self.name(f'the {t.text}\'s name')
        if '.' in name.text:
            fail(name.where, f'a {t.text} name has no dots: {name.text!r}')
        d = Decl(t.text, name.text, name.where, annotations, doc)
        d.oneway = oneway
        if 'Backing' in annotations:
            d.backing = annotations['Backing'].get('type', '')
            if d.backing not in ('byte', 'int', 'long'):
                fail(name.where, f'an enum is backed by byte, int or long, not {d.backing!r}')
        if t.text == 'parcelable' and self.peek().text == ';':
            fail(self.peek().where, f'parcelable {name.text} has no fields: '
                 'a structured parcelable is declared with its body')
        self.expect('{')
        if t.text == 'enum':
            self.enum_body(d)
        else:
            while self.peek().text != '}':
                self.member(d)
        self.expect('}')
        if self.peek().text == ';':
            self.next()
        return d

    def enum_body(self, d):
        value = 0
        while self.peek().text != '}':
            doc = self.peek().doc
            t = self.name('an enumerator')
            if self.peek().text == '=':
                self.next()
                v = self.next()
                value = self.number(v, 'an enumerator value')
            if any(e[0] == t.text for e in d.enumerators):
                fail(t.where, f'enumerator {t.text} is declared twice')
            d.enumerators.append((t.text, value, doc))
            value += 1
            if self.peek().text == ',':
                self.next()
            elif self.peek().text != '}':
                fail(self.peek().where, "expected ',' or '}' after an enumerator")

    def number(self, t, what):
        if t.kind != 'number' or re.search(r'[.eEfF]', t.text.replace('0x', '').replace('0X', '')):
            fail(t.where, f'expected an integer for {what}, found {t.text!r}')
        return int(t.text.rstrip('lL'), 0)

    def type_ref(self, annotations):
        more = self.annotations()
        annotations = dict(annotations, **more)
        t = self.name('a type')
        if self.peek().text == '<':
            fail(self.peek().where, 'generic types are not supported; use an array')
        array = False
        fixed = None
        if self.peek().text == '[':
            self.next()
            if self.peek().kind == 'number':
                fixed = self.number(self.next(), 'an array size')
                if t.text != 'int':
                    fail(t.where, 'fixed-size arrays are of int only')
            self.expect(']')
            array = True
        ref = TypeRef(t.text, array, annotations, t.where)
        ref.fixed = fixed
        return ref

    def value(self):
        t = self.next()
        if t.kind in ('number', 'string') or (t.kind == 'name'):
            return t.text
        if t.text == '{':
            values = []
            while self.peek().text != '}':
                values.append(self.value())
                if self.peek().text == ',':
                    self.next()
            self.expect('}')
            return values
        fail(t.where, f'expected a value, found {t.text!r}')

    def member(self, d):
        doc = self.peek().doc
        where = self.peek().where
        if self.peek().text == 'const':
            self.next()
            ty = self.type_ref({})
            name = self.name('the constant\'s name')
            self.expect('=')
            d.constants.append((ty, name.text, self.value(), name.where))
            self.expect(';')
            return
        # A nested type?
        j = 0
        while self.peek(j).text == '@':
            j += 2
            if self.peek(j).text == '(':
                while self.peek(j).text != ')':
                    j += 1
                j += 1
        if self.peek(j).text == 'oneway' and self.peek(j + 1).text == 'interface':
            j += 1
        if self.peek(j).text in ('parcelable', 'enum', 'union', 'interface') and \
                self.peek(j + 1).kind == 'name':
            nested = self.decl()
            nested.parent = d
            d.nested.append(nested)
            return
        annotations = self.annotations()
        oneway = False
        if d.kind == 'interface' and self.peek().text == 'oneway':
            self.next()
            oneway = True
        ty = self.type_ref(annotations)
        name = self.name('a name')
        if d.kind == 'interface':
            self.expect('(')
            params = []
            while self.peek().text != ')':
                pann = self.annotations()
                direction = 'in'
                if self.peek().text in ('in', 'out', 'inout'):
                    dt = self.next()
                    direction = dt.text
                    if direction == 'inout':
                        fail(dt.where, f'inout arguments are not supported '
                             f'(method {name.text})')
                pty = self.type_ref(pann)
                pty.direction = direction
                if direction == 'out' and (oneway or d.oneway):
                    fail(dt.where, f'oneway method {name.text} cannot have out arguments')
                pname = self.name('an argument name')
                params.append((pty, pname.text))
                if self.peek().text == ',':
                    self.next()
                elif self.peek().text != ')':
                    fail(self.peek().where, "expected ',' or ')' in an argument list")
            self.expect(')')
            if self.peek().text == '=':
                t = self.next()
                code = self.number(self.next(), 'a transaction code')
                if code != len(d.methods) + 1:
                    fail(t.where, f'method {name.text} is transaction {len(d.methods) + 1} '
                         f'by its place, not {code}')
            self.expect(';')
            oneway = oneway or d.oneway
            if oneway and not (ty.name == 'void' and not ty.array):
                fail(ty.where, f'oneway method {name.text} cannot return a value')
            if any(m.name == name.text for m in d.methods):
                fail(name.where, f'method {name.text} is declared twice (overloads are not '
                     'supported)')
            d.methods.append(Method(name.text, ty, params, oneway, doc, where))
        else:
            default = None
            if self.peek().text == '=':
                self.next()
                default = self.value()
            self.expect(';')
            if any(f[1] == name.text for f in d.fields):
                fail(name.where, f'field {name.text} is declared twice')
            d.fields.append((ty, name.text, default, doc, name.where))


# ---- types ----

PRIMITIVES = {
    'boolean': 'bool', 'byte': 'int8_t', 'char': 'char16_t', 'int': 'int32_t',
    'long': 'int64_t', 'float': 'float', 'double': 'double',
}
BACKING = {'byte': 'int8_t', 'int': 'int32_t', 'long': 'int64_t'}
# Built-in non-primitive types: C++ type, header, whether it compares.
BUILTINS = {
    'String': ('std::string', None, True),
    'ParcelFileDescriptor': ('ndk::ScopedFileDescriptor', '<android/binder_auto_utils.h>', True),
    'IBinder': ('ndk::SpAIBinder', '<android/binder_auto_utils.h>', True),
    'android.os.PersistableBundle': ('::aidl::android::os::PersistableBundle',
                                     '<android/persistable_bundle_aidl.h>', True),
    'android.hardware.HardwareBuffer': ('::aidl::android::hardware::HardwareBuffer',
                                        '<android/hardware_buffer_aidl.h>', False),
}
ALIASES = {'PersistableBundle': 'android.os.PersistableBundle',
           'HardwareBuffer': 'android.hardware.HardwareBuffer'}


class Package:
    def __init__(self):
        self.name = None
        self.decls = []          # top-level declarations of this package
        self.imported = []       # top-level declarations of imported packages
        self.by_name = {}        # qualified name -> Decl
        self.imports = {}        # file -> [(name, where)]
        self.frozen = None       # (version, {interface or '*': hash})
        self.is_frozen = False   # the version is kept in aidl_api/<package>/<version>/
        self.flags = None        # 'vendor' or 'plain' when given, else the vendor flags


def register(pkg, decl, package):
    decl.package = package
    qualified = '.'.join([package] + decl.path())
    if qualified in pkg.by_name:
        fail(decl.where, f'{qualified} is declared twice')
    pkg.by_name[qualified] = decl
    for n in decl.nested:
        register(pkg, n, package)


def resolve(pkg, scope, ref, imports):
    """Finds a user type for 'ref' seen inside 'scope' (a Decl)."""
    name = ALIASES.get(ref.name, ref.name)
    if name in PRIMITIVES or name in BUILTINS or name == 'void':
        ref.name = name
        return
    # Nested lookups from the innermost scope outwards, then the package,
    # then the imports, then a fully qualified name.
    candidates = []
    d = scope
    while d:
        candidates.append('.'.join([d.package] + d.path() + [name]))
        d = d.parent
    candidates.append(f'{scope.package}.{name}')
    first = name.split('.')[0]
    for imported, _ in imports:
        if imported.split('.')[-1] == first:
            candidates.append('.'.join(imported.split('.')[:-1] + [name]))
    candidates.append(name)
    for c in candidates:
        if c in pkg.by_name:
            ref.decl = pkg.by_name[c]
            return
    fail(ref.where, f'unknown type {ref.name!r}')


def check_type(ref, allow_void=False):
    name = ref.name
    if name == 'void':
        if not allow_void or ref.array:
            fail(ref.where, 'void is only a method result')
        return
    if ref.nullable:
        if name in PRIMITIVES or (ref.decl and ref.decl.kind == 'enum'):
            if not ref.array:
                fail(ref.where, f'{name} cannot be @nullable')
    if ref.array and ref.decl and ref.decl.kind == 'interface' and ref.nullable:
        fail(ref.where, 'an array of interfaces cannot be @nullable')


class Emitter:
    """C++ spellings, relative to the package being written."""

    def __init__(self, pkg):
        self.pkg = pkg

    def ns(self, package):
        return 'aidl::' + package.replace('.', '::')

    def decl_name(self, decl, context=None):
        name = '::'.join(decl.path())
        if decl.package != self.pkg.name:
            return f'::{self.ns(decl.package)}::{name}'
        return name

    def base(self, ref):
        if ref.name in PRIMITIVES:
            return PRIMITIVES[ref.name]
        if ref.name in BUILTINS:
            return BUILTINS[ref.name][0]
        d = ref.decl
        if d.kind == 'interface':
            return f'std::shared_ptr<{self.decl_name(d)}>'
        return self.decl_name(d)

    def cpp(self, ref):
        if ref.fixed is not None:
            return f'std::array<{self.base(ref)}, {ref.fixed}>'
        if ref.array:
            if ref.name == 'byte':
                elem = 'uint8_t'
            else:
                elem = self.base(ref)
                if ref.nullable and self.elem_nullable(ref):
                    elem = f'std::optional<{elem}>'
            t = f'std::vector<{elem}>'
            return f'std::optional<{t}>' if ref.nullable else t
        t = self.base(ref)
        if ref.nullable and self.optional_holder(ref):
            return f'std::optional<{t}>'
        return t

    def elem_nullable(self, ref):
        return ref.name == 'String' or (ref.decl is not None and
                                        ref.decl.kind in ('parcelable', 'union'))

    def optional_holder(self, ref):
        return ref.name in ('String', 'android.hardware.HardwareBuffer') or (
            ref.decl is not None and
                                        ref.decl.kind in ('parcelable', 'union'))

    def by_value(self, ref):
        return not ref.array and (ref.name in PRIMITIVES or
                                  (ref.decl is not None and ref.decl.kind == 'enum'))

    def param(self, ref, name):
        if ref.direction == 'out':
            return f'{self.cpp(ref)}* out_{name}'
        if self.by_value(ref):
            return f'{self.cpp(ref)} in_{name}'
        return f'const {self.cpp(ref)}& in_{name}'

    def signature(self, m):
        params = [self.param(t, n) for t, n in m.params]
        if m.result.name != 'void' or m.result.array:
            params.append(f'{self.cpp(m.result)}* _aidl_return')
        return f'ndk::ScopedAStatus {m.name}({", ".join(params)})'

    def default_value(self, ref, default, where):
        if ref.array or ref.nullable:
            if default is not None:
                fail(where, 'an array or @nullable field takes no default here')
            return None
        if ref.decl and ref.decl.kind == 'enum':
            t = self.decl_name(ref.decl)
            if default is not None:
                e = default.split('.')[-1]
                if not any(x[0] == e for x in ref.decl.enumerators):
                    fail(where, f'{default!r} is not an enumerator of {ref.decl.name}')
                return f'{t}::{e}'
            for e, v, _ in ref.decl.enumerators:
                if v == 0:
                    return f'{t}::{e}'
            return f'{t}(0)'
        if ref.name in PRIMITIVES:
            if default is None:
                return {'bool': 'false', 'float': '0.0f', 'double': '0.0'}.get(
                    PRIMITIVES[ref.name], '0')
            if ref.name == 'boolean':
                if default not in ('true', 'false'):
                    fail(where, f'a boolean default is true or false, not {default!r}')
                return default
            if ref.name == 'float':
                v = default.rstrip('fF')
                return (v if '.' in v or 'e' in v.lower() else v + '.0') + 'f'
            if ref.name == 'double':
                v = default.rstrip('fF')
                return v if '.' in v or 'e' in v.lower() else v + '.0'
            return default.rstrip('lL')
        if default is not None:
            if ref.name == 'String' and isinstance(default, str) and default.startswith('"'):
                return default
            fail(where, f'default {default!r} does not fit {ref.name}')
        return None

    def compares(self, ref, seen=()):
        if ref.name in BUILTINS:
            return BUILTINS[ref.name][2]
        d = ref.decl
        if d is None or d.kind in ('enum', 'interface'):
            return True
        return self.decl_compares(d, seen)

    def decl_compares(self, d, seen=()):
        if d in seen:
            return True
        return all(self.compares(f[0], seen + (d,)) for f in d.fields)

    def printable(self, ref, seen=()):
        if ref.name in PRIMITIVES:
            return ref.name != 'char'
        if ref.name in BUILTINS:
            return ref.name == 'String'
        d = ref.decl
        if d.kind == 'enum':
            return True
        if d.kind == 'interface':
            return False
        return self.decl_printable(d, seen)

    def decl_printable(self, d, seen=()):
        if d in seen:
            return True
        return all(self.printable(f[0], seen + (d,)) for f in d.fields)


def collect_refs(decl):
    refs = []
    for f in decl.fields:
        refs.append(f[0])
    for c in decl.constants:
        refs.append(c[0])
    for m in decl.methods:
        refs.append(m.result)
        refs.extend(t for t, _ in m.params)
    for n in decl.nested:
        refs.extend(collect_refs(n))
    return refs


def header_path(decl):
    return f'aidl/{decl.package.replace(".", "/")}/{decl.name}.h'


# ---- C++ writers ----

def comment(lines, indent=''):
    return ''.join(f'{indent}// {l}'.rstrip() + '\n' for l in lines)


def constant_line(em, ref, name, value, where):
    if ref.array:
        fail(where, 'array constants are not supported')
    if ref.name == 'String':
        if not (isinstance(value, str) and value.startswith('"')):
            fail(where, f'constant {name} needs a string')
        return f'static constexpr const char* {name} = {value};'
    if ref.name not in PRIMITIVES and not (ref.decl and ref.decl.kind == 'enum'):
        fail(where, f'constant {name}: only numbers, booleans and strings are constants')
    return f'static constexpr {em.cpp(ref)} {name} = {em.default_value(ref, value, where)};'


def write_enum(em, d, indent):
    out = comment(doc_lines(d.doc), indent)
    out += f'{indent}enum class {d.name} : {BACKING[d.backing]} {{\n'
    for name, value, doc in d.enumerators:
        out += comment(doc_lines(doc), indent + '  ')
        out += f'{indent}  {name} = {value},\n'
    out += f'{indent}}};\n'
    return out


def write_enum_text(em, d):
    q = em.decl_name(d)
    out = f'inline std::string toString({q} value) {{\n  switch (value) {{\n'
    seen = set()
    for name, value, _ in d.enumerators:
        if value in seen:
            continue
        seen.add(value)
        out += f'    case {q}::{name}:\n      return "{name}";\n'
    out += '  }\n  return aidl_support::text::Number(value);\n}\n'
    return out


def write_nested(em, d, indent):
    out = ''
    for n in d.nested:
        if n.kind == 'enum':
            out += write_enum(em, n, indent)
        elif n.kind == 'parcelable':
            out += write_parcelable_class(em, n, indent)
        elif n.kind == 'union':
            out += write_union_class(em, n, indent)
        else:
            fail(n.where, 'nested interfaces are not supported')
        out += '\n'
    return out


def write_parcelable_class(em, d, indent):
    out = comment(doc_lines(d.doc), indent)
    out += f'{indent}class {d.name} {{\n{indent} public:\n'
    inner = indent + '  '
    out += write_nested(em, d, inner)
    for ref, name, default, doc, where in d.fields:
        out += comment(doc_lines(doc), inner)
        value = em.default_value(ref, default, where)
        out += f'{inner}{em.cpp(ref)} {name}' + (f' = {value};\n' if value else ';\n')
    for ref, name, value, where in d.constants:
        out += f'{inner}{constant_line(em, ref, name, value, where)}\n'
    if d.fields or d.constants:
        out += '\n'
    out += f'{inner}static const char* descriptor;\n\n'
    out += f'{inner}binder_status_t readFromParcel(const AParcel* parcel);\n'
    out += f'{inner}binder_status_t writeToParcel(AParcel* parcel) const;\n'
    if em.decl_printable(d):
        out += f'{inner}std::string toString() const;\n'
    if em.decl_compares(d):
        out += f'{inner}bool operator==(const {d.name}&) const = default;\n'
    out += f'{indent}}};\n'
    return out


def write_union_class(em, d, indent):
    if not d.fields:
        fail(d.where, f'union {d.name} has no members')
    for ref, name, default, doc, where in d.fields:
        if default is not None:
            fail(where, 'a union member takes no default')
    out = ''
    inner = indent + '  '
    hoisted = [n for n in d.nested if n.kind in ('parcelable', 'union')]
    if hoisted:
        # A variant member needs its types complete, which types nested in
        # the class being defined are not yet: they are declared beside it.
        if d.parent is not None:
            fail(d.where, f'union {d.name} is nested and has nested parcelables: '
                 'declare it at the top of its package')
        members = write_nested(em, d, inner).replace(f'{d.name}::', f'{d.name}Members::')
        out += f'struct {d.name}Members {{\n{members}}};\n\n'
    out += comment(doc_lines(d.doc), indent)
    out += f'{indent}class {d.name} {{\n{indent} public:\n'
    if hoisted:
        out += ''.join(f'{inner}using {n.name} = {d.name}Members::{n.name};\n'
                       for n in d.nested) + '\n'
    else:
        out += write_nested(em, d, inner)
    out += f'{inner}enum class Tag : int32_t {{\n'
    for i, f in enumerate(d.fields):
        out += f'{inner}  {f[1]} = {i},\n'
    out += f'{inner}}};\n\n'
    for ref, name, value, where in d.constants:
        out += f'{inner}{constant_line(em, ref, name, value, where)}\n'
    out += f'{inner}static const char* descriptor;\n\n'
    out += f'''{inner}// Holds member 0 with its default value.
{inner}{d.name}();
{inner}template <Tag tag, typename... Args>
{inner}static {d.name} make(Args&&... args) {{
{inner}  {d.name} u;
{inner}  u.set<tag>(std::forward<Args>(args)...);
{inner}  return u;
{inner}}}

{inner}Tag getTag() const {{ return static_cast<Tag>(value_.index()); }}
{inner}template <Tag tag>
{inner}const auto& get() const {{
{inner}  return std::get<static_cast<size_t>(tag)>(value_);
{inner}}}
{inner}template <Tag tag>
{inner}auto& get() {{
{inner}  return std::get<static_cast<size_t>(tag)>(value_);
{inner}}}
{inner}template <Tag tag, typename... Args>
{inner}void set(Args&&... args) {{
{inner}  value_.template emplace<static_cast<size_t>(tag)>(std::forward<Args>(args)...);
{inner}}}

{inner}binder_status_t readFromParcel(const AParcel* parcel);
{inner}binder_status_t writeToParcel(AParcel* parcel) const;
'''
    if em.decl_printable(d):
        out += f'{inner}std::string toString() const;\n'
    if em.decl_compares(d):
        out += f'{inner}bool operator==(const {d.name}&) const = default;\n'
    members = ', '.join(em.cpp(f[0]) for f in d.fields)
    out += f'\n{indent} private:\n{inner}std::variant<{members}> value_;\n{indent}}};\n'
    return out


def write_interface_classes(em, d):
    name = d.name[1:] if d.name.startswith('I') and len(d.name) > 1 else d.name
    versioned = em.pkg.frozen is not None
    out = comment(doc_lines(d.doc))
    out += f'class {d.name} : public ndk::ICInterface {{\n public:\n'
    out += write_nested(em, d, '  ')
    out += '  static const char* descriptor;\n'
    if versioned:
        out += f'  static inline const int32_t version = {em.pkg.frozen[0]};\n'
        out += f'  static inline const std::string hash = "{interface_hash(em.pkg, d)}";\n'
    for ref, cname, value, where in d.constants:
        out += f'  {constant_line(em, ref, cname, value, where)}\n'
    if d.methods:
        out += '\n'
    for i, m in enumerate(d.methods):
        out += (f'  static constexpr transaction_code_t TRANSACTION_{m.name} = '
                f'FIRST_CALL_TRANSACTION + {i};\n')
    out += f'''
  {d.name}();
  ~{d.name}() override;

  static std::shared_ptr<{d.name}> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<{d.name}>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<{d.name}>* instance);

'''
    for m in d.methods:
        out += comment(doc_lines(m.doc), '  ')
        out += f'  virtual {em.signature(m)} = 0;\n'
    if versioned:
        out += '  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;\n'
        out += '  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;\n'
    out += '};\n\n'

    out += '// Answers every method with STATUS_UNKNOWN_TRANSACTION.\n'
    out += f'class {d.name}Default : public {d.name} {{\n public:\n'
    for m in d.methods:
        out += f'  {em.signature(m)} override;\n'
    if versioned:
        out += '  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;\n'
        out += '  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;\n'
    out += '  ndk::SpAIBinder asBinder() override;\n  bool isRemote() override;\n};\n\n'

    out += f'class Bp{name} : public ndk::BpCInterface<{d.name}> {{\n public:\n'
    out += f'  explicit Bp{name}(const ndk::SpAIBinder& binder);\n'
    out += f'  ~Bp{name}() override;\n\n'
    for m in d.methods:
        out += f'  {em.signature(m)} override;\n'
    if versioned:
        out += '''  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
'''
    out += '};\n\n'

    out += f'class Bn{name} : public ndk::BnCInterface<{d.name}> {{\n public:\n'
    out += f'  Bn{name}();\n  ~Bn{name}() override;\n'
    if versioned:
        out += '  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;\n'
        out += '  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;\n'
    out += '\n protected:\n  ndk::SpAIBinder createBinder() override;\n};\n'
    return out


def interface_hash(pkg, d):
    version, hashes = pkg.frozen
    h = hashes.get(d.name, hashes.get('*'))
    if h is None:
        fail(d.where, f'the frozen file gives no hash for {d.name}')
    return h


def uses(em, d):
    """(headers to include first, interfaces referenced, std headers)."""
    includes, interfaces, std = set(), set(), {'<cstdint>'}
    for ref in collect_refs(d):
        if ref.fixed is not None:
            std.add('<array>')
        elif ref.array:
            std.add('<vector>')
        if ref.nullable and (ref.array or em.optional_holder(ref)):
            std.add('<optional>')
        if ref.name == 'String':
            std.add('<string>')
        if ref.name in BUILTINS and BUILTINS[ref.name][1]:
            includes.add(BUILTINS[ref.name][1])
        if ref.decl is None:
            continue
        top = ref.decl.top()
        if top is d:
            continue
        if ref.decl.kind == 'interface' and ref.decl is top:
            interfaces.add(top)
            std.add('<memory>')
        else:
            includes.add(f'"{header_path(top)}"')
    return includes, interfaces, std


def write_header(em, d):
    includes, interfaces, std = uses(em, d)
    out = '#pragma once\n\n' + generated_notice(d)
    if d.kind != 'enum':
        includes |= {'<android/binder_parcel.h>', '<android/binder_parcel_utils.h>'}
    if d.kind == 'interface':
        includes |= {'<android/binder_ibinder.h>', '<android/binder_interface_utils.h>'}
        std |= {'<atomic>', '<memory>', '<mutex>', '<string>'}
    if d.kind == 'union' or any(n.kind == 'union' for n in all_nested(d)):
        std |= {'<cstddef>', '<utility>', '<variant>'}
    includes.add('<aidl_support/text.h>')
    std.add('<string>')
    platform = sorted(i for i in includes if i.startswith('<'))
    own = sorted(i for i in includes if i.startswith('"'))
    if platform:
        out += ''.join(f'#include {i}\n' for i in platform) + '\n'
    out += ''.join(f'#include {s}\n' for s in sorted(std))
    if own:
        out += '\n' + ''.join(f'#include {i}\n' for i in own)
    out += f'\nnamespace {em.ns(d.package)} {{\n\n'
    local = sorted((i for i in interfaces if i.package == d.package), key=lambda x: x.name)
    if local:
        out += ''.join(f'class {i.name};\n' for i in local) + '\n'
    if d.kind == 'enum':
        out += write_enum(em, d, '')
    elif d.kind == 'parcelable':
        out += write_parcelable_class(em, d, '')
    elif d.kind == 'union':
        out += write_union_class(em, d, '')
    else:
        out += write_interface_classes(em, d)
    enums = ([d] if d.kind == 'enum' else []) + [n for n in all_nested(d) if n.kind == 'enum']
    if enums:
        out += '\n' + '\n'.join(write_enum_text(em, e) for e in enums)
    out += f'\n}}  // namespace {em.ns(d.package)}\n'
    # Interfaces go last: they need only the declarations above, and two
    # interfaces may name each other.
    others = sorted(interfaces, key=lambda x: (x.package, x.name))
    foreign = [i for i in others if i.package != d.package]
    if others:
        out += '\n' + ''.join(f'#include "{header_path(i)}"\n' for i in others)
    if foreign:
        fail(d.where, f'{d.name} names interface {foreign[0].name} of another package; '
             'only its own package\'s interfaces are supported')
    return out


def all_nested(d):
    for n in d.nested:
        yield n
        yield from all_nested(n)


def write_parcelable_source(em, d):
    q = em.decl_name(d)
    names = ', '.join(f[1] for f in d.fields)
    ptrs = ', '.join('&' + f[1] for f in d.fields)
    out = f'const char* {q}::descriptor = "{d.descriptor()}";\n\n'
    out += f'binder_status_t {q}::readFromParcel(const AParcel* parcel) {{\n'
    out += f'  return aidl_support::ReadParcelable(parcel{", " + ptrs if ptrs else ""});\n}}\n\n'
    out += f'binder_status_t {q}::writeToParcel(AParcel* parcel) const {{\n'
    out += f'  return aidl_support::WriteParcelable(parcel{", " + names if names else ""});\n}}\n'
    if em.decl_printable(d):
        fields = ''.join(f', "{f[1]}", {f[1]}' for f in d.fields)
        out += f'\nstd::string {q}::toString() const {{\n'
        out += f'  return aidl_support::text::Record("{d.name}"{fields});\n}}\n'
    return out


def write_union_source(em, d):
    q = em.decl_name(d)
    out = f'const char* {q}::descriptor = "{d.descriptor()}";\n\n'
    out += f'{q}::{d.name}() : value_(std::in_place_index<0>) {{}}\n\n'
    out += f'binder_status_t {q}::readFromParcel(const AParcel* parcel) {{\n'
    out += '''  int32_t tag = 0;
  binder_status_t status = AParcel_readInt32(parcel, &tag);
  if (status != STATUS_OK) return status;
  // The union changes only when its new member was read in full.
  switch (static_cast<Tag>(tag)) {
'''
    for ref, name, _, _, _ in d.fields:
        out += f'''    case Tag::{name}: {{
      {em.cpp(ref)} value{{}};
      status = ndk::AParcel_readData(parcel, &value);
      if (status == STATUS_OK) set<Tag::{name}>(std::move(value));
      return status;
    }}
'''
    out += '    default:\n      return STATUS_BAD_VALUE;\n  }\n}\n\n'
    out += f'binder_status_t {q}::writeToParcel(AParcel* parcel) const {{\n'
    out += '''  binder_status_t status = AParcel_writeInt32(parcel, static_cast<int32_t>(getTag()));
  if (status != STATUS_OK) return status;
  switch (getTag()) {
'''
    for ref, name, _, _, _ in d.fields:
        out += f'    case Tag::{name}:\n      return ndk::AParcel_writeData(parcel, get<Tag::{name}>());\n'
    out += '  }\n  aidl_support::CannotReachHere();\n}\n'
    if em.decl_printable(d):
        out += f'\nstd::string {q}::toString() const {{\n  switch (getTag()) {{\n'
        for ref, name, _, _, _ in d.fields:
            out += (f'    case Tag::{name}:\n      return aidl_support::text::Member('
                    f'"{d.name}", "{name}", get<Tag::{name}>());\n')
        out += '  }\n  aidl_support::CannotReachHere();\n}\n'
    return out


def write_nested_sources(em, d):
    out = ''
    for n in all_nested(d):
        if n.kind == 'parcelable':
            out += write_parcelable_source(em, n) + '\n'
        elif n.kind == 'union':
            out += write_union_source(em, n) + '\n'
    return out


def write_interface_source(em, d):
    name = d.name[1:] if d.name.startswith('I') and len(d.name) > 1 else d.name
    versioned = em.pkg.frozen is not None
    stability = ('AIBinder_markVintfStability' if 'VintfStability' in top_annotations(d)
                 else 'AIBinder_markVendorStability')
    out = 'namespace {\n\n'
    out += f'using I = {d.name};\n\n'
    if d.methods:
        out += 'const char* kMethodNames[] = {\n'
        out += ''.join(f'    "{m.name}",\n' for m in d.methods) + '};\n\n'
    out += '''binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
'''
    if not d.methods and not versioned:
        out += '  (void)in;\n  (void)out;\n'
    out += f'''  std::shared_ptr<Bn{name}> impl = aidl_support::Implementation<Bn{name}>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {{
'''
    for m in d.methods:
        out += f'    case I::TRANSACTION_{m.name}:\n'
        if any(t.direction == 'out' for t, _ in m.params):
            out += write_stub_with_outputs(em, m)
        elif m.oneway:
            out += f'      return aidl_support::ServeOneway(impl.get(), &I::{m.name}, in);\n'
        else:
            out += f'      return aidl_support::ServeTwoWay(impl.get(), &I::{m.name}, in, out);\n'
    if versioned:
        out += '''    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, I::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, I::hash);
'''
    out += '    default:\n      return STATUS_UNKNOWN_TRANSACTION;\n  }\n}\n\n'
    names = 'kMethodNames, std::size(kMethodNames)' if d.methods else 'nullptr, 0'
    out += f'''AIBinder_Class* Class() {{
  static AIBinder_Class* clazz =
      ndk::ICInterface::defineClass(I::descriptor, OnTransact, {names});
  return clazz;
}}

}}  // namespace

'''
    out += write_nested_sources(em, d)
    out += f'''const char* {d.name}::descriptor = "{d.descriptor()}";

{d.name}::{d.name}() = default;
{d.name}::~{d.name}() = default;

std::shared_ptr<{d.name}> {d.name}::fromBinder(const ndk::SpAIBinder& binder) {{
  return aidl_support::FromBinder<{d.name}, Bp{name}>(binder, Class());
}}

binder_status_t {d.name}::writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<{d.name}>& instance) {{
  return aidl_support::WriteInterface(parcel, instance);
}}

binder_status_t {d.name}::readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<{d.name}>* instance) {{
  return aidl_support::ReadInterface(parcel, instance);
}}

Bp{name}::Bp{name}(const ndk::SpAIBinder& binder) : BpCInterface(binder) {{}}
Bp{name}::~Bp{name}() = default;

'''
    for m in d.methods:
        sig = em.signature(m).replace(f'ndk::ScopedAStatus {m.name}(',
                                      f'ndk::ScopedAStatus Bp{name}::{m.name}(', 1)
        args = ''.join(f', in_{n}' for _, n in m.params)
        has_result = m.result.name != 'void' or m.result.array
        flags = {'vendor': 'aidl_support::kVendorFlags',
                 'plain': 'aidl_support::kPlainFlags'}.get(em.pkg.flags)
        if flags or any(t.direction == 'out' for t, _ in m.params):
            flags = flags or 'aidl_support::kVendorFlags'
            sent = ', '.join(f'aidl_support::LengthOf(out_{n})' if t.direction == 'out'
                             else f'in_{n}' for t, n in m.params
                             if t.direction == 'in' or t.array)
            outs = ([' _aidl_return'] if has_result else []) + \
                [f' out_{n}' for t, n in m.params if t.direction == 'out']
            if m.oneway:
                body = f'aidl_support::CallOneway({flags}, asBinder(), TRANSACTION_{m.name}{args})'
            else:
                body = (f'aidl_support::CallTwoWay({flags}, asBinder(), TRANSACTION_{m.name}, '
                        f'std::forward_as_tuple({sent})' + ''.join(',' + o for o in outs) + ')')
        elif m.oneway:
            body = f'aidl_support::CallOneway(asBinder(), TRANSACTION_{m.name}{args})'
        elif has_result:
            body = f'aidl_support::CallTwoWay(asBinder(), TRANSACTION_{m.name}, _aidl_return{args})'
        else:
            body = (f'aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_{m.name}, '
                    f'nullptr{args})')
        out += f'{sig} {{\n  return {body};\n}}\n\n'
    version_flags = {'vendor': ', aidl_support::kVendorFlags',
                     'plain': ', aidl_support::kPlainFlags'}.get(em.pkg.flags, '')
    hash_call = ('  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, '
                 '&cached_hash_, result);')
    if version_flags:
        hash_call = ('  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, '
                     '&cached_hash_,\n'
                     f'                                          result{version_flags});')
    if versioned:
        out += f'''ndk::ScopedAStatus Bp{name}::getInterfaceVersion(int32_t* result) {{
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result{version_flags});
}}

ndk::ScopedAStatus Bp{name}::getInterfaceHash(std::string* result) {{
{hash_call}
}}

'''
    out += f'''Bn{name}::Bn{name}() = default;
Bn{name}::~Bn{name}() = default;

ndk::SpAIBinder Bn{name}::createBinder() {{
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  if (binder != nullptr) {stability}(binder);
  return ndk::SpAIBinder(binder);
}}

'''
    if versioned:
        out += f'''ndk::ScopedAStatus Bn{name}::getInterfaceVersion(int32_t* result) {{
  *result = {d.name}::version;
  return ndk::ScopedAStatus::ok();
}}

ndk::ScopedAStatus Bn{name}::getInterfaceHash(std::string* result) {{
  *result = {d.name}::hash;
  return ndk::ScopedAStatus::ok();
}}

'''
    for m in d.methods:
        sig = em.signature(m).replace(f'ndk::ScopedAStatus {m.name}(',
                                      f'ndk::ScopedAStatus {d.name}Default::{m.name}(', 1)
        # The arguments go unused.
        sig = re.sub(r' (in_\w+|out_\w+|_aidl_return)([,)])', r' /*\1*/\2', sig)
        out += f'{sig} {{\n  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);\n}}\n\n'
    if versioned:
        out += f'''ndk::ScopedAStatus {d.name}Default::getInterfaceVersion(int32_t* result) {{
  *result = 0;
  return ndk::ScopedAStatus::ok();
}}

ndk::ScopedAStatus {d.name}Default::getInterfaceHash(std::string* result) {{
  *result = "";
  return ndk::ScopedAStatus::ok();
}}

'''
    out += f'''ndk::SpAIBinder {d.name}Default::asBinder() {{ return ndk::SpAIBinder(); }}

bool {d.name}Default::isRemote() {{ return false; }}
'''
    return out


def write_stub_with_outputs(em, m):
    """A stub case whose reply carries out values: read the in values and the
    out-array lengths in declaration order, call, reply."""
    has_result = m.result.name != 'void' or m.result.array
    out = '    {\n'
    for t, n in m.params:
        prefix = 'out' if t.direction == 'out' else 'in'
        out += f'      {em.cpp(t)} {prefix}_{n}{{}};\n'
    if has_result:
        out += f'      {em.cpp(m.result)} _aidl_return{{}};\n'
    out += '      binder_status_t status = STATUS_OK;\n'
    for t, n in m.params:
        if t.direction == 'in':
            out += f'      if (status == STATUS_OK) status = aidl_support::Read(in, &in_{n});\n'
        elif t.array:
            out += (f'      if (status == STATUS_OK) status = '
                    f'aidl_support::ReadOutArrayLength(in, &out_{n});\n')
    out += '      if (status != STATUS_OK) return status;\n'
    call = ', '.join([f'&out_{n}' if t.direction == 'out' else f'in_{n}' for t, n in m.params] +
                     (['&_aidl_return'] if has_result else []))
    out += f'      ndk::ScopedAStatus call = impl->{m.name}({call});\n'
    replied = ''.join([', _aidl_return'] if has_result else []) + \
        ''.join(f', out_{n}' for t, n in m.params if t.direction == 'out')
    out += f'      return aidl_support::WriteReply(out, call{replied});\n'
    out += '    }\n'
    return out


def top_annotations(d):
    return d.top().annotations


def generated_notice(d):
    return (f'// Generated by tools/codegen/aidl/aidl_generate.py from '
            f'{os.path.basename(d.top().source)}: edit that file, not this one.\n\n')


def write_source(em, d):
    includes, interfaces, _ = uses(em, d)
    out = generated_notice(d) + f'#include "{header_path(d)}"\n\n'
    platform = ['<aidl_support/aidl_support.h>']
    if d.kind == 'interface':
        platform.append('<android/binder_stability.h>')
    out += ''.join(f'#include {p}\n' for p in sorted(platform))
    std = ['<string>']
    if d.kind == 'interface':
        std += ['<iterator>', '<memory>', '<mutex>']
    if d.kind == 'union' or any(n.kind == 'union' for n in all_nested(d)):
        std.append('<utility>')
    out += '\n' + ''.join(f'#include {s}\n' for s in sorted(set(std)))
    if interfaces:
        out += '\n' + ''.join(f'#include "{header_path(i)}"\n'
                              for i in sorted(interfaces, key=lambda x: x.name))
    out += f'\nnamespace {em.ns(d.package)} {{\n\n'
    if d.kind == 'interface':
        out += write_interface_source(em, d)
    elif d.kind == 'parcelable':
        out += write_nested_sources(em, d) + write_parcelable_source(em, d)
    elif d.kind == 'union':
        out += write_nested_sources(em, d) + write_union_source(em, d)
    out += f'\n}}  // namespace {em.ns(d.package)}\n'
    return out


def write_alias_header(d, which):
    return (f'#pragma once\n\n{generated_notice(d)}// {which}{d.name[1:]} is declared with {d.name}.\n\n'
            f'#include "{header_path(d)}"\n')


# ---- driver ----

def read_frozen(path):
    """(version, frozen) from the package's frozen file: "version N" and
    "frozen" (version N is kept in aidl_api/<package>/N/) or "notfrozen"."""
    version, state = None, None
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            line = raw.split('#')[0].strip()
            if not line:
                continue
            words = line.split()
            where = (path, number)
            if words[0] == 'version' and len(words) == 2:
                if not words[1].isdigit() or int(words[1]) < 1:
                    fail(where, f'a version is a number from 1, not {words[1]!r}')
                version = int(words[1])
            elif words in (['frozen'], ['notfrozen']):
                if state is not None:
                    fail(where, 'the frozen file says twice whether the version is frozen')
                state = words[0]
            elif len(words) == 2 and re.fullmatch(r'[0-9a-f]{40}', words[1]):
                fail(where, 'a frozen version\'s hashes are kept with its dump, '
                     'in aidl_api/<package>/<version>/.hash')
            else:
                fail(where, 'expected "version N", "frozen" or "notfrozen"')
    if version is None:
        fail((path, 1), 'the frozen file gives no version')
    if state is None:
        fail((path, 1), 'the frozen file says neither "frozen" nor "notfrozen"')
    return version, state == 'frozen'


# ---- API dumps ----
#
# aidl_api/<package>/<version>/ keeps the definition of each frozen version:
# one <Type>.aidl per top-level type in a normal form (no comments, every
# type fully qualified, every direction and enumerator value spelled out, the
# order of methods, fields and enumerators kept), and .hash:
#
#     <40-hex>            the SHA-1 of the dump (api_hash)
#     * <40-hex>          optional: the hash every interface reports, when it
#     IName <40-hex>      was published before its dump was kept (or one
#                         interface's); without them each reports the first
#
# aidl_api/<package>/current/ is the same dump of a version not yet frozen
# (or of an unversioned package), written by --update-api: every change to
# the interface shows in the tree.

DUMP_NOTICE = '// An interface definition in normal form, written by aidl_generate.py: never edit it.\n'


def dump_type(ref):
    if ref.decl is not None:
        name = ref.decl.descriptor()
    else:
        name = ref.name
    out = ''.join(dump_annotation(a, ref.annotations[a]) + ' ' for a in sorted(ref.annotations))
    out += name
    if ref.array:
        out += f'[{ref.fixed}]' if ref.fixed is not None else '[]'
    return out


def dump_annotation(name, args):
    if not args:
        return f'@{name}'
    return f'@{name}(' + ', '.join(f'{k}="{v}"' for k, v in sorted(args.items())) + ')'


def dump_value(value):
    if isinstance(value, list):
        return '{' + ', '.join(dump_value(v) for v in value) + '}'
    return value


def dump_decl(d, indent=''):
    inner = indent + '    '
    out = ''.join(f'{indent}{dump_annotation(a, d.annotations[a])}\n' for a in sorted(d.annotations))
    out += indent + ('oneway ' if d.oneway else '') + f'{d.kind} {d.name} {{\n'
    for ref, name, value, _ in d.constants:
        out += f'{inner}const {dump_type(ref)} {name} = {dump_value(value)};\n'
    for ref, name, default, _, _ in d.fields:
        value = '' if default is None else f' = {dump_value(default)}'
        out += f'{inner}{dump_type(ref)} {name}{value};\n'
    for m in d.methods:
        params = ', '.join(f'{t.direction} {dump_type(t)} {n}' for t, n in m.params)
        out += f'{inner}{"oneway " if m.oneway and not d.oneway else ""}{dump_type(m.result)} ' \
               f'{m.name}({params});\n'
    for name, value, _ in d.enumerators:
        out += f'{inner}{name} = {value},\n'
    for n in d.nested:
        out += dump_decl(n, inner)
    return out + indent + '}\n'


def render_dump(pkg):
    """{file name: text} of the package's dump."""
    return {f'{d.name}.aidl': f'{DUMP_NOTICE}package {pkg.name};\n\n{dump_decl(d)}'
            for d in pkg.decls}


def api_hash(files, version):
    """The SHA-1 of a dump: each file's name, a newline and its text, in the
    order of their names, then the version."""
    h = hashlib.sha1()
    for name in sorted(files):
        h.update(name.encode() + b'\n' + files[name].encode())
    h.update(str(version).encode())
    return h.hexdigest()


def read_dump(folder):
    """{file name: text} of the .aidl files in 'folder'."""
    files = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith('.aidl'):
            with open(os.path.join(folder, name)) as f:
                files[name] = f.read()
    return files


def read_hash_file(path):
    """(dump hash, its line, {interface or '*': reported hash})."""
    dump, line_of_dump, reported = None, 1, {}
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            line = raw.split('#')[0].strip()
            if not line:
                continue
            words = line.split()
            where = (path, number)
            if not re.fullmatch(r'[0-9a-f]{40}', words[-1]) or len(words) > 2:
                fail(where, 'expected a 40-digit lowercase hexadecimal hash, or a name and one')
            if len(words) == 1:
                if dump is not None:
                    fail(where, 'the dump\'s hash is given twice')
                dump, line_of_dump = words[0], number
            elif words[0] in reported:
                fail(where, f'{words[0]} has two hashes')
            else:
                reported[words[0]] = words[1]
    if dump is None:
        fail((path, 1), 'no hash of the dump')
    return dump, line_of_dump, reported


def first_difference(old, new):
    old_lines, new_lines = old.split('\n'), new.split('\n')
    for i, (a, b) in enumerate(zip(old_lines, new_lines)):
        if a != b:
            return f'line {i + 1} of the dump is {a.strip()!r}, the definition makes {b.strip()!r}'
    i = min(len(old_lines), len(new_lines))
    if len(old_lines) > i:
        return f'the definition lacks line {i + 1} of the dump, {old_lines[i].strip()!r}'
    return f'the definition adds {new_lines[i].strip()!r} after line {i} of the dump'


def compare_dump(pkg, folder, kept, what):
    """Fails on the first type of the package whose definition differs from
    the dump 'kept' of 'folder'."""
    made = render_dump(pkg)
    for d in pkg.decls:
        name = f'{d.name}.aidl'
        if name not in kept:
            fail(d.where, f'{d.name} is not in {what} ({folder})')
        if kept[name] != made[name]:
            fail(d.where, f'{d.name} differs from {what} ({os.path.join(folder, name)}): '
                 + first_difference(kept[name], made[name]))
    for name in sorted(set(kept) - set(made)):
        fail((os.path.join(folder, name), 1), f'{name[:-5]} of {what} is no longer defined')


def check_frozen(pkg, api):
    """Version N of a frozen package: the definitions are its dump, the dump
    is what its .hash recorded; returns the hashes the interfaces report."""
    version = pkg.frozen[0]
    folder = os.path.join(api, pkg.name, str(version))
    if not os.path.isdir(folder):
        fail((folder, 1), f'version {version} of {pkg.name} is frozen but has no dump '
             '(aidl_generate.py --freeze writes it)')
    kept = read_dump(folder)
    if not os.path.exists(os.path.join(folder, '.hash')):
        fail((folder, 1), f'the dump of version {version} has lost its .hash')
    dump, line, reported = read_hash_file(os.path.join(folder, '.hash'))
    made = api_hash(kept, version)
    if made != dump:
        fail((os.path.join(folder, '.hash'), line), f'the dump of version {version} hashes to '
             f'{made}, not the recorded {dump}: the dump of a frozen version is never edited')
    compare_dump(pkg, folder, kept, f'the frozen version {version}')
    names = {n.name for d in pkg.decls for n in [d, *all_nested(d)] if n.kind == 'interface'}
    for name in reported:
        if name != '*' and name not in names:
            fail((os.path.join(folder, '.hash'), 1), f'{name} is no interface of {pkg.name}')
    return dict({'*': dump}, **reported)


def freeze(pkg, api, frozen_file):
    """Writes the dump of the package's version and its hash, and marks the
    version frozen."""
    version = pkg.frozen[0]
    folder = os.path.join(api, pkg.name, str(version))
    if os.path.exists(folder):
        raise AidlError(f'{folder} exists: version {version} is frozen already')
    files = render_dump(pkg)
    os.makedirs(folder)
    for name, text in files.items():
        with open(os.path.join(folder, name), 'w') as f:
            f.write(text)
    with open(os.path.join(folder, '.hash'), 'w') as f:
        f.write(api_hash(files, version) + '\n')
    with open(frozen_file) as f:
        text = f.read()
    with open(frozen_file, 'w') as f:
        f.write(re.sub(r'^notfrozen\b', 'frozen', text, count=1, flags=re.M))


def update_current(pkg, api):
    folder = os.path.join(api, pkg.name, 'current')
    os.makedirs(folder, exist_ok=True)
    files = render_dump(pkg)
    for name in os.listdir(folder):
        if name.endswith('.aidl') and name not in files:
            os.remove(os.path.join(folder, name))
    for name, text in files.items():
        write_or_check(os.path.join(folder, name), text, False)


def parse_files(pkg, files, imported):
    for path in files:
        with open(path) as f:
            package, imports, decls = Parser(path, f.read()).file()
        if imported:
            for d in decls:
                d.imported = True
                register(pkg, d, package)
                pkg.imported.append(d)
            continue
        if pkg.name is None:
            pkg.name = package
        elif package != pkg.name:
            fail((path, 1), f'package {package} differs from {pkg.name}: '
                 'one package at a time')
        for d in decls:
            register(pkg, d, package)
            d.source = path
            pkg.decls.append(d)
        pkg.imports[path] = imports


def resolve_all(pkg, decl, imports):
    for ref in [f[0] for f in decl.fields] + [c[0] for c in decl.constants]:
        resolve(pkg, decl, ref, imports)
        check_type(ref)
    for m in decl.methods:
        resolve(pkg, decl, m.result, imports)
        check_type(m.result, allow_void=True)
        for t, _ in m.params:
            resolve(pkg, decl, t, imports)
            check_type(t)
    for n in decl.nested:
        resolve_all(pkg, n, imports)


def load(args):
    """The package of args.files, resolved, with its frozen version checked."""
    pkg = Package()
    parse_files(pkg, args.files, imported=False)
    if pkg.name is None:
        raise AidlError('no .aidl files given')
    for folder in args.imports:
        names = sorted(os.path.join(folder, n) for n in os.listdir(folder)
                       if n.endswith('.aidl'))
        parse_files(pkg, names, imported=True)
    pkg.flags = args.flags
    for d in pkg.decls:
        resolve_all(pkg, d, pkg.imports[d.source])
    if args.frozen:
        version, frozen = read_frozen(args.frozen)
        pkg.frozen = (version, {'*': 'notfrozen'})
        if frozen and not args.freeze:
            if not args.api:
                fail((args.frozen, 1), f'version {version} is frozen: its dump folder '
                     '(--api) is needed')
            pkg.frozen = (version, check_frozen(pkg, args.api))
            pkg.is_frozen = True
        elif args.freeze and frozen:
            raise AidlError(f'version {version} of {pkg.name} is frozen already')
    elif args.freeze:
        raise AidlError('an unversioned package is not frozen: give it a frozen file')
    return pkg


def check_current(pkg, api):
    """An unfrozen version's definitions against the dump in current/."""
    folder = os.path.join(api, pkg.name, 'current')
    if not os.path.isdir(folder):
        fail((folder, 1), f'{pkg.name} has no dump of its current definition '
             '(aidl_generate.py --update-api writes it)')
    compare_dump(pkg, folder, read_dump(folder),
                 'the dump of the current definition (after a deliberate change, '
                 'aidl_generate.py --update-api rewrites it)')


def outputs_of(pkg, args):
    em = Emitter(pkg)
    outputs = {}
    for d in pkg.decls:
        hdr = os.path.join(args.out, 'include', header_path(d))
        outputs[hdr] = lambda d=d: write_header(em, d)
        if d.kind != 'enum':
            outputs[os.path.join(args.out, 'src', f'{d.name}.cpp')] = \
                lambda d=d: write_source(em, d)
        if d.kind == 'interface' and d.name.startswith('I'):
            folder = os.path.dirname(hdr)
            for which in ('Bp', 'Bn'):
                outputs[os.path.join(folder, f'{which}{d.name[1:]}.h')] = \
                    lambda d=d, w=which: write_alias_header(d, w)
    return outputs


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split('\n')[0],
        epilog='--freeze and --update-api write dumps only; the others write or check code.')
    parser.add_argument('--out', help='the folder of the generated code')
    parser.add_argument('--frozen', help="the package's frozen-version file")
    parser.add_argument('--api', help="the package's aidl_api folder of dumps")
    parser.add_argument('--flags', choices=['vendor', 'plain'])
    parser.add_argument('--import', dest='imports', action='append', default=[],
                        metavar='DIR')
    parser.add_argument('--list', action='store_true', help='print the files it would write')
    parser.add_argument('--check', action='store_true',
                        help='write nothing: fail when a definition differs from its dump '
                        'or a generated file from what it writes')
    parser.add_argument('--freeze', action='store_true',
                        help="write the dump of the frozen file's version and mark it frozen")
    parser.add_argument('--update-api', action='store_true',
                        help='rewrite the dump of the current definition')
    parser.add_argument('files', nargs='+', metavar='FILE.aidl')
    args = parser.parse_args()
    if (args.freeze or args.update_api) and not args.api:
        parser.error('--freeze and --update-api need --api')
    if args.freeze and not args.frozen:
        parser.error('--freeze needs --frozen')
    if not (args.freeze or args.update_api) and not args.out:
        parser.error('the following arguments are required: --out')
    try:
        pkg = load(args)
        if args.freeze:
            freeze(pkg, args.api, args.frozen)
            return
        if args.update_api:
            update_current(pkg, args.api)
            return
        if args.check and args.api and not pkg.is_frozen:
            check_current(pkg, args.api)
        outputs = outputs_of(pkg, args)
        if args.list:
            print('\n'.join(sorted(outputs)))
            return
        texts = {path: make() for path, make in outputs.items()}
    except AidlError as e:
        sys.exit(f'error: {e}')
    for path, text in sorted(texts.items()):
        if args.check:
            if not os.path.exists(path):
                sys.exit(f'{path} is missing: run {sys.argv[0]}')
            write_or_check(path, text, True)
            continue
        if os.path.exists(path):
            with open(path) as f:
                if f.read() == text:
                    continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_or_check(path, text, False)


if __name__ == '__main__':
    main()
