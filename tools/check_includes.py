#!/usr/bin/env python3
"""Fails when a project #include runs against the layers of the source tree.

  look/          includes platform/ and look/ only (no page, no model, nothing of app/)
  steam/views/   includes the models and look/; no bottle-pages/, no app/
  bottle-pages/  includes the models and look/; no steam/views/, no app/
  app/           includes anything
  models         platform/ < bottles/ < steam/ (outside views/): no widget, GUI or SVG
                 header and nothing of the view folders

usage: check_includes.py [--root DIR] [--qt-headers DIR]
"""
import argparse
import glob
import os
import re
import sys

# Which project folders each layer may include.
ALLOWED = {
    "platform": {"platform"},
    "bottles": {"platform", "bottles"},
    "steam": {"platform", "bottles", "steam"},
    "look": {"platform", "look"},
    "steam/views": {"platform", "bottles", "steam", "look", "steam/views"},
    "bottle-pages": {"platform", "bottles", "steam", "look", "bottle-pages"},
    "app": {"platform", "bottles", "steam", "look", "steam/views", "bottle-pages", "app"},
}
MODELS = {"platform", "bottles", "steam"}
# Project folders that an include can name; anything else ("tests/...", <...>) is not checked here.
PROJECT = ["steam/views", "platform", "bottles", "steam", "look", "bottle-pages", "app"]
VIEW_MODULES = ["QtWidgets", "QtGui", "QtSvg", "QtSvgWidgets", "QtOpenGL", "QtOpenGLWidgets"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path):
    for layer in PROJECT:
        if path == layer or path.startswith(layer + "/"):
            return layer
    return None


def view_headers(qt_dirs):
    names = set()
    for base in qt_dirs:
        for module in VIEW_MODULES:
            folder = os.path.join(base, module)
            if os.path.isdir(folder):
                names.update(n for n in os.listdir(folder) if n.startswith("Q") and "." not in n)
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--qt-headers", action="append", default=[])
    args = parser.parse_args()

    qt_dirs = args.qt_headers or glob.glob("/usr/include/*/qt6") + glob.glob("/usr/include/qt6")
    widget_names = view_headers(qt_dirs)
    if not widget_names:
        print("check_includes: no Qt widget headers found under " + ", ".join(qt_dirs) or "(none)")
        return 2

    root = os.path.abspath(args.root)
    faults = []
    for layer in PROJECT:
        folder = os.path.join(root, layer)
        for dirpath, dirnames, filenames in os.walk(folder):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                if layer_of(path) != layer:
                    continue  # steam/views/ files are checked as their own layer
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        found = INCLUDE.match(line)
                        if not found:
                            continue
                        kind, target = found.groups()
                        if kind == '"':
                            target_layer = layer_of(target)
                            if target_layer and target_layer not in ALLOWED[layer]:
                                faults.append(f"{path}:{number}: {layer}/ includes {target}")
                        elif layer in MODELS:
                            module, _, header = target.rpartition("/")
                            if module in VIEW_MODULES or (not module and header in widget_names):
                                faults.append(f"{path}:{number}: model {layer}/ includes <{target}>")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layers")
        return 1
    print("includes keep to the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
