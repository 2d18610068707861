#!/usr/bin/python3
"""Writes pw_protobuf-style C++ codecs for the messages of one .proto file.

Usage: pwpb_generate.py DESCRIPTOR_SET PROTO_NAME OUT_HEADER [OPTIONS_FILE]

DESCRIPTOR_SET is protoc's --descriptor_set_out (with --include_imports) of
the file; PROTO_NAME the file's name in that set. The header holds, in the
file's package plus "pwpb" (hmo.msg -> hmo::msg::pwpb):
  - each enum as an enum class with a <Enum>ToString(value, fallback);
  - per message a namespace with
      struct Message   fields in number order: fields with presence as
                       std::optional, proto3 scalars without presence as plain
                       values, repeated scalars as pw::Vector of the capacity
                       the options give, bytes as views (decoding points into
                       the input), repeated messages and fields marked
                       use_callback as pw::protobuf::Callback;
      enum class Fields
      MemoryEncoder    (also StreamEncoder) Write(const Message&) and one
                       writer per field (Write<Field>, Get<Field>Encoder)
      StreamDecoder    Read(Message&), and field by field Next(), Field()
                       (the current field), Read<Field>() (repeated
                       scalars also Read<Field>(span)) and
                       Get<Field>Decoder()
      EncodedSizeBytes(const Message&) (callbacks count nothing);
    a nested message's namespace sits in its parent's (Outer::Inner::Message),
    with the enums of a message nested in another (Outer::Inner::Enum).
Repeated scalars are written one tag per element and read packed or not; a
repeated field beyond its capacity fails to decode with RESOURCE_EXHAUSTED.
Field by field, every reader returns the status of the last Next() before
anything else, so malformed input is the caller's error to handle and never
fatal; a reader called while the decoder stands on another field is the
caller's bug and a check.

OPTIONS_FILE lines: "<Message>.<field> max_count:N" or
"<Message>.<field> use_callback:true", a nested message as Outer.Inner and
the package in front or not (so a nanopb .options file serves as well; what
is not read here is ignored); '#' starts a comment.
"""

import argparse
import os
import sys

from google.protobuf import descriptor_pb2

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from generated_file import write_or_check  # noqa: E402

F = descriptor_pb2.FieldDescriptorProto

# proto type -> (C++ type, encoder call, decoder call)
SCALARS = {
    F.TYPE_INT32: ('int32_t', 'WriteInt32', 'ReadInt32'),
    F.TYPE_INT64: ('int64_t', 'WriteInt64', 'ReadInt64'),
    F.TYPE_UINT32: ('uint32_t', 'WriteUint32', 'ReadUint32'),
    F.TYPE_UINT64: ('uint64_t', 'WriteUint64', 'ReadUint64'),
    F.TYPE_SINT32: ('int32_t', 'WriteSint32', 'ReadSint32'),
    F.TYPE_SINT64: ('int64_t', 'WriteSint64', 'ReadSint64'),
    F.TYPE_BOOL: ('bool', 'WriteBool', 'ReadBool'),
    F.TYPE_FLOAT: ('float', 'WriteFloat', 'ReadFloat'),
    F.TYPE_DOUBLE: ('double', 'WriteDouble', 'ReadDouble'),
    F.TYPE_FIXED32: ('uint32_t', 'WriteFixed32', 'ReadFixed32'),
    F.TYPE_FIXED64: ('uint64_t', 'WriteFixed64', 'ReadFixed64'),
}


def camel(name):
    return ''.join(p[:1].upper() + p[1:] for p in name.split('_'))


def read_options(path):
    opts = {}
    if not path:
        return opts
    with open(path) as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            target, *items = line.split()
            for item in items:
                key, value = item.split(':', 1)
                opts.setdefault(target, {})[key] = value
    return opts


class Gen:
    def __init__(self, fdesc, options):
        self.f = fdesc
        self.pkg = fdesc.package
        prefix = self.pkg + '.' if self.pkg else None
        self.opts = {(t[len(prefix):] if prefix and t.startswith(prefix) else t): o
                     for t, o in options.items()}
        # Every message of the file by its C++ name ('Outer::Inner'), and the
        # dotted name its options are given under.
        self.msgs = {}
        self.qual = {}

        def register(messages, outer):
            for m in messages:
                name = outer + m.name
                if m.options.map_entry:
                    sys.exit(f'{name}: map fields are not supported')
                self.msgs[name.replace('.', '::')] = m
                self.qual[id(m)] = name
                register(m.nested_type, name + '.')
        register(fdesc.message_type, '')
        self.ns = '::'.join(self.pkg.split('.') + ['pwpb']) if self.pkg else 'pwpb'
        self.out = []
        self.proto3 = fdesc.syntax == 'proto3'

    def local(self, type_name):
        """'.pkg.Outer.Inner' -> C++ name relative to the namespace."""
        name = type_name.lstrip('.')
        if self.pkg and name.startswith(self.pkg + '.'):
            name = name[len(self.pkg) + 1:]
        return name.replace('.', '::')

    def w(self, line=''):
        self.out.append(line)

    # --- field classification ---
    def kind(self, msg, fld):
        o = self.opts.get(f'{self.qual[id(msg)]}.{fld.name}', {})
        repeated = fld.label == F.LABEL_REPEATED
        if o.get('use_callback') == 'true' or (repeated and fld.type == F.TYPE_MESSAGE) or (
                repeated and fld.type in (F.TYPE_BYTES, F.TYPE_STRING)):
            return 'callback'
        if repeated:
            if 'max_count' not in o:
                sys.exit(f'{self.qual[id(msg)]}.{fld.name}: a repeated scalar needs max_count')
            return 'vector'
        if fld.type == F.TYPE_MESSAGE:
            return 'message'
        if fld.type in (F.TYPE_BYTES, F.TYPE_STRING):
            return 'bytes'
        has_presence = (not self.proto3) or fld.proto3_optional or fld.HasField('oneof_index')
        return 'optional' if has_presence else 'plain'

    def ctype(self, fld):
        if fld.type == F.TYPE_ENUM:
            return self.local(fld.type_name)
        return SCALARS[fld.type][0]

    def calls(self, fld):
        if fld.type == F.TYPE_ENUM:
            return 'WriteInt32', 'ReadInt32'
        if fld.type not in SCALARS:
            return None, None
        return SCALARS[fld.type][1], SCALARS[fld.type][2]

    # --- enums ---
    def enum(self, e):
        self.w(f'enum class {e.name} : int32_t {{')
        for v in e.value:
            self.w(f'  {v.name} = {v.number},')
        self.w('};')
        self.w(f'inline const char* {e.name}ToString({e.name} value, const char* fallback) {{')
        self.w('  switch (value) {')
        seen = set()
        for v in e.value:
            if v.number in seen:
                continue
            seen.add(v.number)
            self.w(f'    case {e.name}::{v.name}: return "{v.name}";')
        self.w('  }')
        self.w('  return fallback;')
        self.w('}')
        self.w()

    # --- messages ---
    def order(self, messages, outer=''):
        """Sibling messages (inside `outer`, 'Outer::') with the ones they
        contain first."""
        by_name = {outer + m.name: m for m in messages}
        done, out = set(), []

        def visit(m):
            if outer + m.name in done:
                return
            done.add(outer + m.name)
            for fld in m.field:
                if fld.type == F.TYPE_MESSAGE and fld.label != F.LABEL_REPEATED:
                    dep = self.local(fld.type_name)
                    if dep in by_name:
                        visit(by_name[dep])
            out.append(m)
        for m in messages:
            visit(m)
        return out

    def has_callbacks(self, type_name, seen=None):
        """Whether a message of this file has callback fields, itself or in
        the messages it holds."""
        seen = seen or set()
        name = self.local(type_name)
        msg = self.msgs.get(name)
        if msg is None or name in seen:
            return False
        seen.add(name)
        for fld in msg.field:
            if self.kind(msg, fld) == 'callback':
                return True
            if fld.type == F.TYPE_MESSAGE and self.has_callbacks(fld.type_name, seen):
                return True
        return False

    def member(self, msg, fld):
        k = self.kind(msg, fld)
        n = fld.name
        if k == 'callback':
            return f'  ::pw::protobuf::Callback {n};'
        if k == 'vector':
            cap = self.opts[f'{self.qual[id(msg)]}.{fld.name}']['max_count']
            return f'  ::pw::Vector<{self.ctype(fld)}, {cap}> {n};'
        if k == 'message':
            return f'  std::optional<{self.local(fld.type_name)}::Message> {n};'
        if k == 'bytes':
            if self.proto3 and not fld.proto3_optional and not fld.HasField('oneof_index'):
                return f'  ::pw::ConstByteSpan {n};'
            return f'  std::optional<::pw::ConstByteSpan> {n};'
        if k == 'optional':
            return f'  std::optional<{self.ctype(fld)}> {n};'
        return f'  {self.ctype(fld)} {n} = {{}};'

    def message(self, msg):
        w = self.w
        fields = sorted(msg.field, key=lambda f: f.number)
        w(f'namespace {msg.name} {{')
        w()
        outer = self.qual[id(msg)].replace('.', '::') + '::'
        if '.' in self.qual[id(msg)]:
            # A nested message's enums sit in its own namespace, where the
            # fields' qualified type names find them.
            for e in msg.enum_type:
                self.enum(e)
        for nested in self.order(list(msg.nested_type), outer):
            self.message(nested)
        w('enum class Fields : uint32_t {')
        for fld in fields:
            w(f'  k{camel(fld.name)} = {fld.number},')
        w('};')
        w()
        w('struct Message {')
        for fld in fields:
            w(self.member(msg, fld))
        w('};')
        w()
        # Size.
        w('inline size_t EncodedSizeBytes(const Message& m) {')
        w('  using namespace ::pw::protobuf;')
        w('  size_t size = 0;')
        for fld in fields:
            k, n, num = self.kind(msg, fld), fld.name, fld.number
            if k == 'callback':
                continue
            if k == 'message':
                w(f'  if (m.{n}) size += SizeOfDelimitedField({num}, '
                  f'{self.local(fld.type_name)}::EncodedSizeBytes(*m.{n}));')
                continue
            if k == 'bytes':
                if 'optional' in self.member(msg, fld):
                    w(f'  if (m.{n}) size += SizeOfDelimitedField({num}, m.{n}->size());')
                else:
                    w(f'  if (!m.{n}.empty()) size += SizeOfDelimitedField({num}, m.{n}.size());')
                continue
            expr = {'optional': f'*m.{n}', 'plain': f'm.{n}', 'vector': 'v'}[k]
            size = self.scalar_size(fld, num, expr)
            if k == 'optional':
                w(f'  if (m.{n}) size += {size};')
            elif k == 'plain':
                w(f'  if (m.{n} != {self.ctype(fld)}{{}}) size += {size};')
            else:
                w(f'  for ([[maybe_unused]] const auto& v : m.{n}) size += {size};')
        w('  return size;')
        w('}')
        w()
        # Encoder.
        w('inline ::pw::Status WriteFields(::pw::protobuf::MemoryEncoder& e, const Message& m) {')
        for fld in fields:
            k, n, num = self.kind(msg, fld), fld.name, fld.number
            wr, _ = self.calls(fld)
            cast = (lambda x: f'static_cast<int32_t>({x})') if fld.type == F.TYPE_ENUM else (lambda x: x)
            if k == 'callback':
                w(f'  if (m.{n}.has_encoder()) {{')
                w(f'    if (auto s = m.{n}.Encode(e); !s.ok()) return s;')
                w('  }')
            elif k == 'message' and self.has_callbacks(fld.type_name):
                # Its size is known only once written: a nested encoder.
                w(f'  if (m.{n}) {{')
                w(f'    auto child = e.GetNestedEncoder({num});')
                w(f'    {self.local(fld.type_name)}::WriteFields(child, *m.{n}).IgnoreError();')
                w('  }')
            elif k == 'message':
                sub = self.local(fld.type_name)
                w(f'  if (m.{n}) {{')
                w(f'    ::pw::Status s = e.WriteLengthDelimitedFieldWithCallback(')
                w(f'        {num}, {sub}::EncodedSizeBytes(*m.{n}),')
                w(f'        [&m](::pw::protobuf::MemoryEncoder& body) {{ return {sub}::WriteFields(body, *m.{n}); }});')
                w('    if (!s.ok()) return s;')
                w('  }')
            elif k == 'bytes':
                if 'optional' in self.member(msg, fld):
                    w(f'  if (m.{n}) e.WriteBytes({num}, *m.{n});')
                else:
                    w(f'  if (!m.{n}.empty()) e.WriteBytes({num}, m.{n});')
            elif k == 'optional':
                w(f'  if (m.{n}) e.{wr}({num}, {cast("*m." + n)});')
            elif k == 'plain':
                w(f'  if (m.{n} != {self.ctype(fld)}{{}}) e.{wr}({num}, {cast("m." + n)});')
            else:
                w(f'  for (const auto& v : m.{n}) e.{wr}({num}, {cast("v")});')
        w('  return e.status();')
        w('}')
        w()
        w('class MemoryEncoder {')
        w(' public:')
        w('  explicit MemoryEncoder(::pw::ByteSpan buffer) : encoder_(buffer) {}')
        w('  explicit MemoryEncoder(::pw::protobuf::MemoryEncoder&& nested)')
        w('      : encoder_(std::move(nested)) {}')
        w('  ::pw::Status Write(const Message& m) { return WriteFields(encoder_, m); }')
        for fld in fields:
            k, n, num = self.kind(msg, fld), fld.name, fld.number
            c = camel(n)
            if k == 'message':
                w(f'  {self.local(fld.type_name)}::MemoryEncoder Get{c}Encoder() {{')
                w(f'    return {self.local(fld.type_name)}::MemoryEncoder(encoder_.GetNestedEncoder({num}));')
                w('  }')
            elif k == 'callback' and fld.type == F.TYPE_MESSAGE:
                w(f'  {self.local(fld.type_name)}::MemoryEncoder Get{c}Encoder() {{')
                w(f'    return {self.local(fld.type_name)}::MemoryEncoder(encoder_.GetNestedEncoder({num}));')
                w('  }')
            elif k in ('bytes', 'callback'):
                w(f'  ::pw::Status Write{c}(::pw::ConstByteSpan value) {{')
                w(f'    encoder_.WriteBytes({num}, value);')
                w('    return encoder_.status();')
                w('  }')
            else:
                wr, _ = self.calls(fld)
                arg = 'static_cast<int32_t>(value)' if fld.type == F.TYPE_ENUM else 'value'
                w(f'  ::pw::Status Write{c}({self.ctype(fld)} value) {{')
                w(f'    encoder_.{wr}({num}, {arg});')
                w('    return encoder_.status();')
                w('  }')
        w('  ::pw::Status status() const { return encoder_.status(); }')
        w('  size_t size() const { return encoder_.size(); }')
        w('  ::pw::ConstByteSpan data() const { return encoder_.data(); }')
        w('  ::pw::protobuf::MemoryEncoder& raw() { return encoder_; }')
        w()
        w(' private:')
        w('  ::pw::protobuf::MemoryEncoder encoder_;')
        w('};')
        w('using StreamEncoder = MemoryEncoder;')
        w()
        # Decoder.
        w('inline ::pw::Status ReadFields(::pw::protobuf::StreamDecoder& d, Message& m) {')
        w('  while (true) {')
        w('    ::pw::Status next = d.Next();')
        w('    if (next.IsOutOfRange()) return ::pw::OkStatus();')
        w('    if (!next.ok()) return next;')
        w('    switch (d.FieldNumber().value()) {')
        for fld in fields:
            k, n, num = self.kind(msg, fld), fld.name, fld.number
            _, rd = self.calls(fld)
            ct = self.ctype(fld) if k not in ('message', 'bytes', 'callback') else None
            w(f'      case {num}: {{')
            if k == 'callback':
                w(f'        if (m.{n}.has_decoder()) {{')
                w(f'          if (auto s = m.{n}.Decode(d); !s.ok()) return s;')
                w('        }')
            elif k == 'message':
                w('        auto nested = d.GetNestedDecoder();')
                w('        if (!nested.ok()) return nested.status();')
                w(f'        if (auto s = {self.local(fld.type_name)}::ReadFields(*nested, m.{n}.emplace()); !s.ok()) return s;')
            elif k == 'bytes':
                w('        auto value = d.ReadBytes();')
                w('        if (!value.ok()) return value.status();')
                w(f'        m.{n} = *value;')
            elif k == 'vector':
                w(f'        if (auto s = ::pw::protobuf::ReadRepeated(d, m.{n}, &::pw::protobuf::StreamDecoder::{rd}); !s.ok()) return s;')
            else:
                w(f'        auto value = d.{rd}();')
                w('        if (!value.ok()) return value.status();')
                w(f'        m.{n} = static_cast<{ct}>(*value);')
            w('        break;')
            w('      }')
        w('      default:')
        w('        break;')
        w('    }')
        w('  }')
        w('}')
        w()
        w('class StreamDecoder {')
        w(' public:')
        w('  explicit StreamDecoder(::pw::ConstByteSpan message) : decoder_(message) {}')
        w('  explicit StreamDecoder(::pw::protobuf::StreamDecoder nested) : decoder_(nested) {}')
        w('  // The rest of the message; unknown fields are skipped.')
        w('  ::pw::Status Read(Message& m) { return ReadFields(decoder_, m); }')
        w('  // Moves to the next field: OK on a whole field, OUT_OF_RANGE at the end,')
        w('  // DATA_LOSS on malformed input (every later call fails too).')
        w('  ::pw::Status Next() { return decoder_.Next(); }')
        w('  // The current field, or the status of the step that did not land on one.')
        w('  ::pw::Result<Fields> Field() const {')
        w('    ::pw::Result<uint32_t> field_number = decoder_.FieldNumber();')
        w('    if (!field_number.ok()) return field_number.status();')
        w('    return static_cast<Fields>(field_number.value());')
        w('  }')
        w('  // Readers of the current field: the status of the last step first, then')
        w('  // the check that the decoder stands on the reader\'s field.')

        def expect(field_enum, error='field_number.status()'):
            w('    ::pw::Result<uint32_t> field_number = decoder_.FieldNumber();')
            w(f'    if (!field_number.ok()) return {error};')
            w(f'    PW_CHECK(field_number.value() == static_cast<uint32_t>(Fields::{field_enum}));')

        for fld in fields:
            k, n = self.kind(msg, fld), fld.name
            c = camel(n)
            if fld.type == F.TYPE_MESSAGE:
                sub = self.local(fld.type_name)
                w(f'  ::pw::Result<{sub}::StreamDecoder> Get{c}Decoder() {{')
                expect(f'k{c}')
                w('    ::pw::Result<::pw::protobuf::StreamDecoder> nested = decoder_.GetNestedDecoder();')
                w('    if (!nested.ok()) return nested.status();')
                w(f'    return {sub}::StreamDecoder(*nested);')
                w('  }')
            elif fld.type in (F.TYPE_BYTES, F.TYPE_STRING):
                w(f'  ::pw::Result<::pw::ConstByteSpan> Read{c}() {{')
                expect(f'k{c}')
                w('    return decoder_.ReadBytes();')
                w('  }')
            else:
                _, rd = self.calls(fld)
                ct = self.ctype(fld)
                w(f'  ::pw::Result<{ct}> Read{c}() {{')
                expect(f'k{c}')
                w(f'    auto value = decoder_.{rd}();')
                w('    if (!value.ok()) return value.status();')
                w(f'    return static_cast<{ct}>(*value);')
                w('  }')
                if k == 'vector':
                    w('  // Every element of this occurrence, packed or not, into `out`: the count')
                    w('  // read; RESOURCE_EXHAUSTED when they do not fit.')
                    w(f'  ::pw::StatusWithSize Read{c}(::pw::span<{ct}> out) {{')
                    expect(f'k{c}', '::pw::StatusWithSize(field_number.status())')
                    w(f'    return ::pw::protobuf::ReadRepeatedInto(decoder_, out, '
                      f'&::pw::protobuf::StreamDecoder::{rd});')
                    w('  }')
        w('  ::pw::protobuf::StreamDecoder& raw() { return decoder_; }')
        w()
        w(' private:')
        w('  ::pw::protobuf::StreamDecoder decoder_;')
        w('};')
        w()
        w(f'}}  // namespace {msg.name}')
        w()

    def scalar_size(self, fld, num, expr):
        t = fld.type
        if t in (F.TYPE_FLOAT, F.TYPE_FIXED32):
            return f'TagSizeBytes({num}) + 4'
        if t in (F.TYPE_DOUBLE, F.TYPE_FIXED64):
            return f'TagSizeBytes({num}) + 8'
        if t == F.TYPE_BOOL:
            return f'TagSizeBytes({num}) + 1'
        if t == F.TYPE_SINT32:
            return f'TagSizeBytes({num}) + VarintSize(ZigZagEncode({expr}))'
        if t in (F.TYPE_INT32, F.TYPE_ENUM):
            return (f'TagSizeBytes({num}) + VarintSize(static_cast<uint64_t>('
                    f'static_cast<int64_t>(static_cast<int32_t>({expr}))))')
        return f'TagSizeBytes({num}) + VarintSize(static_cast<uint64_t>({expr}))'

    def generate(self, guard_name):
        w = self.w
        w(f'// Generated from {self.f.name} by tools/codegen/pwpb/pwpb_generate.py; do not edit.')
        w('#pragma once')
        w()
        for inc in ('<cstddef>', '<cstdint>', '<optional>', '<utility>', '"pw_assert/check.h"',
                    '"pw_bytes/span.h"', '"pw_containers/vector.h"',
                    '"pw_protobuf/encoder.h"', '"pw_protobuf/internal/codegen.h"',
                    '"pw_protobuf/stream_decoder.h"', '"pw_result/result.h"',
                    '"pw_span/span.h"', '"pw_status/status.h"',
                    '"pw_status/status_with_size.h"'):
            w(f'#include {inc}')
        w()
        w(f'namespace {self.ns} {{')
        w()
        for e in self.f.enum_type:
            self.enum(e)
        for m in self.order(list(self.f.message_type)):
            for e in m.enum_type:
                # Nested enums are hoisted as <Message><Enum>.
                e2 = descriptor_pb2.EnumDescriptorProto()
                e2.CopyFrom(e)
                self.enum(e2)
            self.message(m)
        w(f'}}  // namespace {self.ns}')
        return '\n'.join(self.out) + '\n'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--check', action='store_true',
                        help='compare with OUT_HEADER instead of writing it')
    parser.add_argument('descriptor_set', metavar='DESCRIPTOR_SET')
    parser.add_argument('proto_name', metavar='PROTO_NAME')
    parser.add_argument('out', metavar='OUT_HEADER')
    parser.add_argument('options', metavar='OPTIONS_FILE', nargs='?')
    parsed = parser.parse_args()
    check = parsed.check
    args = [parsed.descriptor_set, parsed.proto_name, parsed.out] + \
        ([parsed.options] if parsed.options else [])
    fds = descriptor_pb2.FileDescriptorSet()
    with open(args[0], 'rb') as f:
        fds.ParseFromString(f.read())
    target = [fd for fd in fds.file if fd.name == args[1]]
    if not target:
        sys.exit(f'{args[1]} is not in {args[0]}')
    gen = Gen(target[0], read_options(args[3] if len(args) > 3 else None))
    write_or_check(args[2], gen.generate(args[1]), check)


if __name__ == '__main__':
    main()
