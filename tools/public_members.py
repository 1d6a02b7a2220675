#!/usr/bin/env python3
"""Counts the public members of C++ classes, read from clang's AST.

Usage: tools/public_members.py [--build DIR] [--using] [CLASS ...]
  DIR      a configured build tree (default build/release); its compile_commands.json
           gives the include paths and flags of the class's header.
  --using  counts the members that public using-declarations bring in from a base
           as well (each overload once, by the kind of member it is), marked
           "(using)" and added up apart.
  CLASS    fully qualified names; default: the engine's, machine's and view's main classes.

Needs clang++-14; warnings are off, as the flags are the build compiler's.
Counted: every member a class declares itself in its public part: functions
(constructors, destructor, operators, static ones, templates, deleted and defaulted
ones, each overload once), static data members and non-static data members. Not
counted: nested types, type aliases, using-declarations (unless --using),
static_asserts, friends, members the compiler declares implicitly, inherited
members. "data" is the non-static data members among them.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLASSES = ['vo808::circuit::LinkedCircuit', 'vo808::Voice', 'vo808::CircuitSet', 'vo808::StretchSchedule',
           'vo808::VoiceEngine', 'VO808Processor', 'vo808::HardwareView']
SOURCES = ('engine', 'machine', 'driver', 'host', 'view', 'apps')
FUNCTIONS = {'CXXMethodDecl', 'CXXConstructorDecl', 'CXXDestructorDecl', 'CXXConversionDecl',
             'FunctionTemplateDecl'}


def find_header(name):
    """The header that defines the class named by the last part of `name`."""
    pattern = re.compile(r'^\s*(class|struct)\s+%s\b[^;]*$' % re.escape(name.split('::')[-1]))
    for top in SOURCES:
        for folder, _, files in sorted(os.walk(os.path.join(ROOT, top))):
            for file in sorted(f for f in files if f.endswith('.h')):
                path = os.path.join(folder, file)
                with open(path, encoding='utf-8') as text:
                    if any(pattern.match(line) for line in text):
                        return path
    sys.exit('no header defines ' + name)


def flags_for(header, commands):
    """The flags of a translation unit from the header's folder (plain or unity build)."""
    folder = os.path.dirname(header)

    def covers(entry):
        if os.path.dirname(entry['file']) == folder:
            return True
        if '/Unity/' not in entry['file']:
            return False
        with open(entry['file'], encoding='utf-8') as text:
            return '"%s/' % folder in text.read()

    entry = next((e for e in commands if covers(e)), None)
    if entry is None:
        sys.exit('no compile command for the folder of ' + header)
    words = entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])
    flags, at = [], 1
    while at < len(words):
        if words[at] in ('-o', '-c'):  # the output and the source file: not wanted
            at += 2
        else:
            flags.append(words[at])
            at += 1
    return entry['directory'], flags


def record_of(name, header, commands):
    directory, flags = flags_for(header, commands)
    command = ['clang++-14', '-x', 'c++', *flags, '-fsyntax-only', '-w', '-Xclang', '-ast-dump=json',
               '-Xclang', '-ast-dump-filter=' + name, '-']
    try:
        run = subprocess.run(command, input='#include "%s"\n' % header, capture_output=True, text=True,
                             cwd=directory)
    except FileNotFoundError:
        sys.exit('public_members.py: needs clang++-14, which is not on PATH: install Debian\'s clang '
                 '(apt-get install clang; scripts/packages.txt lists it)')
    if run.returncode != 0:
        sys.exit('clang failed on %s:\n%s' % (header, run.stderr[-3000:]))
    decoder, text, at = json.JSONDecoder(), run.stdout, 0
    last = name.split('::')[-1]
    while (at := text.find('{', at)) >= 0:
        node, at = decoder.raw_decode(text, at)
        if node.get('kind') == 'CXXRecordDecl' and node.get('name') == last and node.get('completeDefinition'):
            return node
    sys.exit('clang shows no definition of ' + name)


def kind_of(node):
    """'function', 'static' or 'data' for a member declaration, else None."""
    if node['kind'] in FUNCTIONS:
        return 'function'
    return {'VarDecl': 'static', 'FieldDecl': 'data'}.get(node['kind'])


def public_members(record, with_using=False):
    """(kind, name, by using) of each public member; with_using, also each overload
    a public using-declaration brings in (its implicit UsingShadowDecls)."""
    access = 'public' if record.get('tagUsed') != 'class' else 'private'
    members = []
    for node in record.get('inner', []):
        if node['kind'] == 'AccessSpecDecl':
            access = node['access']
        elif node['kind'] == 'UsingShadowDecl':
            kind = kind_of(node.get('target', {}))
            if with_using and access == 'public' and kind:
                members.append((kind, node['target']['name'], True))
        elif node.get('access', access) == 'public' and not node.get('isImplicit') and kind_of(node):
            members.append((kind_of(node), node['name'], False))
    return members


def names(members, kind):
    counts = {}
    for member_kind, name, by_using in members:
        if member_kind == kind:
            shown = name + ' (using)' if by_using else name
            counts[shown] = counts.get(shown, 0) + 1
    return ' '.join(name if n == 1 else '%s x%d' % (name, n) for name, n in counts.items())


def main():
    parser = argparse.ArgumentParser(description='Counts the public members of C++ classes.')
    parser.add_argument('--build', default=os.path.join(ROOT, 'build', 'release'))
    parser.add_argument('--using', action='store_true', dest='with_using')
    parser.add_argument('classes', nargs='*', default=CLASSES)
    arguments = parser.parse_args()
    commands_path = os.path.join(arguments.build, 'compile_commands.json')
    try:
        with open(commands_path, encoding='utf-8') as text:
            commands = json.load(text)
    except OSError as error:
        sys.exit('public_members.py: cannot read %s: %s; --build names a configured build folder '
                 '(source scripts/setup.sh && kestrum_configure build/release makes one)'
                 % (commands_path, error.strerror))
    for name in arguments.classes:
        members = public_members(record_of(name, find_header(name), commands), arguments.with_using)
        count = {kind: sum(1 for k, _, _ in members if k == kind) for kind in ('function', 'static', 'data')}
        used = sum(1 for _, _, by_using in members if by_using)
        if arguments.with_using:
            print('%s: %d public members, %d data; %d declared here, %d by using-declarations'
                  % (name, len(members), count['data'], len(members) - used, used))
        else:
            print('%s: %d public members, %d data' % (name, len(members), count['data']))
        for kind, title in (('function', 'functions'), ('static', 'static data'), ('data', 'data')):
            print('  %s (%d): %s' % (title, count[kind], names(members, kind)))


if __name__ == '__main__':
    main()
