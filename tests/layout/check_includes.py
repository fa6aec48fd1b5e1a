#!/usr/bin/env python3
"""Checks the include lines of src/: each folder includes only its own
headers and those of the folders below it, and no unit includes, through
any chain of headers, one that includes it back.

    check_includes.py SRC
"""
import pathlib
import re
import sys

# What each folder may use besides itself; main.cpp may use them all.
BELOW = {
    'platform': set(),
    'bitmap': {'platform'},
    'view': {'bitmap', 'platform'},
    'inspector': {'bitmap', 'platform'},
    'app': {'view', 'inspector', 'bitmap', 'platform'},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of(path):
    """A unit is a header and its sources: x.h, x.cpp and x_win.cpp."""
    name = path.stem
    return name[:-len('_win')] if name.endswith('_win') else name


def main(src):
    src = pathlib.Path(src)
    files = sorted(p for p in src.rglob('*') if p.suffix in ('.h', '.cpp'))
    folder_of_header = {p.name: p.parent.name for p in files if p.suffix == '.h'}
    faults = []
    uses = {}
    for path in files:
        folder = path.parent.name if path.parent != src else None
        if path.parent != src and folder not in BELOW:
            faults.append(f'{path.relative_to(src)}: a folder of src/ that this check does not know')
            continue
        for header in INCLUDE.findall(path.read_text(encoding='utf-8')):
            if header.endswith('.moc'):
                continue
            if header.startswith('ui_'):
                if folder != 'app':
                    faults.append(f'{path.relative_to(src)}: a form of the application, {header}')
                continue
            target = folder_of_header.get(header)
            if target is None:
                faults.append(f'{path.relative_to(src)}: {header} is no header of src/')
                continue
            if folder is not None and target != folder and target not in BELOW[folder]:
                faults.append(f'{path.relative_to(src)}: {folder}/ includes {target}/{header}, '
                              f'from a folder above it or beside it')
            uses.setdefault(unit_of(path), set()).add(unit_of(pathlib.Path(header)))

    # A circle among the units, found by a depth-first walk.
    state = {}
    stack = []

    def walk(unit):
        state[unit] = 'open'
        stack.append(unit)
        for used in sorted(uses.get(unit, ())):
            if used == unit:
                continue
            if state.get(used) == 'open':
                circle = stack[stack.index(used):] + [used]
                faults.append('units that include each other: ' + ' -> '.join(circle))
            elif used not in state:
                walk(used)
        stack.pop()
        state[unit] = 'done'

    for unit in sorted(uses):
        if unit not in state:
            walk(unit)

    for fault in faults:
        print(fault)
    print(f'{len(files)} files of {src} checked, {len(faults)} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
