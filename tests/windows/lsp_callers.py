#!/usr/bin/env python3
"""Asks a language server for the callers of one program, as an editor would.

Usage: lsp_callers.py FOLDER_URI DOCUMENT_URI DOCUMENT_FILE -- SERVER COMMAND...

Starts the server, gives it FOLDER_URI as the workspace folder, opens DOCUMENT_URI with the
text of DOCUMENT_FILE, and asks the call hierarchy at the name of its PROGRAM-ID. Prints one
line per caller, "NAME URI", sorted, then one line per published diagnostics notification,
"diagnostics URI COUNT" (the document's, at least). Exits 1 when the server fails to answer.
"""
import json
import re
import subprocess
import sys
import threading


class Session:
    def __init__(self, command):
        self.server = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 0
        self.notifications = []

    def send(self, message):
        body = json.dumps(message).encode("utf-8")
        self.server.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.server.stdin.flush()

    def read(self):
        length = None
        while True:
            line = self.server.stdout.readline()
            if not line:
                raise RuntimeError("the server closed its output")
            line = line.strip()
            if not line:
                break
            name, _, value = line.partition(b":")
            if name.lower() == b"content-length":
                length = int(value)
        return json.loads(self.server.stdout.read(length))

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            message = self.read()
            if message.get("id") == self.next_id and "method" not in message:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message["result"]
            if "method" in message and "id" in message:
                # A request of the server's own (progress, registration): answered empty.
                self.send({"jsonrpc": "2.0", "id": message["id"], "result": None})
            elif "method" in message:
                self.notifications.append(message)

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})


def main():
    split = sys.argv.index("--")
    folder_uri, document_uri, document_file = sys.argv[1:split]
    session = Session(sys.argv[split + 1:])
    # A server that hangs fails the check instead of the whole run.
    timer = threading.Timer(120, session.server.kill)
    timer.start()
    try:
        session.request("initialize", {
            "processId": None,
            "rootUri": folder_uri,
            "workspaceFolders": [{"uri": folder_uri, "name": "workspace"}],
            "capabilities": {},
        })
        session.notify("initialized", {})
        with open(document_file, encoding="utf-8", errors="replace") as f:
            text = f.read()
        session.notify("textDocument/didOpen", {"textDocument": {
            "uri": document_uri, "languageId": "cobol", "version": 1, "text": text}})
        for number, line in enumerate(text.splitlines()):
            found = re.search(r"PROGRAM-ID\.\s*'?([A-Z0-9-]+)", line, re.IGNORECASE)
            if found:
                position = {"line": number, "character": found.start(1)}
                break
        else:
            raise RuntimeError(f"{document_file} has no PROGRAM-ID")
        items = session.request("textDocument/prepareCallHierarchy", {
            "textDocument": {"uri": document_uri}, "position": position}) or []
        callers = []
        for item in items:
            for call in session.request("callHierarchy/incomingCalls", {"item": item}) or []:
                callers.append(f"{call['from']['name']} {call['from']['uri']}")
        # Diagnostics come after a change is read; a last request makes sure they were sent.
        session.request("workspace/symbol", {"query": "NONE-SUCH"})
        session.request("shutdown", None)
        session.notify("exit", None)
        session.server.wait(30)
    except (RuntimeError, OSError, ValueError) as error:
        print(f"lsp_callers: {error}", file=sys.stderr)
        session.server.kill()
        return 1
    finally:
        timer.cancel()
    for caller in sorted(callers):
        print(caller)
    for message in session.notifications:
        if message["method"] == "textDocument/publishDiagnostics":
            params = message["params"]
            print(f"diagnostics {params['uri']} {len(params['diagnostics'])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
