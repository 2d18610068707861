#!/usr/bin/python3
"""Frozen interface versions: the generator refuses definitions that moved
from their kept dump and dumps that moved from their hash, on a copy of the
tree's frozen management package; freezing a new version; the dump of a
version not yet frozen."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, 'aidl_generate.py')
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
MANAGEMENT = os.path.join(ROOT, 'ap', 'interfaces', 'vek_management')
PACKAGE = 'com.norvale.android.wearable.zandrel.vek.aidl'
# The hash peers of version 2 know (published before its dump was kept).
PUBLISHED = '472e69801bc6185a7ef0e383237b2c1ddbfb0b3d'


def generate(folder, *extra):
    """Runs the generator on the package copied to 'folder'; returns
    (exit status, stderr)."""
    sources = sorted(os.path.join(folder, 'aidl', n) for n in os.listdir(os.path.join(folder, 'aidl'))
                     if n.endswith('.aidl'))
    args = ['--frozen', os.path.join(folder, 'aidl', 'frozen'), '--api', os.path.join(folder, 'aidl_api')]
    if '--freeze' not in extra and '--update-api' not in extra:
        args += ['--out', os.path.join(folder, 'out')]
    p = subprocess.run([sys.executable, GENERATOR] + args + list(extra) + sources,
                       capture_output=True, text=True)
    return p.returncode, p.stderr


def edit(path, old, new):
    with open(path) as f:
        text = f.read()
    assert old in text, (path, old)
    with open(path, 'w') as f:
        f.write(text.replace(old, new, 1))


def reported_hash(folder, interface):
    path = os.path.join(folder, 'out', 'include', 'aidl', *PACKAGE.split('.'), interface + '.h')
    with open(path) as f:
        return re.search(r'hash = "([0-9a-f]+|notfrozen)"', f.read()).group(1)


class FrozenPackageTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        for name in ('aidl', 'aidl_api'):
            shutil.copytree(os.path.join(MANAGEMENT, name), os.path.join(self.folder, name))
        self.service = os.path.join(self.folder, 'aidl', 'IVekManagementService.aidl')
        self.dump = os.path.join(self.folder, 'aidl_api', PACKAGE, '2')

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_the_tree_passes_and_reports_the_published_hash(self):
        status, err = generate(self.folder)
        self.assertEqual(status, 0, err)
        self.assertEqual(reported_hash(self.folder, 'IVekManagementService'), PUBLISHED)
        self.assertEqual(reported_hash(self.folder, 'IVekSkorvelEventListener'), PUBLISHED)

    def test_comments_and_spelling_are_not_the_interface(self):
        # A doc comment, a type spelt with its package, the argument's
        # direction written out: the same definition.
        edit(self.service, 'All\n * methods are two-way.', 'Every method is two-way.')
        edit(self.service, 'void requestReboot();', '// Restarts the MCU.\n    void requestReboot();')
        edit(self.service, 'isVekFeatureEnabled(int featureId)', 'isVekFeatureEnabled(in int featureId)')
        edit(self.service, 'in DynamicConfiguration', f'in {PACKAGE}.DynamicConfiguration')
        status, err = generate(self.folder)
        self.assertEqual(status, 0, err)

    CHANGES = [
        # A method inserted in the middle: every later transaction code moves.
        ('method inserted', 'IVekManagementService.aidl', 'void requestReboot();',
         'void flush();\n    void requestReboot();',
         "IVekManagementService.aidl:13: IVekManagementService differs from the frozen version 2 "
         "(", "line 7 of the dump is 'void requestReboot();', the definition makes "
         "'void flush();'"),
        ('method appended', 'IVekManagementService.aidl', 'int featureId);',
         'int featureId);\n    void flush();', 'IVekManagementService differs from the frozen '
         'version 2', "line 10 of the dump is '}', the definition makes 'void flush();'"),
        ('argument retyped', 'IVekManagementService.aidl', 'int featureId', 'long featureId',
         'IVekManagementService differs', "isVekFeatureEnabled(in long featureId);'"),
        ('result made non-null', 'IVekManagementService.aidl', '@nullable VekFeatureGate',
         'VekFeatureGate', 'IVekManagementService differs', 'VekFeatureGate isVekFeatureEnabled'),
        ('field added', 'DynamicConfiguration.aidl', 'PersistableBundle flags;',
         'PersistableBundle flags;\n    int more;', 'DynamicConfiguration differs', "'int more;'"),
        ('two-way made one-way', 'IVekSkorvelEventListener.aidl', 'interface IVek',
         'oneway interface IVek', 'IVekSkorvelEventListener differs', "'oneway interface"),
    ]

    def test_a_changed_definition_is_refused(self):
        for name, file, old, new, *messages in self.CHANGES:
            with self.subTest(name):
                self.setUp()
                edit(os.path.join(self.folder, 'aidl', file), old, new)
                status, err = generate(self.folder)
                self.assertNotEqual(status, 0)
                for message in messages:
                    self.assertIn(message, err)
                self.assertFalse(os.path.exists(os.path.join(self.folder, 'out')))

    def test_a_type_gone_or_added_is_refused(self):
        os.rename(os.path.join(self.folder, 'aidl', 'VekFeatureGate.aidl'),
                  os.path.join(self.folder, 'VekFeatureGate.aidl'))
        edit(self.service, '@nullable VekFeatureGate', 'boolean')
        edit(self.service, 'import com.norvale.android.wearable.zandrel.vek.aidl.VekFeatureGate;\n',
             '')
        status, err = generate(self.folder)
        self.assertNotEqual(status, 0)
        self.assertIn('IVekManagementService differs', err)
        self.setUp()
        with open(os.path.join(self.folder, 'aidl', 'Extra.aidl'), 'w') as f:
            f.write(f'package {PACKAGE};\nparcelable Extra {{ int x; }}\n')
        status, err = generate(self.folder)
        self.assertNotEqual(status, 0)
        self.assertIn('Extra.aidl:2: Extra is not in the frozen version 2', err)

    def test_an_edited_dump_is_refused(self):
        cases = [
            # The definition and its dump changed together: the dump no longer
            # hashes to what was recorded when it was frozen.
            ('dump and definition edited', lambda: (
                edit(self.service, 'void requestReboot();', 'void flush();\n    void requestReboot();'),
                edit(os.path.join(self.dump, 'IVekManagementService.aidl'), 'void requestReboot();',
                     'void flush();\n    void requestReboot();')),
             'the dump of version 2 hashes to'),
            ('dump edited', lambda: edit(os.path.join(self.dump, 'VekFeatureGate.aidl'),
                                         'boolean enabled;', 'boolean enabled = true;'),
             '.hash:3: the dump of version 2 hashes to 6da1b7feaf0e79b9ea9080d511488f05b972f300, '
             'not the recorded 017c85db77d2198bc1002d84494c40e3962d4d09'),
            ('dump file removed', lambda: os.remove(os.path.join(self.dump, 'VekFeatureGate.aidl')),
             'the dump of version 2 hashes to'),
            ('hash removed', lambda: os.remove(os.path.join(self.dump, '.hash')),
             'the dump of version 2 has lost its .hash'),
            ('dump removed', lambda: shutil.rmtree(self.dump),
             'version 2 of com.norvale.android.wearable.zandrel.vek.aidl is frozen but has no dump'),
        ]
        for name, change, message in cases:
            with self.subTest(name):
                self.setUp()
                change()
                status, err = generate(self.folder)
                self.assertNotEqual(status, 0)
                self.assertIn(message, err)

    def test_a_frozen_version_is_not_frozen_again(self):
        status, err = generate(self.folder, '--freeze')
        self.assertNotEqual(status, 0)
        self.assertIn('version 2 of com.norvale.android.wearable.zandrel.vek.aidl is frozen already',
                      err)


class FreezingTest(unittest.TestCase):
    """A new version: frozen from its definitions, it reports the hash of its
    dump, and it stays as it was frozen."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        os.mkdir(os.path.join(self.folder, 'aidl'))
        files = {'IA.aidl': 'package p;\n/** A. */\ninterface IA {\n    void a(in P p);\n'
                            '    oneway void b(in E[] e);\n}\n',
                 'P.aidl': 'package p;\nparcelable P { int x = 3; @nullable String s; }\n'
                           '@Backing(type="int") enum E { A = 2, B }\n',
                 'frozen': 'version 5\nnotfrozen\n'}
        for name, text in files.items():
            with open(os.path.join(self.folder, 'aidl', name), 'w') as f:
                f.write(text)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_freeze(self):
        status, err = generate(self.folder)
        self.assertEqual(status, 0, err)
        self.assertEqual(reported_hash_of(self.folder, 'IA'), 'notfrozen')
        status, err = generate(self.folder, '--freeze')
        self.assertEqual(status, 0, err)
        with open(os.path.join(self.folder, 'aidl', 'frozen')) as f:
            self.assertEqual(f.read(), 'version 5\nfrozen\n')
        dump = os.path.join(self.folder, 'aidl_api', 'p', '5')
        self.assertEqual(sorted(os.listdir(dump)), ['.hash', 'E.aidl', 'IA.aidl', 'P.aidl'])
        with open(os.path.join(dump, 'P.aidl')) as f:
            self.assertIn('parcelable P {\n    int x = 3;\n    @nullable String s;\n}', f.read())
        with open(os.path.join(dump, 'E.aidl')) as f:
            self.assertIn('@Backing(type="int")\nenum E {\n    A = 2,\n    B = 3,\n}', f.read())
        # The hash: SHA-1 of each file's name, a newline and its text, in name
        # order, then the version.
        h = hashlib.sha1()
        for name in ('E.aidl', 'IA.aidl', 'P.aidl'):
            with open(os.path.join(dump, name), 'rb') as f:
                h.update(name.encode() + b'\n' + f.read())
        h.update(b'5')
        with open(os.path.join(dump, '.hash')) as f:
            self.assertEqual(f.read(), h.hexdigest() + '\n')
        status, err = generate(self.folder)
        self.assertEqual(status, 0, err)
        self.assertEqual(reported_hash_of(self.folder, 'IA'), h.hexdigest())
        edit(os.path.join(self.folder, 'aidl', 'P.aidl'), 'B }', 'B, C }')
        status, err = generate(self.folder)
        self.assertNotEqual(status, 0)
        self.assertIn("E differs from the frozen version 5", err)

    def test_current_dump(self):
        # A version not yet frozen is checked against aidl_api/<package>/current/.
        status, err = generate(self.folder, '--check')
        self.assertNotEqual(status, 0)
        self.assertIn('p has no dump of its current definition', err)
        status, err = generate(self.folder, '--update-api')
        self.assertEqual(status, 0, err)
        self.assertEqual(generate(self.folder)[0], 0)
        self.assertEqual(generate(self.folder, '--check')[0], 0)
        edit(os.path.join(self.folder, 'aidl', 'IA.aidl'), 'void a(in P p);', 'void a(in P q);')
        self.assertEqual(generate(self.folder)[0], 0)  # the build goes on
        status, err = generate(self.folder, '--check')
        self.assertNotEqual(status, 0)
        self.assertIn('IA differs from the dump of the current definition', err)
        self.assertEqual(generate(self.folder, '--update-api')[0], 0)
        self.assertEqual(generate(self.folder, '--check')[0], 0)


def reported_hash_of(folder, interface):
    with open(os.path.join(folder, 'out', 'include', 'aidl', 'p', interface + '.h')) as f:
        return re.search(r'hash = "([0-9a-f]+|notfrozen)"', f.read()).group(1)


if __name__ == '__main__':
    unittest.main()
