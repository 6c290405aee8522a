// An interop peer for chainperf's HTTP/2 transports: a gRPC server on grpc-go, whose HTTP/2
// stack is its own, serving any method of any service with raw bytes.
//
//	go_peer ADDR [--max-streams N] [--status CODE:TEXT] [--delay-ms N] [--log-requests]
//
// Methods, by their last path component:
//
//	SendTransaction, QueryChain  the node's answer types.Reply{isOk: true} after --delay-ms, or
//	                             the --status failure
//	Status      request "CODE TEXT": fails with that status (Trailers-Only)
//	StatusAfterHeaders           the same after sending the response headers
//	Reply       request "N": answers N bytes
//	Sleep       request "MS": answers "slept" after MS milliseconds
//	Empty       answers OK without a message; Two: two messages, then OK
//	Echo        answers the request
//
// --log-requests prints "METHOD BYTES" for each call received. Prints "listening on ADDR" when it
// serves; on SIGTERM or SIGINT it stops gracefully (GOAWAY,
// the calls in flight finish) and prints "served N calls".
package main

import (
	"flag"
	"fmt"
	"net"
	"os"
	"os/signal"
	"strconv"
	"strings"
	"sync/atomic"
	"syscall"
	"time"

	"google.golang.org/grpc"
	"google.golang.org/grpc/codes"
	"google.golang.org/grpc/encoding"
	"google.golang.org/grpc/metadata"
	"google.golang.org/grpc/status"
)

// rawCodec takes the place of the proto codec: messages stay the bytes they are.
type rawCodec struct{}

func (rawCodec) Marshal(v interface{}) ([]byte, error) { return *(v.(*[]byte)), nil }
func (rawCodec) Unmarshal(data []byte, v interface{}) error {
	p := v.(*[]byte)
	*p = append((*p)[:0], data...)
	return nil
}
func (rawCodec) Name() string { return "proto" }

var (
	served      int64
	failWith    *status.Status
	delay       time.Duration
	logRequests bool
)

// "CODE TEXT" or "CODE:TEXT" as a status.
func parseStatus(s string, sep string) *status.Status {
	parts := strings.SplitN(s, sep, 2)
	code, err := strconv.Atoi(parts[0])
	if err != nil {
		code = int(codes.Internal)
	}
	text := ""
	if len(parts) == 2 {
		text = parts[1]
	}
	return status.New(codes.Code(code), text)
}

func send(stream grpc.ServerStream, b []byte) error { return stream.SendMsg(&b) }

func handle(_ interface{}, stream grpc.ServerStream) error {
	method, _ := grpc.MethodFromServerStream(stream)
	name := method[strings.LastIndex(method, "/")+1:]
	var req []byte
	if err := stream.RecvMsg(&req); err != nil {
		return err
	}
	atomic.AddInt64(&served, 1)
	if logRequests {
		fmt.Printf("%s %d\n", name, len(req)) // one write: lines never mix
	}
	switch name {
	case "Status":
		return parseStatus(string(req), " ").Err()
	case "StatusAfterHeaders":
		if err := stream.SendHeader(metadata.MD{}); err != nil {
			return err
		}
		return parseStatus(string(req), " ").Err()
	case "Reply":
		n, _ := strconv.Atoi(string(req))
		return send(stream, []byte(strings.Repeat("r", n)))
	case "Sleep":
		ms, _ := strconv.Atoi(string(req))
		time.Sleep(time.Duration(ms) * time.Millisecond)
		return send(stream, []byte("slept"))
	case "Empty":
		return nil
	case "Two":
		if err := send(stream, []byte("one")); err != nil {
			return err
		}
		return send(stream, []byte("two"))
	case "Echo":
		return send(stream, req)
	default:
		time.Sleep(delay)
		if failWith != nil {
			return failWith.Err()
		}
		return send(stream, []byte{0x08, 0x01})
	}
}

func main() {
	if len(os.Args) < 2 {
		fmt.Fprintln(os.Stderr, "usage: go_peer ADDR [--max-streams N] [--status CODE:TEXT] [--delay-ms N] [--log-requests]")
		os.Exit(2)
	}
	addr := os.Args[1]
	fs := flag.NewFlagSet("go_peer", flag.ExitOnError)
	maxStreams := fs.Uint("max-streams", 10000, "concurrent streams per connection")
	statusFlag := fs.String("status", "", "CODE:TEXT every node call fails with")
	delayMs := fs.Int("delay-ms", 0, "delay of every node call")
	fs.BoolVar(&logRequests, "log-requests", false, "print each call received")
	fs.Parse(os.Args[2:])
	if *statusFlag != "" {
		failWith = parseStatus(*statusFlag, ":")
	}
	delay = time.Duration(*delayMs) * time.Millisecond

	encoding.RegisterCodec(rawCodec{})
	server := grpc.NewServer(grpc.UnknownServiceHandler(handle),
		grpc.MaxConcurrentStreams(uint32(*maxStreams)))
	lis, err := net.Listen("tcp", addr)
	if err != nil {
		fmt.Fprintln(os.Stderr, "cannot listen on", addr, err)
		os.Exit(1)
	}
	stop := make(chan os.Signal, 1)
	signal.Notify(stop, syscall.SIGTERM, syscall.SIGINT)
	go server.Serve(lis)
	fmt.Printf("listening on %s\n", addr)
	<-stop
	server.GracefulStop()
	fmt.Printf("served %d calls\n", atomic.LoadInt64(&served))
}
