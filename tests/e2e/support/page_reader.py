#!/usr/bin/python3
"""Reads a program's window as a screen reader does (AT-SPI) and prints one JSON object per
accessible node: role, name, element id, text, screen extents, states and depth, in document order.

    page_reader.py APPLICATION

The end-to-end tests use it to see what the page shows (toasts, blocks, button labels) and where
its controls are on the screen, without any hook inside the program.
"""
import json
import sys
import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

# The *_iface getters are the ones that answer None for a node without the interface.
warnings.simplefilter('ignore', DeprecationWarning)


def describe(node, depth):
    entry = {'depth': depth, 'role': node.get_role_name(), 'name': node.get_name() or ''}
    element_id = (node.get_attributes() or {}).get('id')
    if element_id:
        entry['id'] = element_id
    text = node.get_text_iface()
    if text is not None:
        entry['text'] = text.get_text(0, text.get_character_count())
    component = node.get_component_iface()
    if component is not None:
        box = component.get_extents(Atspi.CoordType.SCREEN)
        entry['box'] = [box.x, box.y, box.width, box.height]
    states = node.get_state_set()
    entry['states'] = [s.value_nick for s in states.get_states()]
    return entry


def walk(node, depth, out):
    try:
        out.append(describe(node, depth))
        children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except gi.repository.GLib.Error as error:
        # The node went away while we read it, or its program did not answer in time.
        print(f'page_reader: {error.message}', file=sys.stderr)
        return
    for child in children:
        if child is not None:
            walk(child, depth + 1, out)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: page_reader.py APPLICATION')
    desktop = Atspi.get_desktop(0)
    nodes = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == sys.argv[1]:
            walk(app, 0, nodes)
    for node in nodes:
        print(json.dumps(node, ensure_ascii=False))


if __name__ == '__main__':
    main()
