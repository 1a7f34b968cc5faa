#!/usr/bin/python3
"""A notification daemon for the end-to-end tests: owns org.freedesktop.Notifications on the
session bus and prints each notification it is given as one JSON line {"summary", "body"}, after
"ready" once the name is its own.
"""
import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""

shown = 0


def call(connection, sender, path, interface, method, parameters, invocation):
    global shown
    if method == 'Notify':
        _, _, _, summary, body, _, _, _ = parameters.unpack()
        shown += 1
        print(json.dumps({'summary': summary, 'body': body}, ensure_ascii=False), flush=True)
        invocation.return_value(GLib.Variant('(u)', (shown,)))
    elif method == 'GetCapabilities':
        invocation.return_value(GLib.Variant('(as)', (['body'],)))
    elif method == 'GetServerInformation':
        invocation.return_value(GLib.Variant('(ssss)', ('test', 'kalemo', '1', '1.2')))
    else:
        invocation.return_value(None)


def acquired(connection, name):
    print('ready', flush=True)


def main():
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def bus_acquired(connection, name):
        connection.register_object('/org/freedesktop/Notifications', node.interfaces[0], call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, 'org.freedesktop.Notifications', Gio.BusNameOwnerFlags.NONE,
                     bus_acquired, acquired, lambda *_: sys.exit(1))
    GLib.MainLoop().run()


if __name__ == '__main__':
    main()
