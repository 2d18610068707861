#!/usr/bin/python3
"""aidl_generate.py on small packages: what it writes for each kind of type
and the file:line errors it gives on faulty definitions."""

import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'aidl_generate.py')


def run(files, *args):
    """Writes 'files' (name -> text) to a fresh folder and runs the generator
    on them; returns (exit status, stderr, output folder)."""
    folder = tempfile.mkdtemp()
    paths = []
    for name, text in files.items():
        path = os.path.join(folder, name)
        with open(path, 'w') as f:
            f.write(text)
        if name.endswith('.aidl'):
            paths.append(path)
    out = os.path.join(folder, 'out')
    extra = [a.replace('{dir}', folder) for a in args]
    p = subprocess.run([sys.executable, GENERATOR, '--out', out] + extra + paths,
                       capture_output=True, text=True)
    return p.returncode, p.stderr, out


def read(out, path):
    with open(os.path.join(out, path)) as f:
        return f.read()


class ErrorsTest(unittest.TestCase):
    CASES = [
        ('no package', 'interface IA { void a(); }', 'a.aidl:1: a file starts with its package'),
        ('unknown type', 'package p;\ninterface IA {\n  void a(in Missing m);\n}',
         "a.aidl:3: unknown type 'Missing'"),
        ('inout argument', 'package p;\ninterface IA {\n  void a(inout int[] v);\n}',
         'a.aidl:3: inout arguments are not supported (method a)'),
        ('oneway out', 'package p;\noneway interface IA {\n  void a(out int[] v);\n}',
         'a.aidl:3: oneway method a cannot have out arguments'),
        ('fixed string array', 'package p;\nparcelable P {\n  String[4] x;\n}',
         'a.aidl:3: fixed-size arrays are of int only'),
        ('oneway result', 'package p;\noneway interface IA {\n  int a();\n}',
         'a.aidl:3: oneway method a cannot return a value'),
        ('nullable int', 'package p;\nparcelable P {\n  @nullable int x;\n}',
         'a.aidl:3: int cannot be @nullable'),
        ('code out of place', 'package p;\ninterface IA {\n  void a() = 2;\n}',
         'a.aidl:3: method a is transaction 1 by its place, not 2'),
        ('overload', 'package p;\ninterface IA {\n  void a();\n  void a(int x);\n}',
         'a.aidl:4: method a is declared twice'),
        ('missing semicolon', 'package p;\nparcelable P {\n  int x\n}',
         "a.aidl:4: expected ';', found '}'"),
        ('bad character', 'package p;\nparcelable P {\n  int x; #\n}',
         "a.aidl:3: unexpected character '#'"),
        ('enum backing', 'package p;\n@Backing(type="float")\nenum E { A }',
         "a.aidl:3: an enum is backed by byte, int or long, not 'float'"),
        ('empty union', 'package p;\nunion U {\n}', 'a.aidl:2: union U has no members'),
        ('two packages', 'package p;\nparcelable P { int x; }', 'b.aidl:1: package q differs'),
        ('unterminated', 'package p;\ninterface IA {\n  void a();\n',
         "a.aidl:4: expected a type, found 'end of file'"),
    ]

    def test_errors_name_file_and_line(self):
        for name, text, message in self.CASES:
            with self.subTest(name):
                files = {'a.aidl': text}
                if name == 'two packages':
                    files['b.aidl'] = 'package q;\nparcelable Q { int y; }'
                status, err, _ = run(files)
                self.assertNotEqual(status, 0)
                self.assertIn(message, err)

    def test_frozen_file_errors(self):
        iface = {'a.aidl': 'package p;\ninterface IA { void a(); }'}
        for frozen, message in [
                ('version 1\n* ' + 'a' * 40, 'frozen:2: a frozen version\'s hashes are kept with '
                 'its dump, in aidl_api/<package>/<version>/.hash'),
                ('frozen', 'frozen:1: the frozen file gives no version'),
                ('version 1', 'frozen:1: the frozen file says neither "frozen" nor "notfrozen"'),
                ('version 0\nfrozen', "frozen:1: a version is a number from 1, not '0'"),
                ('version 1\nfrozen', 'frozen:1: version 1 is frozen: its dump folder (--api) '
                 'is needed')]:
            with self.subTest(frozen):
                status, err, _ = run(dict(iface, frozen=frozen), '--frozen', '{dir}/frozen')
                self.assertNotEqual(status, 0)
                self.assertIn(message, err)


class OutputTest(unittest.TestCase):
    PACKAGE = {
        'IA.aidl': '''package p.q;
import p.q.IB;
/** Does a. */
@VintfStability
interface IA {
    @Backing(type="byte")
    enum Mode { OFF, ON = 5, MORE }
    const int LIMIT = 7;
    oneway void send(in Mode mode, in @nullable String[] names);
    @nullable U pick(int which, in IB other);
}
''',
        'IB.aidl': 'package p.q;\nimport p.q.IA;\ninterface IB { void take(in IA a); }\n',
        'U.aidl': '''package p.q;
union U { int number; String text; P record; }
parcelable P { float f = 1; boolean b = true; IA.Mode m = IA.Mode.MORE; byte[] raw; }
''',
        'frozen': 'version 3\nnotfrozen\n',
    }

    def generate(self):
        """The package frozen at version 3, with the hashes of its interfaces
        published before its dump was kept (one for IB alone)."""
        status, err, out = run(self.PACKAGE, '--frozen', '{dir}/frozen', '--api', '{dir}/api',
                               '--freeze')
        self.assertEqual(status, 0, err)
        folder = os.path.dirname(out)
        with open(os.path.join(folder, 'api', 'p.q', '3', '.hash'), 'a') as f:
            f.write('* ' + '0123456789' * 4 + '\nIB ' + 'f' * 40 + '\n')
        self.frozen_args = ['--frozen', os.path.join(folder, 'frozen'),
                            '--api', os.path.join(folder, 'api')]
        p = subprocess.run([sys.executable, GENERATOR, '--out', out] + self.frozen_args +
                           [os.path.join(folder, n) for n in ('IA.aidl', 'IB.aidl', 'U.aidl')],
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        return out

    def test_interface_shape(self):
        out = self.generate()
        h = read(out, 'include/aidl/p/q/IA.h')
        for line in [
                'enum class Mode : int8_t {\n    OFF = 0,\n    ON = 5,\n    MORE = 6,\n  };',
                'static inline const int32_t version = 3;',
                'static inline const std::string hash = "0123456789012345678901234567890123456789";',
                'static constexpr int32_t LIMIT = 7;',
                'TRANSACTION_send = FIRST_CALL_TRANSACTION + 0;',
                'TRANSACTION_pick = FIRST_CALL_TRANSACTION + 1;',
                'virtual ndk::ScopedAStatus send(IA::Mode in_mode, const std::optional<std::vector<'
                'std::optional<std::string>>>& in_names) = 0;',
                'virtual ndk::ScopedAStatus pick(int32_t in_which, const std::shared_ptr<IB>& '
                'in_other, std::optional<U>* _aidl_return) = 0;',
                'class IADefault : public IA', 'class BpA : public ndk::BpCInterface<IA>',
                'class BnA : public ndk::BnCInterface<IA>', '// Does a.']:
            self.assertIn(line, h)
        self.assertIn('"f' + 'f' * 39 + '"', read(out, 'include/aidl/p/q/IB.h'))
        self.assertIn('#include "aidl/p/q/IA.h"', read(out, 'include/aidl/p/q/BnA.h'))
        src = read(out, 'src/IA.cpp')
        for line in ['aidl_support::ServeOneway(impl.get(), &I::send, in)',
                     'aidl_support::ServeTwoWay(impl.get(), &I::pick, in, out)',
                     'aidl_support::CallOneway(asBinder(), TRANSACTION_send, in_mode, in_names)',
                     'AIBinder_markVintfStability(binder)',
                     'const char* IA::descriptor = "p.q.IA";']:
            self.assertIn(line, src)
        self.assertIn('AIBinder_markVendorStability(binder)', read(out, 'src/IB.cpp'))

    def test_parcelable_and_union_shape(self):
        out = self.generate()
        h = read(out, 'include/aidl/p/q/P.h')
        for line in ['float f = 1.0f;', 'bool b = true;', 'IA::Mode m = IA::Mode::MORE;',
                     'std::vector<uint8_t> raw;', 'bool operator==(const P&) const = default;']:
            self.assertIn(line, h)
        self.assertIn('aidl_support::ReadParcelable(parcel, &f, &b, &m, &raw)',
                      read(out, 'src/P.cpp'))
        u = read(out, 'include/aidl/p/q/U.h')
        self.assertIn('std::variant<int32_t, std::string, P> value_;', u)
        self.assertIn('case Tag::record: {', read(out, 'src/U.cpp'))

    def test_text_forms(self):
        out = self.generate()
        self.assertIn('aidl_support::text::Record("P", "f", f, "b", b, "m", m, "raw", raw)',
                      read(out, 'src/P.cpp'))
        self.assertIn('aidl_support::text::Member("U", "text", get<Tag::text>())',
                      read(out, 'src/U.cpp'))
        h = read(out, 'include/aidl/p/q/IA.h')
        self.assertIn('inline std::string toString(IA::Mode value) {', h)
        self.assertIn('case IA::Mode::ON:\n      return "ON";', h)
        self.assertIn('return aidl_support::text::Number(value);', h)
        # An interface reference has no text: its holder has no toString.
        status, err, out = run({'a.aidl': 'package p;\ninterface IA { void a(); }\n'
                                          'parcelable P { IA a; int n; }'})
        self.assertEqual(status, 0, err)
        self.assertNotIn('toString', read(out, 'include/aidl/p/P.h'))

    def test_union_records_are_declared_beside_it(self):
        status, err, out = run({'a.aidl': 'package p;\nunion U {\n'
                                          '  parcelable R { int x = 1; }\n  R r;\n  int n;\n}'})
        self.assertEqual(status, 0, err)
        h = read(out, 'include/aidl/p/U.h')
        self.assertLess(h.index('struct UMembers {'), h.index('class U {'))
        self.assertIn('using R = UMembers::R;', h)
        status, err, _ = run({'a.aidl': 'package p;\nparcelable P {\n  union U {\n'
                                        '    parcelable R { int x; }\n    R r;\n  }\n  U u;\n}'})
        self.assertNotEqual(status, 0)
        self.assertIn('a.aidl:3: union U is nested and has nested parcelables', err)

    def test_list_and_check(self):
        out = self.generate()
        folder = os.path.dirname(out)
        sources = [os.path.join(folder, n) for n in ('IA.aidl', 'IB.aidl', 'U.aidl')]
        listed = subprocess.run(
            [sys.executable, GENERATOR, '--out', os.path.join(folder, 'elsewhere'), '--list'] +
            self.frozen_args + sources, capture_output=True, text=True, check=True).stdout.split()
        self.assertEqual(len(listed), 12)  # 3 I/Bp/Bn x 2, P.h, U.h, 4 sources
        self.assertFalse(os.path.exists(os.path.join(folder, 'elsewhere')))
        with open(os.path.join(out, 'src', 'P.cpp'), 'a') as f:
            f.write('// edited\n')
        p = subprocess.run([sys.executable, GENERATOR, '--out', out, '--check'] +
                           self.frozen_args + sources, capture_output=True, text=True)
        self.assertNotEqual(p.returncode, 0)
        self.assertIn('P.cpp is out of date', p.stderr)


if __name__ == '__main__':
    unittest.main()
