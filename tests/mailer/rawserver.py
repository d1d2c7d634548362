# SPDX-License-Identifier: GPL-3.0-or-later
"""A bare SMTP server on loopback that misbehaves on purpose, for the mailer's tests.

Speaks just enough SMTP for one message (no STARTTLS; AUTH LOGIN, taking any user and password)
on 127.0.0.1 on a free port and, once it listens, writes the port number into the ready file.
Every line it receives is appended to <store>/transcript. Runs until it is killed.

Options:
  --silent PHASE   from this point on read everything and answer nothing, never closing the
                   connection: greeting (not even the greeting), ehlo, auth (after the password
                   of AUTH LOGIN), mail, rcpt, data (after DATA), dot (after the message's
                   final dot)
  --reply PHASE TEXT   answer this phase (ehlo, mail, rcpt, data, dot) with TEXT instead
  --close PHASE    at this point close the connection without a word: greeting (before it), ehlo,
                   mail, rcpt, data, dot
  --silent-quit    answer QUIT with nothing, never closing the connection
  --need-fqdn-helo refuse every recipient, as Postfix's reject_non_fqdn_helo_hostname does, when
                   the name of EHLO or HELO has no dot
"""

import argparse
import os
import socket
import sys
import threading


def serve(connection, options, transcript_path, lock):
    replies = dict(options.reply)
    reader = connection.makefile("rb")

    def log(line):
        with lock, open(transcript_path, "ab") as f:
            f.write(line + b"\n")

    def say(text):
        connection.sendall(text.encode() + b"\r\n")

    def silent():
        # Reads on until the client gives up, answering nothing.
        while reader.readline():
            pass

    def answer(phase, default):
        if options.silent == phase:
            silent()
            return False
        if options.close == phase:
            return False
        say(replies.get(phase, default))
        return True

    greeting = b""
    try:
        if options.silent == "greeting":
            silent()
            return
        if not answer("greeting", "220 localhost ESMTP bereit"):
            return
        while True:
            line = reader.readline()
            if not line:
                return
            log(line.rstrip(b"\r\n"))
            verb = line.split(b" ", 1)[0].strip().upper()
            if verb in (b"EHLO", b"HELO"):
                greeting = line.rstrip(b"\r\n").partition(b" ")[2]
                if not answer("ehlo", "250-localhost\r\n250-AUTH LOGIN\r\n250 8BITMIME"):
                    return
            elif verb == b"AUTH":
                say("334 VXNlcm5hbWU6")
                log(reader.readline().rstrip(b"\r\n"))
                say("334 UGFzc3dvcmQ6")
                log(reader.readline().rstrip(b"\r\n"))
                if not answer("auth", "235 2.7.0 Authentication successful"):
                    return
            elif verb == b"MAIL":
                if not answer("mail", "250 2.1.0 Ok"):
                    return
            elif verb == b"RCPT" and options.need_fqdn_helo and b"." not in greeting:
                say("504 5.5.2 <%s>: Helo command rejected: need fully-qualified hostname"
                    % greeting.decode(errors="replace"))
            elif verb == b"RCPT":
                if not answer("rcpt", "250 2.1.5 Ok"):
                    return
            elif verb == b"DATA":
                if not answer("data", "354 Ende mit <CR><LF>.<CR><LF>"):
                    return
                if replies.get("data", "354").startswith("354"):
                    while True:
                        body = reader.readline()
                        if not body or body in (b".\r\n", b".\n"):
                            break
                    log(b"<message>")
                    if not answer("dot", "250 2.0.0 Ok: queued"):
                        return
            elif verb == b"QUIT":
                if options.silent_quit:
                    silent()
                    return
                say("221 2.0.0 Bye")
                return
            elif verb in (b"RSET", b"NOOP"):
                say("250 2.0.0 Ok")
            else:
                say("502 5.5.2 Unbekannter Befehl")
    except OSError:
        pass
    finally:
        connection.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--store", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--silent",
                        choices=["greeting", "ehlo", "auth", "mail", "rcpt", "data", "dot"])
    parser.add_argument("--reply", nargs=2, action="append", default=[],
                        metavar=("PHASE", "TEXT"))
    parser.add_argument("--close", choices=["greeting", "ehlo", "mail", "rcpt", "data", "dot"])
    parser.add_argument("--silent-quit", action="store_true")
    parser.add_argument("--need-fqdn-helo", action="store_true")
    options = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    temporary = options.ready + ".tmp"
    with open(temporary, "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.replace(temporary, options.ready)

    transcript = os.path.join(options.store, "transcript")
    lock = threading.Lock()
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, options, transcript, lock),
                         daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
