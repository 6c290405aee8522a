// Descriptor and encoding tests of blockchain.proto, p2p.proto (with the peer service),
// config.proto and db.proto.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "blockchain.pb.h"
#include "config.pb.h"
#include "db.pb.h"
#include "p2p.grpc.pb.h"
#include "p2p.pb.h"
#include "types/codec.h"

namespace types {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;
using google::protobuf::util::MessageDifferencer;

// Bytes as lowercase hex pairs separated by blanks ("28 01 42 00").
std::string Hex(std::string_view bytes) {
  // Lowercase, to match the literals in the tables, which are compared as text.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Reading the bytes as unsigned char matters: where char is signed, a byte such as 0x80 would be
  // negative and the shift below would give a negative index.
  for (unsigned char c : bytes) {
    // The blank goes in front of a pair, except the first, so the result has no trailing blank to
    // upset the text comparison.
    if (!out.empty()) out += ' ';
    // The high half comes first: 0x42 gives digit 4 from the shift and digit 2 from the mask.
    out += kDigits[c >> 4];
    out += kDigits[c & 0xf];
  }
  return out;
}

// The inverse of Hex; blanks are ignored. REQUIRES: lowercase digits in pairs.
std::string Unhex(std::string_view hex) {
  // Relies on the ASCII order, where the digits lie below the letters: '7' gives 7 and 'c' gives
  // 99 - 97 + 10 = 12. Nothing is validated, so an uppercase letter would yield a wrong value
  // without an error.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  // The index moves by one over a blank and by two over a pair. Blanks may stand between pairs but
  // not inside one.
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if (hex[i] == ' ') continue;
    // The shift binds tighter than the |, so "42" becomes 4 << 4 | 2 = 0x42.
    out += static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
    // Steps over the second digit; the loop header then moves on to the next blank or pair.
    ++i;
  }
  return out;
}

// Looks a file up among those whose generated code is linked into the test. The result is null for
// an unknown name, so callers assert on it before use.
const FileDescriptor* File(const std::string& name) {
  return DescriptorPool::generated_pool()->FindFileByName(name);
}

// Checks the outline of the four files. The message counts here complete the index table of the
// next test, which by itself would not notice a message added at the end of a file.
TEST(BlockP2pConfigDbSchema, FilesHoldTheirMessagesImportsAndServices) {
  struct Row {
    std::string file;
    int messages;
    // In the order of the import statements, as they are compared by position.
    std::vector<std::string> imports;
    int services;
  };
  const Row rows[] = {
      {"blockchain.proto", 16, {"transaction.proto"}, 0},
      {"p2p.proto", 23, {"transaction.proto", "common.proto", "blockchain.proto"}, 1},
      {"config.proto", 11, {}, 0},
      {"db.proto", 12, {"common.proto"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const FileDescriptor* file = File(row.file);
    // Ends the whole test, not just this row, because everything that follows dereferences the
    // pointer.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "types");
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
    EXPECT_EQ(file->message_type_count(), row.messages);
    EXPECT_EQ(file->enum_type_count(), 0);
    EXPECT_EQ(file->service_count(), row.services);
    // Has to hold before the loop, which uses the same index for the dependencies and for
    // row.imports.
    ASSERT_EQ(file->dependency_count(), static_cast<int>(row.imports.size()));
    for (int i = 0; i < file->dependency_count(); ++i) {
      EXPECT_EQ(file->dependency(i)->name(), row.imports[i]) << "import " << i;
    }
  }
}

TEST(BlockP2pConfigDbSchema, EveryMessageStandsAtItsIndexWithItsFieldCount) {
  struct Row {
    const char* file;
    const char* name;
    int index;
    int fields;
  };
  // The names are grouped by file and the index starts again at 0 in each group. When a message is
  // inserted in the middle of a file, the rows after it need new indexes and the count in the
  // outline test changes too.
  const Row rows[] = {
      {"blockchain.proto", "Header", 0, 10},
      {"blockchain.proto", "Block", 1, 9},
      {"blockchain.proto", "Blocks", 2, 1},
      {"blockchain.proto", "BlockDetails", 3, 1},
      {"blockchain.proto", "Headers", 4, 1},
      {"blockchain.proto", "BlockOverview", 5, 3},
      {"blockchain.proto", "BlockDetail", 6, 2},
      {"blockchain.proto", "Receipts", 7, 1},
      {"blockchain.proto", "ReceiptCheckTxList", 8, 1},
      {"blockchain.proto", "ChainStatus", 9, 3},
      {"blockchain.proto", "ReqBlocks", 10, 4},
      {"blockchain.proto", "MempoolSize", 11, 1},
      {"blockchain.proto", "ReplyBlockHeight", 12, 1},
      {"blockchain.proto", "BlockBody", 13, 2},
      {"blockchain.proto", "IsCaughtUp", 14, 1},
      {"blockchain.proto", "IsNtpClockSync", 15, 1},
      {"p2p.proto", "P2PGetPeerInfo", 0, 1},
      {"p2p.proto", "P2PPeerInfo", 1, 5},
      {"p2p.proto", "P2PVersion", 2, 8},
      {"p2p.proto", "P2PVerAck", 3, 3},
      {"p2p.proto", "P2PPing", 4, 4},
      {"p2p.proto", "P2PPong", 5, 1},
      {"p2p.proto", "P2PGetAddr", 6, 1},
      {"p2p.proto", "P2PAddr", 7, 2},
      {"p2p.proto", "P2PExternalInfo", 8, 2},
      {"p2p.proto", "P2PGetBlocks", 9, 3},
      {"p2p.proto", "P2PGetMempool", 10, 1},
      {"p2p.proto", "P2PInv", 11, 1},
      {"p2p.proto", "Inventory", 12, 3},
      {"p2p.proto", "P2PGetData", 13, 2},
      {"p2p.proto", "P2PTx", 14, 1},
      {"p2p.proto", "P2PBlock", 15, 1},
      {"p2p.proto", "BroadCastData", 16, 3},
      {"p2p.proto", "P2PGetHeaders", 17, 3},
      {"p2p.proto", "P2PHeaders", 18, 1},
      {"p2p.proto", "InvData", 19, 3},
      {"p2p.proto", "InvDatas", 20, 1},
      {"p2p.proto", "Peer", 21, 6},
      {"p2p.proto", "PeerList", 22, 1},
      {"config.proto", "Config", 0, 11},
      {"config.proto", "Log", 1, 10},
      {"config.proto", "MemPool", 2, 2},
      {"config.proto", "Consensus", 3, 12},
      {"config.proto", "Wallet", 4, 4},
      {"config.proto", "Store", 5, 3},
      {"config.proto", "LocalStore", 6, 2},
      {"config.proto", "BlockChain", 7, 9},
      {"config.proto", "P2P", 8, 11},
      {"config.proto", "Rpc", 9, 3},
      {"config.proto", "Exec", 10, 2},
      {"db.proto", "LeafNode", 0, 4},
      {"db.proto", "InnerNode", 1, 4},
      {"db.proto", "MAVLProof", 2, 3},
      {"db.proto", "StoreNode", 3, 6},
      {"db.proto", "LocalDBSet", 4, 1},
      {"db.proto", "LocalDBList", 5, 4},
      {"db.proto", "LocalDBGet", 6, 1},
      {"db.proto", "LocalReplyValue", 7, 1},
      {"db.proto", "StoreSet", 8, 2},
      {"db.proto", "StoreSetWithSync", 9, 2},
      {"db.proto", "StoreGet", 10, 2},
      {"db.proto", "StoreReplyValue", 11, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FileDescriptor* file = File(row.file);
    ASSERT_NE(file, nullptr);
    // Looks up by name and compares the index afterwards, so a renamed message shows as null while
    // a moved one is found and fails on its index.
    const Descriptor* d = file->FindMessageTypeByName(row.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->full_name(), std::string("types.") + row.name);
    EXPECT_EQ(d->index(), row.index);
    // Counts oneof members like other fields: InvData has 3, namely tx, block and ty.
    EXPECT_EQ(d->field_count(), row.fields);
    // A map field would show up here as well, since protobuf generates a nested entry type for it.
    EXPECT_EQ(d->nested_type_count(), 0);
    EXPECT_EQ(d->enum_type_count(), 0);
  }
}

// One field as declared: `message` is the full name of a message field's type, `oneof` the
// name of the containing oneof; both empty when they do not apply.
struct FieldRow {
  // Names are compared exactly as declared, including case, such as Isdetail or KV, and not in the
  // lowercase form of the C++ accessors.
  const char* name;
  int number;
  FieldDescriptor::Type type;
  bool repeated;
  std::string message;
  std::string oneof;
};

constexpr auto kI32 = FieldDescriptor::TYPE_INT32;
constexpr auto kI64 = FieldDescriptor::TYPE_INT64;
constexpr auto kU32 = FieldDescriptor::TYPE_UINT32;
constexpr auto kBool = FieldDescriptor::TYPE_BOOL;
constexpr auto kStr = FieldDescriptor::TYPE_STRING;
constexpr auto kBytes = FieldDescriptor::TYPE_BYTES;
// A row with this type has to give the full type name in `message`, with the package in front; for
// the scalar types that string stays empty.
constexpr auto kMsg = FieldDescriptor::TYPE_MESSAGE;

// Messages whose declaration order differs from number order, messages with oneofs, fields
// whose names keep odd spellings or case, repeated fields of bytes or string, fields whose
// type is a message of another file, and the field-2-only storage messages.
TEST(BlockP2pConfigDbSchema, SelectedMessagesDeclareTheirFieldsExactly) {
  struct Row {
    const char* message;
    std::vector<FieldRow> fields;
  };
  // The position in `fields` is the declaration order. In Header, signature has number 8 but
  // stands last, at position 9, after difficulty with number 11; in Block, txs with number 7 is
  // last. Sorting these rows by number would break the test.
  const Row rows[] = {
      {"Header",
       {{"version", 1, kI64, false, "", ""},
        {"parentHash", 2, kBytes, false, "", ""},
        {"txHash", 3, kBytes, false, "", ""},
        {"stateHash", 4, kBytes, false, "", ""},
        {"height", 5, kI64, false, "", ""},
        {"blockTime", 6, kI64, false, "", ""},
        {"txCount", 9, kI64, false, "", ""},
        {"hash", 10, kBytes, false, "", ""},
        {"difficulty", 11, kU32, false, "", ""},
        {"signature", 8, kMsg, false, "types.Signature", ""}}},
      {"Block",
       {{"version", 1, kI64, false, "", ""},
        {"parentHash", 2, kBytes, false, "", ""},
        {"txHash", 3, kBytes, false, "", ""},
        {"stateHash", 4, kBytes, false, "", ""},
        {"height", 5, kI64, false, "", ""},
        {"blockTime", 6, kI64, false, "", ""},
        {"difficulty", 11, kU32, false, "", ""},
        {"signature", 8, kMsg, false, "types.Signature", ""},
        {"txs", 7, kMsg, true, "types.Transaction", ""}}},
      {"BlockOverview",
       {{"head", 1, kMsg, false, "types.Header", ""},
        {"txCount", 2, kI64, false, "", ""},
        {"txHashes", 3, kBytes, true, "", ""}}},
      {"BlockDetail",
       {{"block", 1, kMsg, false, "types.Block", ""},
        {"receipts", 2, kMsg, true, "types.ReceiptData", ""}}},
      {"Receipts", {{"receipts", 1, kMsg, true, "types.Receipt", ""}}},
      {"ReqBlocks",
       {{"start", 1, kI64, false, "", ""},
        {"end", 2, kI64, false, "", ""},
        {"Isdetail", 3, kBool, false, "", ""},
        {"pid", 4, kStr, true, "", ""}}},
      {"IsCaughtUp", {{"Iscaughtup", 1, kBool, false, "", ""}}},
      {"IsNtpClockSync", {{"isntpclocksync", 1, kBool, false, "", ""}}},
      {"P2PPing",
       {{"nonce", 1, kI64, false, "", ""},
        {"addr", 2, kStr, false, "", ""},
        {"port", 3, kI32, false, "", ""},
        {"sign", 4, kMsg, false, "types.Signature", ""}}},
      {"P2PAddr", {{"nonce", 1, kI64, false, "", ""}, {"addrlist", 2, kStr, true, "", ""}}},
      {"BroadCastData",
       {{"tx", 1, kMsg, false, "types.P2PTx", "value"},
        {"block", 2, kMsg, false, "types.P2PBlock", "value"},
        {"ping", 3, kMsg, false, "types.P2PPing", "value"}}},
      {"InvData",
       {{"tx", 1, kMsg, false, "types.Transaction", "value"},
        {"block", 2, kMsg, false, "types.Block", "value"},
        {"ty", 3, kI32, false, "", ""}}},
      {"Peer",
       {{"addr", 1, kStr, false, "", ""},
        {"port", 2, kI32, false, "", ""},
        {"name", 3, kStr, false, "", ""},
        {"self", 4, kBool, false, "", ""},
        {"mempoolSize", 5, kI32, false, "", ""},
        {"header", 6, kMsg, false, "types.Header", ""}}},
      {"Config",
       {{"title", 1, kStr, false, "", ""},
        {"log", 2, kMsg, false, "types.Log", ""},
        {"store", 3, kMsg, false, "types.Store", ""},
        {"localStore", 4, kMsg, false, "types.LocalStore", ""},
        {"consensus", 5, kMsg, false, "types.Consensus", ""},
        {"memPool", 6, kMsg, false, "types.MemPool", ""},
        {"blockChain", 7, kMsg, false, "types.BlockChain", ""},
        {"wallet", 8, kMsg, false, "types.Wallet", ""},
        {"p2p", 9, kMsg, false, "types.P2P", ""},
        {"rpc", 10, kMsg, false, "types.Rpc", ""},
        {"exec", 11, kMsg, false, "types.Exec", ""}}},
      {"Log",
       {{"loglevel", 1, kStr, false, "", ""},
        {"logConsoleLevel", 2, kStr, false, "", ""},
        {"logFile", 3, kStr, false, "", ""},
        {"maxFileSize", 4, kU32, false, "", ""},
        {"maxBackups", 5, kU32, false, "", ""},
        {"maxAge", 6, kU32, false, "", ""},
        {"localTime", 7, kBool, false, "", ""},
        {"compress", 8, kBool, false, "", ""},
        {"callerFile", 9, kBool, false, "", ""},
        {"callerFunction", 10, kBool, false, "", ""}}},
      {"Consensus",
       {{"name", 1, kStr, false, "", ""},
        {"genesis", 2, kStr, false, "", ""},
        {"minerstart", 3, kBool, false, "", ""},
        {"nodeId", 4, kI64, false, "", ""},
        {"raftApiPort", 5, kI64, false, "", ""},
        {"isNewJoinNode", 6, kBool, false, "", ""},
        {"peersURL", 7, kStr, false, "", ""},
        {"readOnlyPeersURL", 8, kStr, false, "", ""},
        {"addPeersURL", 9, kStr, false, "", ""},
        {"defaultSnapCount", 10, kI64, false, "", ""},
        {"genesisBlockTime", 11, kI64, false, "", ""},
        {"hotkeyAddr", 12, kStr, false, "", ""}}},
      {"P2P",
       {{"seedPort", 1, kI32, false, "", ""},
        {"dbPath", 2, kStr, false, "", ""},
        {"grpcLogFile", 3, kStr, false, "", ""},
        {"isSeed", 4, kBool, false, "", ""},
        {"serverStart", 5, kBool, false, "", ""},
        {"seeds", 6, kStr, true, "", ""},
        {"enable", 7, kBool, false, "", ""},
        {"msgCacheSize", 8, kI32, false, "", ""},
        {"version", 9, kI32, false, "", ""},
        {"verMix", 10, kI32, false, "", ""},
        {"verMax", 11, kI32, false, "", ""}}},
      {"Rpc",
       {{"jrpcBindAddr", 1, kStr, false, "", ""},
        {"grpcBindAddr", 2, kStr, false, "", ""},
        {"whitlist", 3, kStr, true, "", ""}}},
      {"MAVLProof",
       {{"leafHash", 1, kBytes, false, "", ""},
        {"innerNodes", 2, kMsg, true, "types.InnerNode", ""},
        {"rootHash", 3, kBytes, false, "", ""}}},
      {"LocalDBSet", {{"KV", 2, kMsg, true, "types.KeyValue", ""}}},
      {"LocalDBGet", {{"keys", 2, kBytes, true, "", ""}}},
      {"LocalReplyValue", {{"values", 2, kBytes, true, "", ""}}},
      {"StoreSet",
       {{"stateHash", 1, kBytes, false, "", ""}, {"KV", 2, kMsg, true, "types.KeyValue", ""}}},
      {"StoreSetWithSync",
       {{"storeset", 1, kMsg, false, "types.StoreSet", ""}, {"sync", 2, kBool, false, "", ""}}},
      {"StoreReplyValue", {{"values", 2, kBytes, true, "", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    // Searches the whole pool by full name, so a row need not say which file declares the message.
    // That works because the four files share the package "types".
    const Descriptor* d = DescriptorPool::generated_pool()->FindMessageTypeByName(
        std::string("types.") + row.message);
    ASSERT_NE(d, nullptr);
    // Keeps both d->field(i) and row.fields[i] in range in the loop below. A mismatch ends the
    // test.
    ASSERT_EQ(d->field_count(), static_cast<int>(row.fields.size()));
    // The number of oneofs expected, worked out from the rows and not written in the table.
    int oneofs = 0;
    for (int i = 0; i < d->field_count(); ++i) {
      // Indexed by declaration order; FindFieldByNumber would find the same fields but could not
      // show a change in their order.
      const FieldDescriptor* f = d->field(i);
      const FieldRow& want = row.fields[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(f->name(), want.name);
      EXPECT_EQ(f->number(), want.number);
      EXPECT_EQ(f->type(), want.type);
      EXPECT_EQ(f->is_repeated(), want.repeated);
      // message_type() is null for a scalar and is replaced by an empty string, which makes one
      // comparison do for both kinds of field.
      EXPECT_EQ(f->message_type() ? f->message_type()->full_name() : "", want.message);
      // Null for a field outside a oneof, and also for the synthetic oneof behind a proto3
      // optional field, which is why the keyword is checked separately.
      const auto* oneof = f->real_containing_oneof();
      EXPECT_EQ(oneof ? oneof->name() : "", want.oneof);
      // A proto3 `optional` would add presence to a scalar and change the encoding.
      EXPECT_FALSE(f->has_optional_keyword());
      // Set to 1 instead of incremented, because the members share one oneof: the three rows of
      // BroadCastData still mean a single declaration.
      if (!want.oneof.empty()) oneofs = 1;
    }
    // Catches a oneof that was split in two or dropped.
    EXPECT_EQ(d->real_oneof_decl_count(), oneofs);
  }
}

// Pins down the names, order, message types and streaming kind of the service methods. gRPC builds
// the call path from the service and method names, so renaming a method breaks peers that still
// use the old name.
TEST(BlockP2pConfigDbSchema, PeerServiceDeclaresFifteenMethodsInOrder) {
  struct Row {
    const char* name;
    const char* request;
    const char* reply;
    // Both flags false means a plain call with one request and one reply. A true flag puts the
    // stream on that side: GetData streams its replies, ServerStreamRead its requests.
    bool client_streaming;
    bool server_streaming;
  };
  // Compared by position with service->method(i), so the order of the rows is part of the check.
  // Types are given without the package, which the loop adds.
  const Row rows[] = {
      {"BroadCastTx", "P2PTx", "Reply", false, false},
      {"BroadCastBlock", "P2PBlock", "Reply", false, false},
      {"Ping", "P2PPing", "P2PPong", false, false},
      {"GetAddr", "P2PGetAddr", "P2PAddr", false, false},
      {"Version", "P2PVersion", "P2PVerAck", false, false},
      {"Version2", "P2PVersion", "P2PVersion", false, false},
      {"GetBlocks", "P2PGetBlocks", "P2PInv", false, false},
      {"GetMemPool", "P2PGetMempool", "P2PInv", false, false},
      {"GetData", "P2PGetData", "InvDatas", false, true},
      {"GetHeaders", "P2PGetHeaders", "P2PHeaders", false, false},
      {"GetPeerInfo", "P2PGetPeerInfo", "P2PPeerInfo", false, false},
      {"RemotePeerAddr", "P2PGetAddr", "P2PExternalInfo", false, false},
      {"ServerStreamRead", "BroadCastData", "ReqNil", true, false},
      {"ServerStreamSend", "P2PPing", "BroadCastData", false, true},
      {"CollectInPeers", "P2PPing", "PeerList", false, false},
  };
  const FileDescriptor* file = File("p2p.proto");
  ASSERT_NE(file, nullptr);
  // service(0) below needs at least one service.
  ASSERT_EQ(file->service_count(), 1);
  const ServiceDescriptor* service = file->service(0);
  EXPECT_EQ(service->full_name(), "types.p2pgservice");
  // The name in the generated gRPC class is compared as well as the one in the descriptor, since
  // the two come from separate generated sources, and only the former is used by the stubs. STREQ
  // compares the characters; the value is a C string.
  EXPECT_STREQ(p2pgservice::service_full_name(), "types.p2pgservice");
  // The table has fifteen rows, so this equality also keeps rows[i] within the array.
  ASSERT_EQ(service->method_count(), 15);
  for (int i = 0; i < service->method_count(); ++i) {
    const MethodDescriptor* m = service->method(i);
    const Row& want = rows[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(m->name(), want.name);
    // Types from the imported files, such as Reply and ReqNil, lie in the same package, so the one
    // prefix fits them too.
    EXPECT_EQ(m->input_type()->full_name(), std::string("types.") + want.request);
    EXPECT_EQ(m->output_type()->full_name(), std::string("types.") + want.reply);
    EXPECT_EQ(m->client_streaming(), want.client_streaming);
    EXPECT_EQ(m->server_streaming(), want.server_streaming);
  }
}

// Builds a T and lets `fill` set its fields.
template <typename T, typename F>
std::shared_ptr<const Message> Make(F fill) {
  // T is named at the call and F is deduced from the lambda. The message is created as its
  // concrete type, so fill can use the generated setters, and is then handed out as a const base
  // pointer, which keeps the tests from changing it.
  auto msg = std::make_shared<T>();
  fill(*msg);
  return msg;
}

// Where the oneof is not involved, fields go out in order of number, whatever the order of
// declaration or of the setters. A oneof member comes after the plain fields.
TEST(BlockP2pConfigDbSchema, EncodesCanonicallyAndDecodesBack) {
  struct Row {
    const char* what;
    // Held as the base class so that rows of different message types fit in one array.
    std::shared_ptr<const Message> msg;
    const char* hex;
  };
  const Row rows[] = {
      {"Header: signature 8 after height 5 though declared last", Make<Header>([](Header& m) {
         // height is field 5, tag 28, and signature is field 8 with length-delimited content, tag
         // 8 << 3 | 2 = 42.
         m.set_height(1);
         // Calling the mutable accessor is enough to mark the signature as present, and a present
         // but empty message is written as tag and length zero: 42 00.
         m.mutable_signature();
       }),
       "28 01 42 00"},
      {"Header: every field, by number", Make<Header>([](Header& m) {
         // Distinct values for the scalar fields make a swapped pair visible. txCount (9) and hash
         // (10) come out as 48 04 and 52 01 68, after the signature that is declared behind them.
         m.set_version(1);
         m.set_parenthash("p");
         m.set_txhash("t");
         m.set_statehash("s");
         m.set_height(2);
         m.set_blocktime(3);
         m.set_txcount(4);
         m.set_hash("h");
         m.set_difficulty(5);
         // Gives the signature a body of 2 bytes, 08 01, so the row also covers a non-zero nested
         // length: 42 02 08 01.
         m.mutable_signature()->set_ty(1);
       }),
       "08 01 12 01 70 1a 01 74 22 01 73 28 02 30 03 42 02 08 01 48 04 52 01 68 58 05"},
      {"Header: uint32 difficulty with the top bit set takes five bytes, not ten",
       Make<Header>([](Header& m) { m.set_difficulty(0x80000000u); }), "58 80 80 80 80 08"},
      {"Block: txs 7 before difficulty 11", Make<Block>([](Block& m) {
         // An element of a repeated message field is written even when it is empty, as 3a 00;
         // leaving it out would change the number of transactions after decoding.
         m.add_txs();
         m.set_difficulty(1);
       }),
       "3a 00 58 01"},
      {"BroadCastData: ping member",
       Make<BroadCastData>([](BroadCastData& m) { m.mutable_ping()->set_nonce(1); }),
       "1a 02 08 01"},
      {"BroadCastData: no member", Make<BroadCastData>([](BroadCastData&) {}), ""},
      {"InvData: ty before the member block", Make<InvData>([](InvData& m) {
         // ty is field 3 and block is field 2, yet 18 02 comes before 12 00. By number alone the
         // member would be first; as part of a oneof it moves behind the plain field.
         m.set_ty(2);
         m.mutable_block();
       }),
       "18 02 12 00"},
      {"LeafNode: height 0 left out", Make<LeafNode>([](LeafNode& m) {
         // A proto3 scalar equal to zero takes no bytes, so the unset height does not appear
         // between the value and the size, whose tag is 20 for field 4.
         m.set_key("a");
         m.set_value("b");
         m.set_size(1);
       }),
       "0a 01 61 12 01 62 20 01"},
      {"LocalDBGet: one key under field 2",
       Make<LocalDBGet>([](LocalDBGet& m) { m.add_keys("k"); }), "12 01 6b"},
      {"Config: log present but empty", Make<Config>([](Config& m) { m.mutable_log(); }), "12 00"},
      {"Config: no module", Make<Config>([](Config&) {}), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string bytes = Encode(*row.msg);
    EXPECT_EQ(Hex(bytes), row.hex);
    // The announced size must match the real length, which also covers nested messages, whose
    // lengths are written ahead of their content.
    EXPECT_EQ(Size(*row.msg), static_cast<int64_t>(bytes.size()));
    // An empty message of the same concrete type, made without naming the type.
    std::unique_ptr<Message> back(row.msg->New());
    // Starts from the text in the table and not from `bytes`, so a mistake shared by encoder and
    // decoder can't hide itself.
    ASSERT_TRUE(Decode(Unhex(row.hex), back.get()).ok());
    // The comparison respects presence, so a Config with an empty log is not equal to one without
    // a log.
    EXPECT_TRUE(MessageDifferencer::Equals(*back, *row.msg)) << back->ShortDebugString();
  }
}

// Wire input that is valid but not canonical: decoding then encoding yields the canonical form.
TEST(BlockP2pConfigDbSchema, DecodesNonCanonicalInputToTheCanonicalForm) {
  struct Row {
    const char* what;
    // Refers to the default instance of a type, which lives as long as the program, so storing a
    // reference is enough. It is used just to create messages and is not modified.
    const Message& prototype;
    const char* in;
    const char* out;
  };
  // Shows two different rules for a repeated single message. ping belongs to a oneof, so the
  // second replaces the first whole. signature does not, so the two are merged: bodies of 2 and 3
  // bytes, 08 01 and 12 01 70, become one of 5 bytes under 42 05.
  const Row rows[] = {
      {"LocalDBGet: unknown field 1 is skipped and dropped", LocalDBGet::default_instance(),
       "0a 01 78 12 01 6b", "12 01 6b"},
      {"InvData: member before ty on the wire", InvData::default_instance(), "12 00 18 02",
       "18 02 12 00"},
      {"InvData: tx then block keeps block alone", InvData::default_instance(), "0a 02 20 01 12 00",
       "12 00"},
      {"BroadCastData: ping twice keeps the second whole", BroadCastData::default_instance(),
       "1a 02 08 01 1a 03 12 01 61", "1a 03 12 01 61"},
      {"Header: signature twice is merged", Header::default_instance(),
       "42 02 08 01 42 03 12 01 70", "42 05 08 01 12 01 70"},
      {"Block: fields in declaration order", Block::default_instance(), "58 01 42 00 3a 00",
       "3a 00 42 00 58 01"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<Message> msg(row.prototype.New());
    // These inputs have to be accepted; a decoder that insists on canonical order or on known
    // fields would fail here.
    ASSERT_TRUE(Decode(Unhex(row.in), msg.get()).ok());
    // Stock protobuf keeps unknown fields and writes them out again. Checking the message itself
    // shows that they are dropped while decoding, not merely left out by the encoder; the row with
    // field 1 of LocalDBGet depends on this.
    EXPECT_TRUE(msg->GetReflection()->GetUnknownFields(*msg).empty());
    // Compared with a literal, not with the input, since the two differ in these rows. Two
    // messages with the same content thus end up as the same bytes, however they arrived.
    EXPECT_EQ(Hex(Encode(*msg)), row.out);
  }
}

TEST(BlockP2pConfigDbSchema, RejectsKnownFieldsWithTheWrongWireTypeAndTruncatedInput) {
  struct Row {
    const char* what;
    const Message& prototype;
    const char* in;
  };
  // The low three bits of a tag give the wire type. 10 is field 2 and 18 is field 3, both as
  // varint (0), where a length-delimited value (2) is declared. 5a is field 11 as
  // length-delimited, where difficulty needs a varint. The last row announces 5 bytes for the
  // signature and supplies 2.
  const Row rows[] = {
      {"InvData: member block as a varint", InvData::default_instance(), "10 01"},
      {"BroadCastData: member ping as a varint", BroadCastData::default_instance(), "18 01"},
      {"LocalDBGet: keys as a varint", LocalDBGet::default_instance(), "10 01"},
      {"Header: difficulty as bytes", Header::default_instance(), "5a 01 00"},
      {"Header: signature longer than the input", Header::default_instance(), "42 05 08 01"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<Message> msg(row.prototype.New());
    // The wrong wire type on a known field has to be an error; skipping it like an unknown field
    // would silently lose the value. Just the status is checked, not what the message holds
    // afterwards.
    EXPECT_FALSE(Decode(Unhex(row.in), msg.get()).ok());
  }
}

}  // namespace
}  // namespace types
