#!/usr/bin/env python3
"""Fails when a core target sees a widget or GUI header.

    scripts/check-core-includes.py BUILD_DIR

Qt's include path lets `#include <QtWidgets/QWidget>` compile in any target
that links QtCore, so the build alone does not keep the core headless. This
check reads what the last build actually compiled: the compile commands of
BUILD_DIR (CMAKE_EXPORT_COMPILE_COMMANDS) and the headers each object really
included (Ninja's dependency log, `ninja -t deps`), so indirect includes
through a project header are caught as well.

Which targets are core follows from the targets, not from a list of files:
every target built from text/, article/, par2/, par2tool/, platform/, nntp/, accounts/, posting/, groups/
and cli/ is core, except the `*_ui` libraries (article/ and par2/
are pure as well: they include nothing of ours beyond themselves and text/);
in app/ only what is built from
app/shell/ is core (the window program and its libraries may use widgets). A
new dialog source goes into its folder's `*_ui` target and never trips the
check.

A core target fails when one of its translation units
  - is compiled with QT_GUI_LIB or QT_WIDGETS_LIB defined (the target links
    Qt Gui or Widgets, directly or through another target), or
  - included, directly or not, a header of a Qt GUI module.
"""

import json
import os
import re
import subprocess
import sys

CORE_FOLDERS = ("text", "article", "par2", "par2tool", "platform", "nntp", "accounts", "posting", "groups", "cli")
# Pure layers see nothing of ours but the folders named here (and the
# generated version header): an article is built from bytes and records
# alone, never from sockets, settings or files.
PURE_FOLDERS = {"article": ("article", "text"), "par2": ("par2", "text")}
GUI_DEFINES = re.compile(r"(?:^|\s)-DQT_(GUI|WIDGETS|OPENGL|OPENGLWIDGETS|PRINTSUPPORT)_LIB\b")
GUI_MODULES = ("QtGui", "QtWidgets", "QtOpenGL", "QtOpenGLWidgets", "QtPrintSupport")
# <qt6>/QtGui/qpainter.h, <qt6>/QtWidgets/QWidget, and the framework form on macOS.
GUI_HEADER = re.compile(
    r"[/\\](?:" + "|".join(GUI_MODULES) + r")(?:\.framework[/\\]Headers)?[/\\][^/\\]+$")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OBJECT_DIR = re.compile(r"(?:^|/)CMakeFiles/([^/]+)\.dir/")


def target_of(build, obj):
    """(folder of the target below the build tree, target name), or None."""
    relative = os.path.relpath(obj, build).replace(os.sep, "/")
    match = OBJECT_DIR.search(relative)
    if not match:
        return None
    folder = relative[: match.start()].split("/")[0] if match.start() > 0 else ""
    return folder, match.group(1)


def object_of(entry, build):
    if "output" in entry:
        out = entry["output"]
    else:
        parts = entry.get("arguments") or entry["command"].split()
        out = parts[parts.index("-o") + 1]
    if not os.path.isabs(out):
        out = os.path.join(entry.get("directory", build), out)
    return os.path.normpath(out)


def ninja_deps(build):
    """{object path relative to build: [included files]} from the Ninja log."""
    text = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True,
                          capture_output=True, text=True).stdout
    deps = {}
    current = None
    for line in text.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = []
        elif current is not None:
            deps[current].append(line.strip())
    return deps


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    commands_file = os.path.join(build, "compile_commands.json")
    if not os.path.exists(os.path.join(build, "build.ninja")) or not os.path.exists(commands_file):
        sys.exit(f"{build}: not a Ninja build with compile_commands.json")
    with open(commands_file, encoding="utf-8") as f:
        commands = json.load(f)
    deps = ninja_deps(build)

    units = []  # (target, source, object, command)
    shell_targets = set()
    for entry in commands:
        obj = object_of(entry, build)
        found = target_of(build, obj)
        if found is None:
            continue
        folder, target = found
        source = os.path.normpath(os.path.join(entry.get("directory", build), entry["file"]))
        if folder == "app" and "/app/shell/" in source.replace(os.sep, "/"):
            shell_targets.add(target)
        if folder in CORE_FOLDERS and not target.endswith("_ui") or folder == "app":
            units.append((folder, target, source, obj,
                          entry.get("command") or " ".join(entry.get("arguments", []))))

    problems = []
    checked = set()
    for folder, target, source, obj, command in units:
        if folder == "app" and target not in shell_targets:
            continue
        checked.add(target)
        source = os.path.relpath(source, ROOT)
        defines = GUI_DEFINES.search(command)
        if defines:
            problems.append(f"{target}: {source} is compiled with -DQT_{defines.group(1)}_LIB "
                            f"(the target links a Qt GUI module)")
        included = deps.get(os.path.relpath(obj, build))
        if included is None:
            problems.append(f"{target}: {source} has no dependency record; build {build} first")
            continue
        for header in included:
            if GUI_HEADER.search(header):
                problems.append(f"{target}: {source} includes {header}")
                break
        allowed = PURE_FOLDERS.get(folder)
        for header in included if allowed else []:
            path = os.path.abspath(header if os.path.isabs(header) else os.path.join(build, header))
            if not path.startswith(ROOT + os.sep) or path.startswith(build + os.sep):
                continue
            owner = os.path.relpath(path, ROOT).split(os.sep)[0]
            if owner not in allowed:
                problems.append(f"{target}: {source} includes {os.path.relpath(path, ROOT)}, "
                                f"outside {' and '.join(f'{a}/' for a in allowed)}")
                break

    if not checked:
        sys.exit(f"{build}: no core target found in compile_commands.json")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print("Core targets must stay headless: move widget code into a *_ui target "
              "or into the quillet program.", file=sys.stderr)
        return 1
    print(f"Core includes: {len(checked)} targets headless ({', '.join(sorted(checked))}).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
