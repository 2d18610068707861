#!/usr/bin/python3
"""Writes the round-trip test of one interface package from its .aidl files.

Usage: aidl_round_trip.py --out FILE.cc [--frozen FILE] [--import DIR]... FILE.aidl...

The test (gtest, linked with the package's library) calls every method of
every interface through its proxy (Bp<Name>) on a stub of this test
(a Bn<Name> subclass) in the same process: each call's arguments are written
into a parcel by the proxy and read back by the stub, its out values and
result written by the stub and read back by the proxy. Every argument, out
value and result is a value of its type made from a seed (numbers with
their high bits set, text of multi-byte characters, a non-zero enumerator,
a union's member chosen by the seed, arrays of three elements (the middle
one absent where elements are @nullable) and byte arrays of five, nested
records filled two levels deep, files, binders and callback objects), and
is compared part by part on the other side, naming the part that differs. A method with a @nullable argument or result is called a
second time with those absent. The transaction each proxy sent is checked
for its code and its one-way flag, a versioned interface's version and hash
are read through its proxy, and the code after the last method is unknown
to the stub. Every parcelable of the package, and every member of each union, is also
written into a parcel and read back whole.

The definitions are read with the generator's parser (aidl_generate.py),
and the test uses the C++ the generator writes from them; the values and
comparisons are written here, from the definitions.
"""

import argparse
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import aidl_generate as gen  # noqa: E402

# Elements of an array value, and the nesting below which arrays are empty
# and @nullable parts absent.
ARRAY_LENGTH = 3
BYTE_ARRAY_LENGTH = 5
MAX_DEPTH = 2


class Emitter(gen.Emitter):
    """C++ spellings, every user type fully qualified."""

    def decl_name(self, decl, context=None):
        return f'::{self.ns(decl.package)}::' + '::'.join(decl.path())


def short(decl):
    return decl.name[1:] if decl.name.startswith('I') and len(decl.name) > 1 else decl.name


def stub_class(decl):
    return 'Stub' + '_'.join(decl.path())


def suite(pkg):
    """The test suite of the package: its name's parts capitalised."""
    return ''.join(p[:1].upper() + p[1:] for p in pkg.name.replace('_', '.').split('.')) + \
        'RoundTrip'


def seed_of(text):
    return zlib.crc32(text.encode())


class Writer:
    """The value and comparison functions of every C++ type the package's
    methods and records use, one pair per type."""

    def __init__(self, em):
        self.em = em
        self.names = {}      # C++ type -> function suffix
        self.order = []      # (C++ type, prototypes, definitions)
        self.uses_buffers = False

    def fn(self, ref):
        """The suffix of the functions of ref's C++ type, written on first use."""
        cpp = self.em.cpp(ref)
        if cpp in self.names:
            return self.names[cpp]
        suffix = str(len(self.names))
        self.names[cpp] = suffix
        value, same = self.bodies(ref, cpp)
        protos = (f'{cpp} Value{suffix}(uint64_t seed, int depth);\n'
                  f'void Same{suffix}(const {cpp}& want, const {cpp}& got, '
                  'const std::string& where);\n')
        defs = (f'// {cpp}\n{cpp} Value{suffix}(uint64_t seed, int depth) {{\n{value}}}\n\n'
                f'void Same{suffix}(const {cpp}& want, const {cpp}& got, '
                f'const std::string& where) {{\n{same}}}\n')
        self.order.append((cpp, protos, defs))
        return suffix

    def element(self, ref):
        e = gen.TypeRef(ref.name, False, dict(ref.annotations), ref.where)
        e.decl = ref.decl
        if not (ref.nullable and self.em.elem_nullable(ref)):
            e.annotations.pop('nullable', None)
        return e

    def plain(self, ref):
        e = gen.TypeRef(ref.name, ref.array, dict(ref.annotations), ref.where)
        e.decl, e.fixed = ref.decl, ref.fixed
        e.annotations.pop('nullable', None)
        return e

    def bodies(self, ref, cpp):
        em = self.em
        if ref.fixed is not None:
            v = self.fn(self.element(ref))
            return (f'  (void)depth;\n  {cpp} v{{}};\n'
                    f'  for (size_t i = 0; i < v.size(); ++i) v[i] = Value{v}(round_trip::Sub(seed, i), 1);\n'
                    '  return v;\n',
                    f'  for (size_t i = 0; i < want.size(); ++i) '
                    f'Same{v}(want[i], got[i], where + "[" + std::to_string(i) + "]");\n')
        if ref.array and ref.nullable and not self.em.elem_nullable(ref):
            inner = self.fn(self.plain(ref))
            return (f'  if (depth >= {MAX_DEPTH}) return std::nullopt;\n'
                    f'  return Value{inner}(seed, depth);\n',
                    '  ASSERT_EQ(want.has_value(), got.has_value()) << where << ": present";\n'
                    f'  if (want) Same{inner}(*want, *got, where);\n')
        if ref.array:
            if ref.name == 'byte':
                return (f'  {cpp} v;\n'
                        f'  if (depth < {MAX_DEPTH}) for (uint64_t i = 0; i < {BYTE_ARRAY_LENGTH}; ++i)\n'
                        '    v.push_back(static_cast<uint8_t>(0x80 | (round_trip::Sub(seed, i) & 0x7f)));\n'
                        '  return v;\n',
                        '  EXPECT_EQ(want, got) << where;\n')
            e = self.element(ref)
            v = self.fn(e)
            make = f'Value{v}(round_trip::Sub(seed, i), depth + 1)'
            if e.nullable:
                # The middle element is absent.
                make = f'i == 1 ? {em.cpp(e)}() : {make}'
            if ref.nullable:
                # An absent array, else one whose middle element is absent.
                vec = f'std::vector<{em.cpp(e)}>'
                return (f'  if (depth >= {MAX_DEPTH}) return std::nullopt;\n'
                        f'  {vec} v;\n'
                        f'  for (uint64_t i = 0; i < {ARRAY_LENGTH}; ++i) v.push_back({make});\n'
                        '  return v;\n',
                        '  ASSERT_EQ(want.has_value(), got.has_value()) << where << ": present";\n'
                        '  if (!want) return;\n'
                        '  ASSERT_EQ(want->size(), got->size()) << where << ": length";\n'
                        f'  for (size_t i = 0; i < want->size(); ++i) Same{v}((*want)[i], (*got)[i], '
                        'where + "[" + std::to_string(i) + "]");\n')
            return (f'  {cpp} v;\n'
                    f'  if (depth < {MAX_DEPTH}) for (uint64_t i = 0; i < {ARRAY_LENGTH}; ++i)\n'
                    f'    v.push_back({make});\n'
                    '  return v;\n',
                    '  ASSERT_EQ(want.size(), got.size()) << where << ": length";\n'
                    f'  for (size_t i = 0; i < want.size(); ++i) '
                    f'Same{v}(want[i], got[i], where + "[" + std::to_string(i) + "]");\n')
        if ref.nullable and em.optional_holder(ref):
            inner = self.fn(self.plain(ref))
            return (f'  if (depth >= {MAX_DEPTH}) return std::nullopt;\n'
                    f'  return Value{inner}(seed, depth);\n',
                    '  ASSERT_EQ(want.has_value(), got.has_value()) << where << ": present";\n'
                    f'  if (want) Same{inner}(*want, *got, where);\n')
        name = ref.name
        unused = '  (void)seed;\n  (void)depth;\n'
        if name in gen.PRIMITIVES:
            value = {
                'boolean': 'seed % 3 != 0',
                'byte': 'static_cast<int8_t>(0x80 | (seed & 0x7f))',
                'char': 'static_cast<char16_t>(0x4e00 + seed % 0x5000)',
                'int': 'static_cast<int32_t>(0x80000000u | (round_trip::Mix(seed) & 0x7fffffffu))',
                'long': 'static_cast<int64_t>(round_trip::Mix(seed) | 0x8000000100000001ull)',
                'float': '-0.625f - static_cast<float>(seed % 1000)',
                'double': '0.1 + static_cast<double>(seed % 100000)',
            }[name]
            same = '  EXPECT_EQ(want, got) << where;\n'
            if name == 'char':
                same = '  EXPECT_EQ(int{want}, int{got}) << where;\n'
            return f'  (void)depth;\n  return {value};\n', same
        if name == 'String':
            return ('  (void)depth;\n  return round_trip::Text(seed);\n',
                    '  EXPECT_EQ(want, got) << where;\n')
        if name == 'android.os.PersistableBundle':
            return ('  (void)depth;\n  return round_trip::Bundle(seed);\n',
                    '  EXPECT_TRUE(want == got) << where << ": another bundle";\n')
        if name == 'ParcelFileDescriptor':
            return ('  (void)depth;\n  return round_trip::File(seed);\n',
                    '  round_trip::ExpectSameFile(want, got, where);\n')
        if name == 'IBinder':
            return ('  (void)depth;\n  return round_trip::Binder(seed);\n',
                    '  EXPECT_EQ(want.get(), got.get()) << where << ": another binder";\n')
        if name == 'android.hardware.HardwareBuffer':
            self.uses_buffers = True
            return ('  (void)depth;\n  return Buffer(seed);\n',
                    '  ExpectSameBuffer(want, got, where);\n')
        d = ref.decl
        if d.kind == 'enum':
            values = [e for e in d.enumerators if e[1] != 0] or d.enumerators
            if not values:
                # No enumerators: any number of the backing type.
                return (f'  (void)depth;\n  return static_cast<{cpp}>(1 + seed % 100);\n',
                        '  EXPECT_TRUE(want == got) << where << ": " << toString(want) << ", got "\n'
                        '                           << toString(got);\n')
            listed = ', '.join(f'{cpp}::{e[0]}' for e in values)
            return (f'  (void)depth;\n  static const {cpp} kValues[] = {{{listed}}};\n'
                    f'  return kValues[seed % {len(values)}];\n',
                    '  EXPECT_TRUE(want == got) << where << ": " << toString(want) << ", got "\n'
                    '                           << toString(got);\n')
        if d.kind == 'interface':
            stub = stub_class(d)
            return (f'  (void)depth;\n'
                    f'  static std::map<uint64_t, std::shared_ptr<{stub}>> objects;\n'
                    f'  std::shared_ptr<{stub}>& object = objects[seed];\n'
                    f'  if (!object) object = ndk::SharedRefBase::make<{stub}>();\n'
                    '  return object;\n',
                    '  // In one process the object read is the one written.\n'
                    '  EXPECT_EQ(want.get(), got.get()) << where << ": another object";\n')
        if d.kind == 'parcelable':
            value = f'  {cpp} v;\n'
            same = ''
            for i, (fref, fname, _, _, _) in enumerate(d.fields):
                f = self.fn(fref)
                value += f'  v.{fname} = Value{f}(round_trip::Sub(seed, {i}), depth + 1);\n'
                same += f'  Same{f}(want.{fname}, got.{fname}, where + ".{fname}");\n'
            if not d.fields:
                value = unused + value
                same = '  (void)want;\n  (void)got;\n  (void)where;\n'
            return value + '  return v;\n', same
        if d.kind == 'union':
            # The member is the seed's remainder: consecutive seeds hold
            # every member in turn.
            members = list(enumerate(d.fields))
            value = f'  switch (seed % {len(members)}) {{\n'
            for k, (i, (fref, fname, _, _, _)) in enumerate(members):
                f = self.fn(fref)
                value += (f'    case {k}:\n      return {cpp}::make<{cpp}::Tag::{fname}>('
                          f'Value{f}(round_trip::Sub(seed, {i}), depth + 1));\n')
            value += f'  }}\n  return {cpp}();\n'
            same = ('  ASSERT_EQ(static_cast<int32_t>(want.getTag()), '
                    'static_cast<int32_t>(got.getTag())) << where << ": member";\n'
                    '  switch (want.getTag()) {\n')
            for i, (fref, fname, _, _, _) in members:
                f = self.fn(fref)
                same += (f'    case {cpp}::Tag::{fname}:\n'
                         f'      Same{f}(want.get<{cpp}::Tag::{fname}>(), '
                         f'got.get<{cpp}::Tag::{fname}>(), where + ".{fname}");\n'
                         '      break;\n')
            same += '  }\n'
            return value, same
        gen.fail(ref.where, f'no round-trip value for {ref.name}')


def has_result(m):
    return m.result.name != 'void' or m.result.array


def nullable_parts(m):
    return [t for t, _ in m.params if t.nullable] + ([m.result] if m.result.nullable else [])


def write_stub(em, w, d):
    """A stub whose every method checks the arguments it read against the
    values the test sent and answers with the values the test expects."""
    q = em.decl_name(d)
    base = f'::{em.ns(d.package)}::Bn{short(d)}'
    out = f'class {stub_class(d)} : public {base} {{\n public:\n'
    out += '  // 0: every value present; 1: the @nullable ones absent.\n  int pass = 0;\n'
    out += '  // The methods called, in order.\n  std::vector<std::string> called;\n\n'
    for m in d.methods:
        out += f'  {em.signature(m)} override {{\n'
        out += f'    called.push_back("{m.name}");\n'
        for t, n in m.params:
            where = f'{d.name}.{m.name} {n}'
            f = w.fn(t)
            seed = seed_of(f'{q}.{m.name}.{n}')
            want = f'Value{f}({seed}u, 0)'
            if t.nullable:
                want = f'pass == 0 ? {want} : {em.cpp(t)}()'
            if t.direction == 'in':
                out += f'    Same{f}({want}, in_{n}, "{where} (received)");\n'
            else:
                if t.array and t.fixed is None:
                    out += (f'    EXPECT_EQ(out_{n}->size(), Value{f}({seed}u, 0).size()) '
                            f'<< "{where}: the caller\'s length";\n')
                out += f'    *out_{n} = {want};\n'
        if has_result(m):
            f = w.fn(m.result)
            want = f'Value{f}({seed_of(f"{q}.{m.name}.result")}u, 0)'
            if m.result.nullable:
                want = f'pass == 0 ? {want} : {em.cpp(m.result)}()'
            out += f'    *_aidl_return = {want};\n'
        out += '    return ndk::ScopedAStatus::ok();\n  }\n'
    out += '};\n'
    return out


def write_interface_test(em, w, d, versioned):
    q = em.decl_name(d)
    stub = stub_class(d)
    proxy = f'::{em.ns(d.package)}::Bp{short(d)}'
    passes = '{0, 1}' if any(nullable_parts(m) for m in d.methods) else '{0}'
    out = f'TEST({suite(em.pkg)}, {"_".join(d.path())}) {{\n'
    out += f'  auto stub = ndk::SharedRefBase::make<{stub}>();\n'
    out += f'  auto proxy = ndk::SharedRefBase::make<{proxy}>(stub->asBinder());\n'
    out += '  round_trip::TransactionLog log;\n'
    if d.methods:
        out += f'  for (int pass : {passes}) {{\n'
        out += '    stub->pass = pass;\n'
        for i, m in enumerate(d.methods):
            name = f'{d.name}.{m.name}'
            out += '    {\n'
            args = []
            checks = ''
            for t, n in m.params:
                f = w.fn(t)
                seed = seed_of(f'{q}.{m.name}.{n}')
                want = f'Value{f}({seed}u, 0)'
                if t.nullable:
                    want = f'pass == 0 ? {want} : {em.cpp(t)}()'
                if t.direction == 'in':
                    args.append(want)
                    continue
                if t.array and t.fixed is None:
                    out += f'      {em.cpp(t)} out_{n}(Value{f}({seed}u, 0).size());\n'
                else:
                    out += f'      {em.cpp(t)} out_{n}{{}};\n'
                args.append(f'&out_{n}')
                checks += f'      Same{f}({want}, out_{n}, "{name} {n} (returned)");\n'
            if has_result(m):
                f = w.fn(m.result)
                want = f'Value{f}({seed_of(f"{q}.{m.name}.result")}u, 0)'
                if m.result.nullable:
                    want = f'pass == 0 ? {want} : {em.cpp(m.result)}()'
                out += f'      {em.cpp(m.result)} result{{}};\n'
                args.append('&result')
                checks += f'      Same{f}({want}, result, "{name} result");\n'
            out += f'      ndk::ScopedAStatus status = proxy->{m.name}({", ".join(args)});\n'
            out += f'      ASSERT_TRUE(status.isOk()) << "{name}: " << status.getDescription();\n'
            out += (f'      round_trip::ExpectSent(log, {q}::TRANSACTION_{m.name}, '
                    f'{"true" if m.oneway else "false"}, "{name}");\n')
            out += checks
            out += '    }\n'
        out += '  }\n'
        names = ', '.join(f'"{m.name}"' for m in d.methods)
        if passes == '{0, 1}':
            out += f'  std::vector<std::string> once = {{{names}}};\n'
            out += '  std::vector<std::string> twice = once;\n'
            out += '  twice.insert(twice.end(), once.begin(), once.end());\n'
            out += '  EXPECT_EQ(stub->called, twice);\n'
        else:
            out += f'  EXPECT_EQ(stub->called, (std::vector<std::string>{{{names}}}));\n'
    if versioned:
        out += '  int32_t version = 0;\n  std::string hash;\n'
        out += '  ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());\n'
        out += '  ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());\n'
        out += f'  EXPECT_EQ(version, {q}::version);\n  EXPECT_EQ(hash, {q}::hash);\n'
        out += '  log.Take();\n'
    out += '  // The code after the last method is no method of the stub.\n'
    out += '  AParcel* in = nullptr;\n'
    out += '  ASSERT_EQ(AIBinder_prepareTransaction(stub->asBinder().get(), &in), STATUS_OK);\n'
    out += '  ndk::ScopedAParcel reply;\n'
    out += (f'  EXPECT_EQ(AIBinder_transact(stub->asBinder().get(), '
            f'FIRST_CALL_TRANSACTION + {len(d.methods)}, &in, reply.getR(), 0),\n'
            '            STATUS_UNKNOWN_TRANSACTION);\n')
    out += '}\n'
    return out


def records(decls):
    for d in decls:
        if d.kind in ('parcelable', 'union'):
            yield d
        yield from records(d.nested)


def write_records_test(em, w, decls):
    out = f'TEST({suite(em.pkg)}, Records) {{\n'
    for d in decls:
        ref = gen.TypeRef(d.name, False, {}, d.where)
        ref.decl = d
        f = w.fn(ref)
        q = em.decl_name(d)
        name = '.'.join(d.path())
        count = len(d.fields) if d.kind == 'union' else 1
        out += f'''  for (uint64_t seed = {seed_of(q) * count}u; seed < {seed_of(q) * count + count}u; ++seed) {{
    {q} sent = Value{f}(seed, 0);
    ndk::ScopedAParcel parcel(AParcel_create());
    ASSERT_EQ(sent.writeToParcel(parcel.get()), STATUS_OK) << "{name}";
    int32_t size = AParcel_getDataPosition(parcel.get());
    ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
    {q} received;
    ASSERT_EQ(received.readFromParcel(parcel.get()), STATUS_OK) << "{name}";
    EXPECT_EQ(AParcel_getDataPosition(parcel.get()), size) << "{name}: read to its end";
    Same{f}(sent, received, "{name}");
  }}
'''
    out += '}\n'
    return out


BUFFER_HELPERS = '''// A hardware buffer per seed (its size and usage from the seed); the received
// buffer is another object of the same description.
::aidl::android::hardware::HardwareBuffer Buffer(uint64_t seed) {
  AHardwareBuffer_Desc desc{};
  desc.width = 1 + static_cast<uint32_t>(seed % 7);
  desc.height = 1 + static_cast<uint32_t>(seed % 5);
  desc.layers = 1;
  desc.format = AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM;
  desc.usage = AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;
  AHardwareBuffer* buffer = nullptr;
  EXPECT_EQ(AHardwareBuffer_allocate(&desc, &buffer), 0);
  return ::aidl::android::hardware::HardwareBuffer(buffer);
}

void ExpectSameBuffer(const ::aidl::android::hardware::HardwareBuffer& want,
                      const ::aidl::android::hardware::HardwareBuffer& got,
                      const std::string& where) {
  ASSERT_EQ(want.get() == nullptr, got.get() == nullptr) << where << ": a buffer and none";
  if (want.get() == nullptr) return;
  AHardwareBuffer_Desc a{};
  AHardwareBuffer_Desc b{};
  AHardwareBuffer_describe(want.get(), &a);
  AHardwareBuffer_describe(got.get(), &b);
  EXPECT_TRUE(a.width == b.width && a.height == b.height && a.layers == b.layers &&
              a.format == b.format && a.usage == b.usage)
      << where << ": another description";
}

'''


def load(args):
    """The package of args.files, with the imported packages' types resolved
    too (their records are filled here)."""
    pkg = gen.Package()
    gen.parse_files(pkg, args.files, imported=False)
    if pkg.name is None:
        raise gen.AidlError('no .aidl files given')
    imported_files = {}
    for folder in args.imports:
        for n in sorted(os.listdir(folder)):
            if not n.endswith('.aidl'):
                continue
            path = os.path.join(folder, n)
            with open(path) as f:
                package, imports, decls = gen.Parser(path, f.read()).file()
            for d in decls:
                d.imported = True
                gen.register(pkg, d, package)
                pkg.imported.append(d)
                imported_files[id(d)] = imports
    for d in pkg.decls:
        gen.resolve_all(pkg, d, pkg.imports[d.source])
    for d in pkg.imported:
        gen.resolve_all(pkg, d, imported_files[id(d)])
    return pkg


def write_test(pkg, versioned, source):
    em = Emitter(pkg)
    w = Writer(em)
    interfaces = [d for d in pkg.decls if d.kind == 'interface']
    stubs = ''.join(write_stub(em, w, d) + '\n' for d in interfaces)
    tests = ''.join(write_interface_test(em, w, d, versioned) + '\n' for d in interfaces)
    recs = list(records(pkg.decls))
    if recs:
        tests += write_records_test(em, w, recs)
    includes = set()
    for d in pkg.decls:
        includes.add(f'"{gen.header_path(d)}"')
        if d.kind == 'interface':
            folder = os.path.dirname(gen.header_path(d))
            includes.add(f'"{folder}/Bp{short(d)}.h"')
            includes.add(f'"{folder}/Bn{short(d)}.h"')
    platform = ['<android/binder_auto_utils.h>', '<android/binder_ibinder.h>',
                '<android/binder_parcel.h>', '<gtest/gtest.h>']
    if w.uses_buffers:
        platform.append('<android/hardware_buffer.h>')
    out = (f'// Generated by tools/codegen/aidl/aidl_round_trip.py from the definitions of '
           f'{pkg.name}.\n\n')
    out += ''.join(f'#include {i}\n' for i in sorted(platform)) + '\n'
    out += ''.join(f'#include {s}\n' for s in
                   ('<cstdint>', '<map>', '<memory>', '<optional>', '<string>', '<vector>'))
    out += '\n' + ''.join(f'#include {i}\n' for i in sorted(includes))
    out += '#include "round_trip_values.h"\n\nnamespace {\n\n'
    out += ''.join(f'class {stub_class(d)};\n' for d in interfaces) + '\n' if interfaces else ''
    out += ''.join(p for _, p, _ in w.order) + '\n'
    if w.uses_buffers:
        out += BUFFER_HELPERS
    out += stubs
    out += '\n'.join(defs for _, _, defs in w.order) + '\n'
    out += tests
    out += '\n}  // namespace\n'
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--out', required=True, help='the test source to write')
    parser.add_argument('--frozen', help="the package's frozen-version file (versioned "
                        'interfaces report their version and hash)')
    parser.add_argument('--import', dest='imports', action='append', default=[],
                        metavar='DIR')
    parser.add_argument('files', nargs='+', metavar='FILE.aidl')
    args = parser.parse_args()
    try:
        pkg = load(args)
        text = write_test(pkg, args.frozen is not None, args.files)
    except gen.AidlError as e:
        sys.exit(f'error: {e}')
    if os.path.exists(args.out):
        with open(args.out) as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, 'w') as f:
        f.write(text)


if __name__ == '__main__':
    main()
