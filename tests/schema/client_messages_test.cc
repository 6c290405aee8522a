// Descriptor and encoding tests of common.proto, transaction.proto, account.proto and
// wallet.proto: every message at its index with its field count, the exact fields of the
// messages most easily got wrong, and byte-exact canonical encodings.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "account.pb.h"
#include "common.pb.h"
#include "common/hex.h"
#include "transaction.pb.h"
#include "types/codec.h"
#include "wallet.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using google::protobuf::TextFormat;
using google::protobuf::util::MessageDifferencer;

// Compares the generated protobuf classes with tables written by hand, so that a change to the
// schema that would alter names, numbers or bytes on the wire fails here. FindMessage looks a type
// up by its short name in the pool of linked schemas, and the tests read its descriptor or,
// through NewMessage, make an object of it. One group of tests goes through files, messages,
// fields and JSON names; the other turns values into bytes and back with types::Encode and
// types::Decode. The message table serves two tests: it is checked itself for completeness, then
// gives the JSON name test its list of messages.
const Descriptor* FindMessage(const std::string& name) {
  return DescriptorPool::generated_pool()->FindMessageTypeByName("types." + name);
}

// Hex as written in the tables ("0a 01 ab"), without the blanks.
std::string Compact(std::string_view spaced) {
  std::string out;
  for (char c : spaced) {
    if (c != ' ') out += c;
  }
  return out;
}

std::string Bytes(std::string_view spaced) {
  // A mistyped table entry is reported as a failure of the test together with its text, but does
  // not stop it: the caller goes on with whatever value came back.
  auto r = common::Hex2Bytes(Compact(spaced));
  EXPECT_TRUE(r.err.ok()) << spaced;
  return r.value;
}

// A new, empty message of the named schema type, or null when the type is unknown.
std::unique_ptr<Message> NewMessage(const std::string& name) {
  const Descriptor* d = FindMessage(name);
  if (d == nullptr) return nullptr;
  // The factory keeps the prototype; New makes a separate object that belongs to the caller, hence
  // the unique_ptr.
  return std::unique_ptr<Message>(MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// The fields in declaration order, each as "[repeated ]<type> <name> = <number>[ in <oneof>]";
// message types by full name.
std::string Describe(const Descriptor* d) {
  std::string out;
  // Goes by position in the .proto file, not by field number, so moving a field changes the text
  // even when its number stays the same.
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (i > 0) out += "; ";
    if (f->is_repeated()) out += "repeated ";
    // message_type is null for scalar fields, which give their schema type name instead, such as
    // "int64" or "bytes". A repeated message field reads "repeated types.KeyValue KV = 2".
    out += f->message_type() != nullptr ? f->message_type()->full_name() : f->type_name();
    out += " " + f->name() + " = " + std::to_string(f->number());
    // Protobuf puts a proto3 "optional" field in a oneof of its own, so such a field would show
    // here too.
    if (f->containing_oneof() != nullptr) out += " in " + f->containing_oneof()->name();
  }
  return out;
}

// What one .proto file has to look like as a whole. The imports are in the order of the import
// statements, and the count is of top-level messages.
struct FileRow {
  const FileDescriptor* file;
  const char* name;
  int message_count;
  std::vector<std::string> imports;
};

TEST(CommonTransactionAccountWalletFiles, PackageImportsAndMessageCounts) {
  // Taking each file through one of its generated classes also links it into the pool.
  const FileRow rows[] = {
      {types::Reply::descriptor()->file(), "common.proto", 12, {}},
      {types::Transaction::descriptor()->file(), "transaction.proto", 20, {"common.proto"}},
      {types::Account::descriptor()->file(), "account.proto", 13, {}},
      {types::ReqWalletSendToAddress::descriptor()->file(),
       "wallet.proto",
       30,
       {"transaction.proto", "blockchain.proto", "account.proto", "executor.proto"}},
  };
  for (const FileRow& row : rows) {
    SCOPED_TRACE(row.name);
    const FileDescriptor* f = row.file;
    EXPECT_EQ(f->name(), row.name);
    EXPECT_EQ(f->package(), "types");
    EXPECT_EQ(f->syntax(), FileDescriptor::SYNTAX_PROTO3);
    EXPECT_EQ(f->options().ByteSizeLong(), 0u) << "file options must stay unset";
    EXPECT_EQ(f->message_type_count(), row.message_count);
    EXPECT_EQ(f->enum_type_count(), 0);
    EXPECT_EQ(f->service_count(), 0);
    std::vector<std::string> imports;
    // Collected in order and compared as a list, so an import that is added, dropped or moved
    // fails.
    for (int i = 0; i < f->dependency_count(); ++i) imports.push_back(f->dependency(i)->name());
    EXPECT_EQ(imports, row.imports);
    // Compares pointers: the name has to lead to the very descriptor that the generated class
    // uses.
    EXPECT_EQ(DescriptorPool::generated_pool()->FindFileByName(row.name), f);
  }
}

// Where one message stands: the index is its position in its file, from 0, and the field count is
// that of its direct fields.
struct MessageRow {
  const char* file;
  const char* name;
  int index;
  int field_count;
};

constexpr MessageRow kMessages[] = {
    {"common.proto", "Reply", 0, 2},
    {"common.proto", "ReqString", 1, 1},
    {"common.proto", "ReplyString", 2, 1},
    {"common.proto", "ReplyStrings", 3, 1},
    {"common.proto", "ReqInt", 4, 1},
    {"common.proto", "Int64", 5, 1},
    {"common.proto", "ReqHash", 6, 1},
    {"common.proto", "ReplyHash", 7, 1},
    {"common.proto", "ReqNil", 8, 0},
    {"common.proto", "ReqHashes", 9, 1},
    {"common.proto", "ReplyHashes", 10, 1},
    {"common.proto", "KeyValue", 11, 2},
    {"transaction.proto", "CreateTx", 0, 4},
    {"transaction.proto", "UnsignTx", 1, 1},
    {"transaction.proto", "SignedTx", 2, 4},
    {"transaction.proto", "Transaction", 3, 7},
    {"transaction.proto", "Signature", 4, 3},
    {"transaction.proto", "AddrOverview", 5, 3},
    {"transaction.proto", "ReqAddr", 6, 6},
    {"transaction.proto", "HexTx", 7, 1},
    {"transaction.proto", "ReplyTxInfo", 8, 3},
    {"transaction.proto", "ReqTxList", 9, 1},
    {"transaction.proto", "ReplyTxList", 10, 1},
    {"transaction.proto", "TxHashList", 11, 2},
    {"transaction.proto", "ReplyTxInfos", 12, 1},
    {"transaction.proto", "ReceiptLog", 13, 2},
    {"transaction.proto", "Receipt", 14, 3},
    {"transaction.proto", "ReceiptData", 15, 2},
    {"transaction.proto", "TxResult", 16, 6},
    {"transaction.proto", "TransactionDetail", 17, 9},
    {"transaction.proto", "TransactionDetails", 18, 1},
    {"transaction.proto", "ReqAddrs", 19, 1},
    {"account.proto", "Account", 0, 4},
    {"account.proto", "ReceiptExecAccountTransfer", 1, 3},
    {"account.proto", "ReceiptAccountTransfer", 2, 2},
    {"account.proto", "ReqBalance", 3, 2},
    {"account.proto", "Accounts", 4, 1},
    {"account.proto", "ReqTokenBalance", 5, 3},
    {"account.proto", "TotalFee", 6, 2},
    {"account.proto", "ReqGetTotalCoins", 7, 4},
    {"account.proto", "ReplyGetTotalCoins", 8, 4},
    {"account.proto", "IterateRangeByStateHash", 9, 4},
    {"account.proto", "ReqAccountTokenAssets", 10, 2},
    {"account.proto", "TokenAsset", 11, 2},
    {"account.proto", "ReplyAccountTokenAssets", 12, 1},
    {"wallet.proto", "WalletTxDetail", 0, 9},
    {"wallet.proto", "WalletTxDetails", 1, 1},
    {"wallet.proto", "WalletAccountStore", 2, 4},
    {"wallet.proto", "WalletPwHash", 3, 2},
    {"wallet.proto", "WalletStatus", 4, 4},
    {"wallet.proto", "WalletAccounts", 5, 1},
    {"wallet.proto", "WalletAccount", 6, 2},
    {"wallet.proto", "WalletUnLock", 7, 3},
    {"wallet.proto", "GenSeedLang", 8, 1},
    {"wallet.proto", "GetSeedByPw", 9, 1},
    {"wallet.proto", "SaveSeedByPw", 10, 2},
    {"wallet.proto", "ReplySeed", 11, 1},
    {"wallet.proto", "ReqWalletSetPasswd", 12, 2},
    {"wallet.proto", "ReqNewAccount", 13, 1},
    {"wallet.proto", "MinerFlag", 14, 2},
    {"wallet.proto", "ReqWalletTransactionList", 15, 3},
    {"wallet.proto", "ReqWalletImportPrivKey", 16, 2},
    {"wallet.proto", "ReqWalletSendToAddress", 17, 6},
    {"wallet.proto", "ReqWalletSetFee", 18, 1},
    {"wallet.proto", "ReqWalletSetLabel", 19, 2},
    {"wallet.proto", "ReqWalletMergeBalance", 20, 1},
    {"wallet.proto", "ReqStr", 21, 1},
    {"wallet.proto", "ReplyStr", 22, 1},
    {"wallet.proto", "ReqTokenPreCreate", 23, 7},
    {"wallet.proto", "ReqTokenFinishCreate", 24, 3},
    {"wallet.proto", "ReqTokenRevokeCreate", 25, 3},
    {"wallet.proto", "ReqSellToken", 26, 2},
    {"wallet.proto", "ReqBuyToken", 27, 2},
    {"wallet.proto", "ReqRevokeSell", 28, 2},
    {"wallet.proto", "ReqModifyConfig", 29, 4},
};

// With the message counts checked above, a matching row for every index means no message is
// missing, extra or out of place.
TEST(CommonTransactionAccountWalletFiles, EveryMessageAtItsIndexWithItsFieldCount) {
  // Counts the rows seen for each file, for the comparison with the file's own message count after
  // the loop.
  std::map<std::string, int> rows_per_file;
  for (const MessageRow& row : kMessages) {
    ++rows_per_file[row.file];
    SCOPED_TRACE(row.name);
    const Descriptor* d = FindMessage(row.name);
    // Ends the whole test at the first name that is not found, since the checks below go through
    // the pointer.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->file()->name(), row.file);
    EXPECT_EQ(d->index(), row.index);
    EXPECT_EQ(d->field_count(), row.field_count);
    // A map field would add a nested entry type, and a proto3 "optional" field a oneof, so these
    // zeros rule out both as well.
    EXPECT_EQ(d->nested_type_count(), 0);
    EXPECT_EQ(d->enum_type_count(), 0);
    EXPECT_EQ(d->oneof_decl_count(), 0);
  }
  // The loop above goes from the table to the schema; this goes the other way. A message added to
  // a .proto file without a row here makes the file's count larger than the number of rows.
  for (const auto& [file, rows] : rows_per_file) {
    EXPECT_EQ(DescriptorPool::generated_pool()->FindFileByName(file)->message_type_count(), rows)
        << file;
  }
}

// One message and the exact text Describe has to give for it. An empty text stands for a message
// without fields.
struct FieldsRow {
  const char* message;
  const char* fields;
};

// The messages the tool sends, hashes or decodes, and those with odd names, gaps in their
// numbers, repeated bytes or message types from other files.
constexpr FieldsRow kFields[] = {
    {"Reply", "bool isOk = 1; bytes msg = 2"},
    {"ReplyHash", "bytes hash = 1"},
    {"ReqNil", ""},
    {"ReqHashes", "repeated bytes hashes = 1"},
    {"KeyValue", "bytes key = 1; bytes value = 2"},
    {"Transaction",
     "bytes execer = 1; bytes payload = 2; types.Signature signature = 3; int64 fee = 4; "
     "int64 expire = 5; int64 nonce = 6; string to = 7"},
    {"Signature", "int32 ty = 1; bytes pubkey = 2; bytes signature = 3"},
    {"AddrOverview", "int64 reciver = 1; int64 balance = 2; int64 txCount = 3"},
    {"TxHashList", "repeated bytes hashes = 1; int64 count = 2"},
    {"ReceiptLog", "int32 ty = 1; bytes log = 2"},
    {"Receipt", "int32 ty = 1; repeated types.KeyValue KV = 2; repeated types.ReceiptLog logs = 3"},
    {"ReceiptData", "int32 ty = 1; repeated types.ReceiptLog logs = 3"},
    {"TxResult",
     "int64 height = 1; int32 index = 2; types.Transaction tx = 3; "
     "types.ReceiptData receiptdate = 4; int64 blocktime = 5; string actionName = 6"},
    {"TransactionDetail",
     "types.Transaction tx = 1; types.ReceiptData receipt = 2; repeated bytes proofs = 3; "
     "int64 height = 4; int64 index = 5; int64 blocktime = 6; int64 amount = 7; "
     "string fromaddr = 8; string actionName = 9"},
    {"Account", "int32 currency = 1; int64 balance = 2; int64 frozen = 3; string addr = 4"},
    {"ReceiptExecAccountTransfer",
     "string execAddr = 1; types.Account prev = 2; types.Account current = 3"},
    {"ReceiptAccountTransfer", "types.Account prev = 1; types.Account current = 2"},
    {"ReplyGetTotalCoins", "int64 count = 1; int64 num = 2; int64 amount = 3; bytes nextKey = 4"},
    {"WalletTxDetail",
     "types.Transaction tx = 1; types.ReceiptData receipt = 2; int64 height = 3; "
     "int64 index = 4; int64 blocktime = 5; int64 amount = 6; string fromaddr = 7; "
     "bytes txhash = 8; string actionName = 9"},
    {"WalletAccount", "types.Account acc = 1; string label = 2"},
    {"ReqWalletSendToAddress",
     "string from = 1; string to = 2; int64 amount = 3; string note = 4; bool istoken = 5; "
     "string tokenSymbol = 6"},
    {"ReqTokenPreCreate",
     "string creator_addr = 1; string name = 2; string symbol = 3; string introduction = 4; "
     "string owner_addr = 5; int64 total = 6; int64 price = 7"},
    {"ReqTokenFinishCreate", "string finisher_addr = 1; string symbol = 2; string owner_addr = 3"},
    {"ReqTokenRevokeCreate", "string revoker_addr = 1; string symbol = 2; string owner_addr = 3"},
    {"ReqSellToken", "types.TradeForSell sell = 1; string owner = 2"},
    {"ReqBuyToken", "types.TradeForBuy buy = 1; string buyer = 2"},
    {"ReqRevokeSell", "types.TradeForRevokeSell revoke = 1; string owner = 2"},
};

TEST(CommonTransactionAccountWalletFiles, FieldsOfSampledMessages) {
  for (const FieldsRow& row : kFields) {
    const Descriptor* d = FindMessage(row.message);
    ASSERT_NE(d, nullptr) << row.message;
    // One string comparison covers type, name, number, order and repetition, and a failure prints
    // both texts in full. The gap in ReceiptData, where logs is 3 with no field 2, is kept by
    // this.
    EXPECT_EQ(Describe(d), row.fields) << row.message;
  }
}

// Only the snake-case token fields get a JSON name of their own; every other field's JSON name
// is its field name, case included.
TEST(CommonTransactionAccountWalletFiles, JsonNames) {
  for (const MessageRow& row : kMessages) {
    const Descriptor* d = FindMessage(row.name);
    ASSERT_NE(d, nullptr) << row.name;
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      // The default JSON name drops each underscore and capitalizes the letter after it, so names
      // with one differ by design and are left to the table below. Names without one, such as
      // "isOk" or "KV", have to come out unchanged.
      if (f->name().find('_') != std::string::npos) continue;
      EXPECT_EQ(f->json_name(), f->name()) << d->full_name();
    }
  }
  const struct {
    const char* message;
    const char* field;
    const char* json;
  } snake[] = {
      {"ReqTokenPreCreate", "creator_addr", "creatorAddr"},
      {"ReqTokenPreCreate", "owner_addr", "ownerAddr"},
      {"ReqTokenFinishCreate", "finisher_addr", "finisherAddr"},
      {"ReqTokenFinishCreate", "owner_addr", "ownerAddr"},
      {"ReqTokenRevokeCreate", "revoker_addr", "revokerAddr"},
      {"ReqTokenRevokeCreate", "owner_addr", "ownerAddr"},
  };
  for (const auto& s : snake) {
    // The result of FindMessage is used without a null check: the three messages named here are in
    // kMessages, and the loop above has asserted that each of those is found.
    const FieldDescriptor* f = FindMessage(s.message)->FindFieldByName(s.field);
    ASSERT_NE(f, nullptr) << s.message << "." << s.field;
    EXPECT_EQ(f->json_name(), s.json) << s.message << "." << s.field;
  }
}

// A value and its bytes. The hex has blanks for reading, which Compact and Bytes take out, and
// lower-case digits, to compare equal with the encoder's hex.
struct EncodeRow {
  const char* message;
  const char* text;  // the value, in protobuf text format
  const char* hex;   // its canonical encoding
};

// Fields are written by rising number, and scalars with their default value are left out. A tag is
// the field number times 8 plus the wire type: an amount in field 3 gives 18, and 100000000 in
// groups of 7 bits, lowest first, gives 80 c2 d7 2f. A payload is plain bytes to the outer
// message, so its content keeps its own order, with tag 28 (field 5) ahead of 0a (field 1).
constexpr EncodeRow kEncodings[] = {
    {"ReqNil", "", ""},
    {"Reply", R"(isOk: false msg: "")", ""},
    {"Reply", R"(isOk: true msg: "x")", "08 01 12 01 78"},
    // Every element of a repeated bytes field is written, an empty one as tag and length 0.
    {"ReqHashes", R"(hashes: "\xab" hashes: "")", "0a 01 ab 0a 00"},
    {"KeyValue", R"(key: "" value: "x")", "12 01 78"},
    // Negative integers take the full ten-byte varint.
    {"Int64", "data: -1", "08 ff ff ff ff ff ff ff ff ff 01"},
    {"Signature", "ty: -1", "08 ff ff ff ff ff ff ff ff ff 01"},
    // The payload is a NormAction{ty: 1, nput{key: "k", value: "v"}}.
    {"Transaction",
     R"(execer: "norm" payload: "\x28\x01\x0a\x06\x0a\x01\x6b\x12\x01\x76" )"
     "fee: 1000000 nonce: 1",
     "0a 04 6e 6f 72 6d 12 0a 28 01 0a 06 0a 01 6b 12 01 76 20 c0 84 3d 30 01"},
    // A present but empty signature is written as tag and length 0.
    {"Transaction",
     R"(execer: "norm" payload: "\x28\x01\x0a\x06\x0a\x01\x6b\x12\x01\x76" )"
     "signature {} fee: 1000000 nonce: 1",
     "0a 04 6e 6f 72 6d 12 0a 28 01 0a 06 0a 01 6b 12 01 76 1a 00 20 c0 84 3d 30 01"},
    {"Transaction", R"(to: "b" nonce: 2 execer: "e" signature { ty: 1 })",
     "0a 01 65 1a 02 08 01 30 02 3a 01 62"},
    {"Receipt", R"(ty: 2 KV { key: "k" value: "v" } logs { ty: 1 log: "x" })",
     "08 02 12 06 0a 01 6b 12 01 76 1a 05 08 01 12 01 78"},
    {"ReqWalletSendToAddress",
     R"(from: "a" to: "b" amount: 100000000 note: "" istoken: false tokenSymbol: "")",
     "0a 01 61 12 01 62 18 80 c2 d7 2f"},
    {"Account", R"(currency: 0 balance: 0 frozen: 0 addr: "")", ""},
    {"Account", "balance: 100000000", "10 80 c2 d7 2f"},
    {"WalletAccount", "acc {}", "0a 00"},
    {"WalletAccount", "", ""},
    // Field numbers, not JSON names, decide the encoding.
    {"ReqTokenPreCreate", R"(owner_addr: "b" creator_addr: "a")", "0a 01 61 2a 01 62"},
};

TEST(CommonTransactionAccountWalletEncoding, EncodesCanonicallyAndDecodesBack) {
  for (const EncodeRow& row : kEncodings) {
    SCOPED_TRACE(std::string(row.message) + " {" + row.text + "}");
    std::unique_ptr<Message> msg = NewMessage(row.message);
    ASSERT_NE(msg, nullptr);
    // The text may name fields in any order; one Transaction row starts with "to", field 7, which
    // the encoding still puts last.
    ASSERT_TRUE(TextFormat::ParseFromString(row.text, msg.get()));

    const std::string encoded = types::Encode(*msg);
    EXPECT_EQ(common::Bytes2Hex(encoded), Compact(row.hex));
    // Size has to agree with the length of what Encode wrote, or a buffer or length prefix based
    // on it would be wrong.
    EXPECT_EQ(types::Size(*msg), static_cast<int64_t>(encoded.size()));

    // New on the message itself gives an empty object of the same type, so nothing of the first
    // value can hide a field that Decode missed.
    std::unique_ptr<Message> back(msg->New());
    // Decodes the bytes of the table, not the ones just encoded, so a mistake shared by Encode and
    // Decode cannot cancel itself out.
    common::Error err = types::Decode(Bytes(row.hex), back.get());
    ASSERT_TRUE(err.ok()) << err.message();
    // Presence counts in this comparison: a Transaction with an empty signature does not equal one
    // without a signature, which the two similar rows above depend on.
    EXPECT_TRUE(MessageDifferencer::Equals(*msg, *back))
        << msg->ShortDebugString() << " vs " << back->ShortDebugString();
  }
}

TEST(CommonTransactionAccountWalletEncoding, EmptyAccountDecodesAsPresent) {
  types::WalletAccount with;
  // 0a is field 1 with a length, and 00 says that no bytes follow: the account is there with all
  // its fields at their defaults.
  ASSERT_TRUE(types::Decode(Bytes("0a 00"), &with).ok());
  EXPECT_TRUE(with.has_acc());

  types::WalletAccount without;
  // Empty input is a valid message with nothing set, not an error, so the account stays absent.
  ASSERT_TRUE(types::Decode("", &without).ok());
  EXPECT_FALSE(without.has_acc());
}

// A Receipt read as a ReceiptData keeps ty and the logs; the key-value pairs (field 2) are
// unknown there, skipped, and do not come back when it is encoded again.
TEST(CommonTransactionAccountWalletEncoding, ReceiptDecodesAsReceiptData) {
  types::Receipt receipt;
  receipt.set_ty(2);
  // The generated accessor is in lower case although the field is named KV. The returned pointer
  // belongs to the receipt and must not be deleted.
  types::KeyValue* kv = receipt.add_kv();
  kv->set_key("k");
  kv->set_value("v");
  types::ReceiptLog* log = receipt.add_logs();
  log->set_ty(1);
  log->set_log("x");

  types::ReceiptData data;
  // Works because both messages give the same numbers and types to ty (1) and logs (3); a
  // renumbering in one of them would break this reading.
  common::Error err = types::Decode(types::Encode(receipt), &data);
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(data.ty(), 2);
  // Has to stop the test on a wrong count, as logs(0) must not be called on an empty list.
  ASSERT_EQ(data.logs_size(), 1);
  EXPECT_EQ(data.logs(0).ty(), 1);
  EXPECT_EQ(data.logs(0).log(), "x");
  // The receipt's own encoding has 12 06 0a 01 6b 12 01 76 between 08 02 and 1a; those eight bytes
  // of the pair are gone here. Current protobuf keeps unknown fields by default and would write
  // them back, so this pins down that the codec drops them.
  EXPECT_EQ(common::Bytes2Hex(types::Encode(data)), Compact("08 02 1a 05 08 01 12 01 78"));
}

}  // namespace
