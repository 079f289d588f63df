#!/usr/bin/env python3
"""Passes a screen reader's talk with its speech server through, and can hold the reader inside
the presentation of one utterance, as a reader that has fallen behind is while the program goes on.

    speech_gate.py LISTEN SERVER FOLDER

LISTEN is the socket the reader connects to (its SPEECHD_ADDRESS), SERVER the speech server's own.
While FOLDER/hold holds some words, the first utterance that contains them is held: the server's
answer to it does not reach the reader, which waits for it where it is (between reading a node and
noting what it read), until FOLDER/hold is removed. FOLDER/held is written as the hold begins, and
removed as it ends. The reader's speech client waits for each answer before it goes on, so nothing
else it does happens meanwhile.
"""

import asyncio
import html
import os
import re
import sys

END_OF_DATA = b"\r\n.\r\n"


class Gate:
    def __init__(self, folder):
        self.hold_file = os.path.join(folder, "hold")
        self.held_file = os.path.join(folder, "held")

    def wanted(self, utterance):
        try:
            with open(self.hold_file, encoding="utf-8") as f:
                words = f.read().strip()
        except OSError:
            return False
        return bool(words) and words in utterance

    async def held(self):
        with open(self.held_file, "w", encoding="utf-8") as f:
            f.write("held\n")
        while os.path.exists(self.hold_file):
            await asyncio.sleep(0.02)
        try:
            os.unlink(self.held_file)
        except OSError:
            pass


def spoken(block):
    """The words of an utterance, without the markup that the reader sends them in (SSML, with a
    mark before each word)."""
    return html.unescape(re.sub(r"<[^>]*>", "", block.decode("utf-8", "replace")))


async def pipe(reader, writer, on_chunk=None):
    try:
        while True:
            chunk = await reader.read(65536)
            if not chunk:
                break
            if on_chunk:
                await on_chunk(chunk)
            writer.write(chunk)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        try:
            writer.close()
        except OSError:
            pass


async def serve(listen, server, gate):
    async def client(reader, writer):
        up_reader, up_writer = await asyncio.open_unix_connection(server)
        # The server's answers wait here while the reader is held.
        blocked = asyncio.Event()
        blocked.set()
        pending = bytearray()
        data = {"on": False}

        async def from_reader(chunk):
            try:
                watch(chunk)
            except Exception as error:  # the talk goes on whatever the watch makes of it
                print(f"speech gate: {error!r}", file=sys.stderr, flush=True)

        def watch(chunk):
            # Watch the reader's side for whole utterances: the data block after SPEAK, up to the
            # line with a lone dot.
            pending.extend(chunk)
            while True:
                if not data["on"]:
                    end = pending.find(b"\r\n")
                    if end < 0:
                        return
                    line = bytes(pending[:end]).strip().upper()
                    del pending[:end + 2]
                    if line == b"SPEAK":
                        data["on"] = True
                    continue
                if pending.startswith(b".\r\n"):
                    end, block = 0, b""
                else:
                    end = pending.find(END_OF_DATA)
                    if end < 0:
                        return
                    block = bytes(pending[:end])
                del pending[:end + len(END_OF_DATA) if end else 3]
                data["on"] = False
                if gate.wanted(spoken(block)):
                    blocked.clear()

        async def to_reader(chunk):
            if not blocked.is_set():
                await gate.held()
                blocked.set()

        await asyncio.gather(pipe(reader, up_writer, from_reader), pipe(up_reader, writer, to_reader))

    srv = await asyncio.start_unix_server(client, path=listen)
    async with srv:
        await srv.serve_forever()


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    asyncio.run(serve(sys.argv[1], sys.argv[2], Gate(sys.argv[3])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
