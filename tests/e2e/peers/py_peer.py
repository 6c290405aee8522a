"""An interop peer for chainperf's HTTP/2 transports: a gRPC server on Python's grpcio (gRPC's
C core), serving any method of any service with raw bytes through a generic handler.

    py_peer.py ADDR [--max-streams N] [--status CODE:TEXT] [--delay-ms N] [--log-requests]

The methods are go_peer.go's: SendTransaction and QueryChain answer types.Reply{isOk: true}
after --delay-ms (or fail with --status); Status "CODE TEXT" fails with it (Trailers-Only),
StatusAfterHeaders after the response headers; Reply "N" answers N bytes; Sleep "MS" answers
after MS milliseconds; Empty answers no message, Two two; Echo the request.

--log-requests prints "METHOD BYTES" for each call received. Prints "listening on ADDR" when it
serves; on SIGTERM or SIGINT it stops gracefully (GOAWAY,
the calls in flight get 10 s) and prints "served N calls".
"""
import argparse
import signal
import sys
import threading
import time
from concurrent import futures

import grpc

CODES = {c.value[0]: c for c in grpc.StatusCode}
served = 0
served_lock = threading.Lock()
log_requests = False


def count(name, request):
    global served
    with served_lock:
        served += 1
        if log_requests:
            sys.stdout.write(f"{name} {len(request)}\n")
            sys.stdout.flush()


def parse_status(text, sep):
    code, _, message = text.partition(sep)
    return CODES.get(int(code), grpc.StatusCode.INTERNAL), message


class Handler(grpc.GenericRpcHandler):
    def __init__(self, options):
        self.options = options

    def service(self, details):
        name = details.method.rsplit("/", 1)[-1]
        behaviour = getattr(self, name) if name in self.METHODS else self.Node

        def call(request, context):
            count(name, request)
            return behaviour(request, context)

        if name in ("Empty", "Two"):
            return grpc.unary_stream_rpc_method_handler(call)
        return grpc.unary_unary_rpc_method_handler(call)

    METHODS = ("Status", "StatusAfterHeaders", "Reply", "Sleep", "Echo", "Empty", "Two")

    def Node(self, request, context):
        time.sleep(self.options.delay_ms / 1000)
        if self.options.status:
            context.abort(*parse_status(self.options.status, ":"))
        return b"\x08\x01"

    def Status(self, request, context):
        context.abort(*parse_status(request.decode(), " "))

    def StatusAfterHeaders(self, request, context):
        context.send_initial_metadata(())
        context.abort(*parse_status(request.decode(), " "))

    def Reply(self, request, context):
        return b"r" * int(request)

    def Sleep(self, request, context):
        time.sleep(int(request) / 1000)
        return b"slept"

    def Echo(self, request, context):
        return request

    def Empty(self, request, context):
        return iter(())

    def Two(self, request, context):
        yield b"one"
        yield b"two"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("addr")
    parser.add_argument("--max-streams", type=int, default=10000)
    parser.add_argument("--status", default="")
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--log-requests", action="store_true")
    options = parser.parse_args()
    global log_requests
    log_requests = options.log_requests
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    server = grpc.server(
        futures.ThreadPoolExecutor(max_workers=64),
        options=[
            ("grpc.max_concurrent_streams", options.max_streams),
            ("grpc.so_reuseport", 0),
            ("grpc.max_send_message_length", -1),
        ],
    )
    server.add_generic_rpc_handlers((Handler(options),))
    if server.add_insecure_port(options.addr) == 0:
        print("cannot listen on", options.addr, file=sys.stderr, flush=True)
        sys.exit(1)
    server.start()
    print("listening on", options.addr, flush=True)
    while not stop.wait(0.1):
        pass
    server.stop(10).wait()
    print(f"served {served} calls", flush=True)


if __name__ == "__main__":
    main()
