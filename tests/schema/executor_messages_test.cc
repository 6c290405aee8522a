// Descriptor and canonical-encoding tests of executor.proto: the action messages of every
// executor with their oneof members, receipt bodies, records and queries.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/hex.h"
#include "executor.pb.h"
#include "transaction.pb.h"
#include "types/codec.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;

// Bytes from hex text written with spaces between the bytes for readability.
std::string Unhex(std::string_view spaced) {
  // Collects the hex digits with the blanks taken out, so "28 01" reaches the hex parser as
  // "2801".
  std::string digits;
  for (char c : spaced) {
    if (c != ' ') digits.push_back(c);
  }
  auto r = common::Hex2Bytes(digits);
  // The function returns a value, so an ASSERT, which needs a void function, can't be used here. A
  // malformed literal is recorded as a test failure, the spaced text is printed, and the caller
  // still gets whatever the result holds.
  EXPECT_TRUE(r.err.ok()) << spaced;
  return r.value;
}

// Lowercase hex without spaces, the form the encoding results are compared in.
std::string Squash(std::string_view spaced) { return common::Bytes2Hex(Unhex(spaced)); }

// Goes through a generated class instead of looking the file up by name. Naming the class links
// its generated code into the test, so the descriptor is there without a null check. Query serves
// only as a way in; another message of the same file would give the same pointer.
const FileDescriptor* ExecutorFile() { return types::Query::descriptor()->file(); }

TEST(ExecutorSchemaTest, FileHeader) {
  const FileDescriptor* file = ExecutorFile();
  EXPECT_EQ(file->name(), "executor.proto");
  EXPECT_EQ(file->package(), "types");
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
  // Must stop the test on a mismatch, because the next statement reads dependency 0.
  ASSERT_EQ(file->dependency_count(), 1);
  EXPECT_EQ(file->dependency(0)->name(), "transaction.proto");
  EXPECT_EQ(file->message_type_count(), 72);
  EXPECT_EQ(file->enum_type_count(), 0);
  EXPECT_EQ(file->service_count(), 0);
}

// One row of the message table: the simple name, the zero-based position in the file and the
// number of declared fields. Members of a oneof count as fields, so CoinsAction has 4: three
// members and ty.
struct MessageIndex {
  const char* name;
  int index;
  int field_count;
};

// Every message of the file in declaration order; a dropped or moved message or field shows
// up here.
constexpr MessageIndex kMessages[] = {
    {"Genesis", 0, 1},
    {"CoinsAction", 1, 4},
    {"CoinsGenesis", 2, 2},
    {"CoinsTransfer", 3, 3},
    {"CoinsWithdraw", 4, 3},
    {"Hashlock", 5, 7},
    {"HashlockAction", 6, 4},
    {"HashlockLock", 7, 5},
    {"HashlockUnlock", 8, 1},
    {"HashlockSend", 9, 1},
    {"HashRecv", 10, 2},
    {"Hashlockquery", 11, 5},
    {"Ticket", 12, 8},
    {"TicketAction", 13, 6},
    {"TicketMiner", 14, 4},
    {"TicketBind", 15, 2},
    {"TicketOpen", 16, 3},
    {"TicketGenesis", 17, 3},
    {"TicketClose", 18, 1},
    {"TicketList", 19, 2},
    {"TicketInfos", 20, 1},
    {"ReplyTicketList", 21, 1},
    {"ReplyWalletTickets", 22, 2},
    {"ReceiptTicket", 23, 4},
    {"ReceiptTicketBind", 24, 3},
    {"ExecTxList", 25, 4},
    {"Query", 26, 3},
    {"Norm", 27, 4},
    {"NormAction", 28, 2},
    {"NormPut", 29, 2},
    {"RetrievePara", 30, 5},
    {"Retrieve", 31, 2},
    {"RetrieveAction", 32, 5},
    {"BackupRetrieve", 33, 3},
    {"PreRetrieve", 34, 2},
    {"PerformRetrieve", 35, 2},
    {"CancelRetrieve", 36, 2},
    {"ReqRetrieveInfo", 37, 2},
    {"RetrieveQuery", 38, 6},
    {"TokenAction", 39, 7},
    {"TokenPreCreate", 40, 6},
    {"TokenFinishCreate", 41, 2},
    {"TokenRevokeCreate", 42, 2},
    {"Token", 43, 8},
    {"ReqTokens", 44, 3},
    {"ReplyTokens", 45, 1},
    {"ReceiptToken", 46, 3},
    {"Trade", 47, 4},
    {"TradeForSell", 48, 8},
    {"SellOrder", 49, 13},
    {"SellOrderReceipt", 50, 1},
    {"ReqAddrTokens", 51, 5},
    {"ReplySellOrders", 52, 1},
    {"TokenRecv", 53, 2},
    {"ReplyAddrRecvForTokens", 54, 1},
    {"TradeForBuy", 55, 2},
    {"TradeForRevokeSell", 56, 1},
    {"ReceiptTradeBase", 57, 12},
    {"ReceiptTradeSell", 58, 1},
    {"ReceiptTradeBuy", 59, 7},
    {"ReceiptTradeRevoke", 60, 1},
    {"TradeBuyDone", 61, 6},
    {"ReplyTradeBuyOrders", 62, 1},
    {"ArrayConfig", 63, 1},
    {"StringConfig", 64, 1},
    {"Int32Config", 65, 1},
    {"ConfigItem", 66, 6},
    {"ModifyConfig", 67, 4},
    {"ManageAction", 68, 2},
    {"ReceiptConfig", 69, 2},
    {"ReplyConfig", 70, 2},
    {"ReqTokenSellOrder", 71, 4},
};

TEST(ExecutorSchemaTest, EveryMessageAtItsIndex) {
  const FileDescriptor* file = ExecutorFile();
  // Fixes the table to the file in both directions: a message added at the end of the file without
  // a row fails here. It also has to come before the loop, since message_type() needs an index
  // below the count.
  ASSERT_EQ(file->message_type_count(), static_cast<int>(std::size(kMessages)));
  for (const MessageIndex& m : kMessages) {
    SCOPED_TRACE(m.name);
    // Fetches by position and then compares the name, so two swapped messages fail at both
    // positions. With index 26, for instance, the descriptor found has to be the one for Query.
    const Descriptor* d = file->message_type(m.index);
    EXPECT_EQ(d->name(), m.name);
    EXPECT_EQ(d->full_name(), std::string("types.") + m.name);
    EXPECT_EQ(d->index(), m.index);
    EXPECT_EQ(d->field_count(), m.field_count);
    // Map fields are covered by this too, because protobuf generates a nested entry type for each
    // map.
    EXPECT_EQ(d->nested_type_count(), 0);
    EXPECT_EQ(d->enum_type_count(), 0);
  }
}

// The expected declaration of one field. The number is the wire number; the place in declaration
// order is not stored here but follows from the position in the enclosing vector. A row of type
// kMsg has to fill in message_type.
struct FieldSpec {
  const char* name;
  int number;
  FieldDescriptor::Type type;
  bool repeated;
  const char* oneof;         // "" outside a oneof
  const char* message_type;  // full name for message fields, "" otherwise
};

// Pairs a message with its expected fields. The descriptor pointer is not owned; it belongs to the
// generated pool and stays valid while the test program runs.
struct MessageFields {
  const Descriptor* message;
  std::vector<FieldSpec> fields;  // in declaration order
};

// Short names that keep a field row on one line. The test compares them with
// FieldDescriptor::type(), the declared type, which is finer than the C++ type: string and bytes
// differ here although both are std::string in C++.
constexpr auto kInt32 = FieldDescriptor::TYPE_INT32;
constexpr auto kUint32 = FieldDescriptor::TYPE_UINT32;
constexpr auto kInt64 = FieldDescriptor::TYPE_INT64;
constexpr auto kBool = FieldDescriptor::TYPE_BOOL;
constexpr auto kString = FieldDescriptor::TYPE_STRING;
constexpr auto kBytes = FieldDescriptor::TYPE_BYTES;
constexpr auto kMsg = FieldDescriptor::TYPE_MESSAGE;

// Every message with a oneof, every message declared out of number order, and those with odd
// names, odd repeated fields or a type that differs from its neighbours.
std::vector<MessageFields> SampledMessages() {
  // The rows of a message follow the order of the declaration, not of the numbers. In CoinsAction,
  // withdraw (4) stands before genesis (2), so sorting the rows by number would make the test
  // fail.
  return {
      {types::CoinsAction::descriptor(),
       {{"transfer", 1, kMsg, false, "value", "types.CoinsTransfer"},
        {"withdraw", 4, kMsg, false, "value", "types.CoinsWithdraw"},
        {"genesis", 2, kMsg, false, "value", "types.CoinsGenesis"},
        {"ty", 3, kInt32, false, "", ""}}},
      {types::HashlockAction::descriptor(),
       {{"hlock", 1, kMsg, false, "value", "types.HashlockLock"},
        {"hsend", 2, kMsg, false, "value", "types.HashlockSend"},
        {"hunlock", 3, kMsg, false, "value", "types.HashlockUnlock"},
        {"ty", 4, kInt32, false, "", ""}}},
      {types::TicketAction::descriptor(),
       {{"tbind", 5, kMsg, false, "value", "types.TicketBind"},
        {"topen", 1, kMsg, false, "value", "types.TicketOpen"},
        {"genesis", 2, kMsg, false, "value", "types.TicketGenesis"},
        {"tclose", 3, kMsg, false, "value", "types.TicketClose"},
        {"miner", 4, kMsg, false, "value", "types.TicketMiner"},
        {"ty", 10, kInt32, false, "", ""}}},
      {types::NormAction::descriptor(),
       {{"nput", 1, kMsg, false, "value", "types.NormPut"}, {"ty", 5, kInt32, false, "", ""}}},
      {types::RetrieveAction::descriptor(),
       {{"preRet", 1, kMsg, false, "value", "types.PreRetrieve"},
        {"perfRet", 2, kMsg, false, "value", "types.PerformRetrieve"},
        {"backup", 3, kMsg, false, "value", "types.BackupRetrieve"},
        {"cancel", 4, kMsg, false, "value", "types.CancelRetrieve"},
        {"ty", 5, kInt32, false, "", ""}}},
      {types::TokenAction::descriptor(),
       {{"tokenprecreate", 1, kMsg, false, "value", "types.TokenPreCreate"},
        {"tokenfinishcreate", 2, kMsg, false, "value", "types.TokenFinishCreate"},
        {"tokenrevokecreate", 3, kMsg, false, "value", "types.TokenRevokeCreate"},
        {"transfer", 4, kMsg, false, "value", "types.CoinsTransfer"},
        {"withdraw", 5, kMsg, false, "value", "types.CoinsWithdraw"},
        {"genesis", 6, kMsg, false, "value", "types.CoinsGenesis"},
        {"Ty", 7, kInt32, false, "", ""}}},
      {types::Trade::descriptor(),
       {{"tokensell", 1, kMsg, false, "value", "types.TradeForSell"},
        {"tokenbuy", 2, kMsg, false, "value", "types.TradeForBuy"},
        {"tokenrevokesell", 3, kMsg, false, "value", "types.TradeForRevokeSell"},
        {"ty", 4, kInt32, false, "", ""}}},
      {types::ConfigItem::descriptor(),
       {{"key", 1, kString, false, "", ""},
        {"addr", 2, kString, false, "", ""},
        {"arr", 3, kMsg, false, "value", "types.ArrayConfig"},
        {"str", 4, kMsg, false, "value", "types.StringConfig"},
        {"int", 5, kMsg, false, "value", "types.Int32Config"},
        {"Ty", 11, kInt32, false, "", ""}}},
      {types::ManageAction::descriptor(),
       {{"modify", 1, kMsg, false, "value", "types.ModifyConfig"},
        {"Ty", 2, kInt32, false, "", ""}}},
      {types::Ticket::descriptor(),
       {{"ticketId", 1, kString, false, "", ""},
        {"status", 2, kInt32, false, "", ""},
        {"isGenesis", 3, kBool, false, "", ""},
        {"createTime", 4, kInt64, false, "", ""},
        {"minerTime", 5, kInt64, false, "", ""},
        {"minerValue", 8, kInt64, false, "", ""},
        {"minerAddress", 6, kString, false, "", ""},
        {"returnAddress", 7, kString, false, "", ""}}},
      {types::Hashlock::descriptor(),
       {{"hashlockId", 1, kBytes, false, "", ""},
        {"status", 2, kInt32, false, "", ""},
        {"CreateTime", 3, kInt64, false, "", ""},
        {"toAddress", 4, kString, false, "", ""},
        {"returnAddress", 5, kString, false, "", ""},
        {"amount", 6, kInt64, false, "", ""},
        {"frozentime", 7, kInt64, false, "", ""}}},
      {types::HashRecv::descriptor(),
       {{"HashlockId", 1, kBytes, false, "", ""},
        {"Infomation", 2, kMsg, false, "", "types.Hashlockquery"}}},
      {types::TicketMiner::descriptor(),
       {{"bits", 1, kUint32, false, "", ""},
        {"reward", 2, kInt64, false, "", ""},
        {"ticketId", 3, kString, false, "", ""},
        {"modify", 4, kBytes, false, "", ""}}},
      {types::TicketClose::descriptor(), {{"ticketId", 1, kString, true, "", ""}}},
      {types::ReplyWalletTickets::descriptor(),
       {{"tickets", 1, kMsg, true, "", "types.Ticket"}, {"privkeys", 2, kBytes, true, "", ""}}},
      {types::ExecTxList::descriptor(),
       {{"stateHash", 1, kBytes, false, "", ""},
        {"txs", 2, kMsg, true, "", "types.Transaction"},
        {"blockTime", 3, kInt64, false, "", ""},
        {"height", 4, kInt64, false, "", ""}}},
      {types::Query::descriptor(),
       {{"execer", 1, kBytes, false, "", ""},
        {"funcName", 2, kString, false, "", ""},
        {"payload", 3, kBytes, false, "", ""}}},
      {types::NormPut::descriptor(),
       {{"key", 1, kString, false, "", ""}, {"value", 2, kBytes, false, "", ""}}},
      {types::ReplySellOrders::descriptor(), {{"selloders", 1, kMsg, true, "", "types.SellOrder"}}},
      {types::ReceiptTradeBase::descriptor(),
       {{"tokensymbol", 1, kString, false, "", ""},
        {"owner", 2, kString, false, "", ""},
        {"amountperboardlot", 3, kString, false, "", ""},
        {"minboardlot", 4, kInt64, false, "", ""},
        {"priceperboardlot", 5, kString, false, "", ""},
        {"totalboardlot", 6, kInt64, false, "", ""},
        {"soldboardlot", 7, kInt64, false, "", ""},
        {"starttime", 8, kInt64, false, "", ""},
        {"stoptime", 9, kInt64, false, "", ""},
        {"crowdfund", 10, kBool, false, "", ""},
        {"sellid", 11, kString, false, "", ""},
        {"status", 12, kString, false, "", ""}}},
      {types::ArrayConfig::descriptor(), {{"value", 3, kString, true, "", ""}}},
      {types::StringConfig::descriptor(), {{"value", 3, kString, false, "", ""}}},
      {types::Int32Config::descriptor(), {{"value", 3, kInt32, false, "", ""}}},
  };
}

TEST(ExecutorSchemaTest, SampledMessagesFieldByField) {
  for (const MessageFields& m : SampledMessages()) {
    SCOPED_TRACE(m.message->name());
    // Guards the loop below: with equal counts, index i is valid for both the descriptor and the
    // vector. On a mismatch the whole test ends, so later messages are not looked at.
    ASSERT_EQ(m.message->field_count(), static_cast<int>(m.fields.size()));
    bool has_oneof = false;
    for (size_t i = 0; i < m.fields.size(); ++i) {
      const FieldSpec& want = m.fields[i];
      // field(i) counts in declaration order. For TicketAction, i = 0 has to give tbind with
      // number 5, and i = 1 gives topen with number 1.
      const FieldDescriptor* f = m.message->field(static_cast<int>(i));
      SCOPED_TRACE(want.name);
      EXPECT_EQ(f->name(), want.name);
      EXPECT_EQ(f->number(), want.number);
      EXPECT_EQ(f->type(), want.type);
      EXPECT_EQ(f->is_repeated(), want.repeated);
      // Null for a field outside a oneof. It is also null for a proto3 optional field, whose
      // one-member oneof is synthetic; that case is caught by the oneof count after the loop.
      const auto* oneof = f->real_containing_oneof();
      EXPECT_EQ(oneof ? oneof->name() : std::string(), want.oneof);
      // message_type() is null for scalar fields, so null is turned into an empty string before
      // the comparison. Reading full_name() directly would crash on a row such as ty.
      EXPECT_EQ(f->message_type() ? f->message_type()->full_name() : std::string(),
                want.message_type);
      // Remembers whether a row named a oneof. Testing the first character is enough, as an empty
      // C string begins with the terminator.
      has_oneof = has_oneof || *want.oneof != '\0';
    }
    // The sampled messages have at most one oneof, hence 1 or 0. The two counts differ only by
    // synthetic oneofs, so requiring the same value from both rules out proto3 optional fields.
    EXPECT_EQ(m.message->real_oneof_decl_count(), has_oneof ? 1 : 0);
    EXPECT_EQ(m.message->oneof_decl_count(), has_oneof ? 1 : 0);  // no proto3 optional
  }
}

using Builder = std::function<std::unique_ptr<Message>()>;

// Turns a typed fill function into a factory for the base class, so that cases for different
// messages fit in one table. M has to be written out at the call, because it can't be deduced from
// a lambda; it also gives the auto* parameter of that lambda its type.
template <typename M>
Builder Build(std::function<void(M*)> fill) {
  // Captures fill by copy, since the parameter is gone by the time the factory runs. A call makes
  // a new message, so a case can be built repeatedly without carrying state over.
  return [fill] {
    auto m = std::make_unique<M>();
    fill(m.get());
    return m;
  };
}

// A message to build and the exact bytes expected for it. The hex is used in both directions: as
// the expected output of Encode and as the input of Decode.
struct EncodeCase {
  const char* name;
  Builder build;
  const char* hex;
};

// The type field comes first and the oneof member last, whatever their numbers.
std::vector<EncodeCase> EncodeCases() {
  return {
      {"NormPutAfterTy", Build<types::NormAction>([](auto* a) {
         // ty is field 5, a varint, so its tag is 5 << 3 | 0 = 28. nput is field 1,
         // length-delimited, tag 0a, and holds 6 bytes: 0a 01 6b for the key and 12 01 76 for the
         // value. Plain number order would have put 0a before 28.
         a->set_ty(1);
         a->mutable_nput()->set_key("k");
         a->mutable_nput()->set_value("v");
       }),
       "28 01 0a 06 0a 01 6b 12 01 76"},
      {"CoinsTransferAfterTy", Build<types::CoinsAction>([](auto* a) {
         // amount is field 2 of the transfer, tag 10, and 100 is 64 in hex. The member body is
         // therefore 2 bytes long, and it follows ty (tag 18).
         a->set_ty(1);
         a->mutable_transfer()->set_amount(100);
       }),
       "18 01 0a 02 10 64"},
      {"ConfigItemStringAfterKey", Build<types::ConfigItem>([](auto* c) {
         // Ty is left at zero and so takes no bytes. The member str is field 4, tag 22, and its
         // body starts with 1a because value has number 3 in StringConfig.
         c->set_key("k");
         c->mutable_str()->set_value("v");
       }),
       "0a 01 6b 22 03 1a 01 76"},
      {"ConfigItemIntAfterTy11", Build<types::ConfigItem>([](auto* c) {
         // Here key (1) and Ty (11, tag 58) both come before the member int (5, tag 2a), so the
         // rule holds across a gap in the numbers.
         c->set_key("k");
         c->set_ty(1);
         // The accessor ends in an underscore because int is a C++ keyword. A negative int32 is
         // sign-extended to 64 bits on the wire, so -1 takes ten varint bytes; with the tag 18 the
         // body is 11 bytes, the 0b in the expected hex.
         c->mutable_int_()->set_value(-1);
       }),
       "0a 01 6b 58 01 2a 0b 18 ff ff ff ff ff ff ff ff ff 01"},
      {"TicketBindAfterTy10", Build<types::TicketAction>([](auto* a) {
         // ty has number 10, so its tag is 10 << 3 = 50, and 17 is 11 in hex. tbind (5, tag 2a)
         // still follows it.
         a->set_ty(17);
         a->mutable_tbind()->set_mineraddress("a");
       }),
       "50 11 2a 03 0a 01 61"},
      {"TokenTransferAfterCapitalTy", Build<types::TokenAction>([](auto* a) {
         // Generated accessors are lowercase, so the field declared as Ty is set through set_ty.
         // Its tag is 38 for number 7, and here the member transfer is field 4 (tag 22), not field
         // 1 as in CoinsAction.
         a->set_ty(4);
         a->mutable_transfer()->set_cointoken("a");
       }),
       "38 04 22 03 0a 01 61"},
      {"ManageModifyAfterTy", Build<types::ManageAction>([](auto* a) {
         // With Ty at number 2 and modify at 1, this is the smallest possible inversion: 10 01
         // goes out ahead of the 0a member.
         a->set_ty(1);
         a->mutable_modify()->set_key("k");
       }),
       "10 01 0a 03 0a 01 6b"},
      {"TradeSellWithTyZero",
       Build<types::Trade>([](auto* t) { t->mutable_tokensell()->set_tokensymbol("a"); }),
       "0a 03 0a 01 61"},
      {"EmptyMemberStillWritten", Build<types::CoinsAction>([](auto* a) { a->mutable_transfer(); }),
       "0a 00"},
      {"NothingSet", Build<types::CoinsAction>([](auto*) {}), ""},
  };
}

TEST(ExecutorEncodingTest, EncodesCanonicallyAndDecodesBack) {
  for (const EncodeCase& c : EncodeCases()) {
    SCOPED_TRACE(c.name);
    // A case gets its own message from the builder, held as the base class; from here on the code
    // works through reflection and needs no knowledge of the concrete type.
    std::unique_ptr<Message> msg = c.build();
    std::string bytes = types::Encode(*msg);
    // Squash passes the expected text through bytes and back, so spacing in the table has no
    // effect and both sides end up in the same notation.
    EXPECT_EQ(common::Bytes2Hex(bytes), Squash(c.hex));
    // Size has to predict the encoded length exactly, including the nested length prefixes, so it
    // is checked against the bytes really produced.
    EXPECT_EQ(types::Size(*msg), static_cast<int64_t>(bytes.size()));

    // New() gives an empty message of the same concrete type, which is what Decode has to fill.
    std::unique_ptr<Message> back(msg->New());
    // Decodes the literal from the table, not the bytes just encoded. An error made the same way
    // in both directions would otherwise cancel out and go unnoticed.
    ASSERT_TRUE(types::Decode(Unhex(c.hex), back.get()).ok());
    // The comparison takes presence into account: a oneof member that is set but empty differs
    // from one that is not set, which matters for the EmptyMemberStillWritten case.
    EXPECT_TRUE(MessageDifferencer::Equals(*back, *msg)) << back->ShortDebugString();
  }
}

TEST(ExecutorEncodingTest, EmptyMemberDecodesSetAndEmpty) {
  types::CoinsAction a;
  ASSERT_TRUE(types::Decode(Unhex("0a 00"), &a).ok());
  // The tag 0a with length 00 carries no content, yet it selects the member. Code that branches on
  // value_case() depends on this difference between an empty member and none.
  EXPECT_EQ(a.value_case(), types::CoinsAction::kTransfer);
  // A proto3 scalar that is absent from the input reads as zero; there is no separate mark for
  // "not sent".
  EXPECT_EQ(a.ty(), 0);

  types::CoinsAction none;
  ASSERT_TRUE(types::Decode("", &none).ok());
  EXPECT_EQ(none.value_case(), types::CoinsAction::VALUE_NOT_SET);
  EXPECT_EQ(none.ty(), 0);
}

// Input bytes, which need not be canonical, with the message they must decode to. The expected
// message is built directly so that it does not depend on the decoder under test.
struct DecodeCase {
  const char* name;
  const char* hex;
  Builder want;
};

// Each member on the wire replaces the one before it whole: never merged, last one wins.
std::vector<DecodeCase> DecodeCases() {
  return {
      {"NputTwiceKeepsSecondWhole",
       // nput{key "a", value "x"}, ty 1, nput{key "k"}
       "0a 06 0a 01 61 12 01 78 28 01 0a 03 0a 01 6b", Build<types::NormAction>([](auto* a) {
         // The first nput carried a value, the second only a key, so the expected message has no
         // value. Stock protobuf parsing merges repeated occurrences of the same message member
         // and would leave "x" behind; Decode must not.
         a->set_ty(1);
         a->mutable_nput()->set_key("k");
       })},
      {"TransferThenWithdraw",
       // transfer{amount 100}, withdraw{amount 5}
       "0a 02 10 64 22 02 10 05",
       Build<types::CoinsAction>([](auto* a) { a->mutable_withdraw()->set_amount(5); })},
      {"TransferTwiceKeepsSecondWhole",
       // transfer{cointoken "a", amount 100}, transfer{note "n"}
       "0a 05 0a 01 61 10 64 0a 03 1a 01 6e",
       Build<types::CoinsAction>([](auto* a) { a->mutable_transfer()->set_note("n"); })},
      {"TyAfterMember",
       // transfer{}, ty 1: fields may arrive in any order
       "0a 00 18 01", Build<types::CoinsAction>([](auto* a) {
         // The reverse of the order Encode writes. The decoder has to accept it, and encoding the
         // result again puts ty first.
         a->set_ty(1);
         a->mutable_transfer();
       })},
      {"UnknownFieldDropped",
       // field 9 varint 5, ty 1
       "48 05 18 01", Build<types::CoinsAction>([](auto* a) { a->set_ty(1); })},
  };
}

TEST(ExecutorEncodingTest, OneofMemberReplacedOnDecode) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Message> want = c.want();
    // Takes its type from the expected message, so a row need not name the type a second time.
    std::unique_ptr<Message> got(want->New());
    ASSERT_TRUE(types::Decode(Unhex(c.hex), got.get()).ok());
    EXPECT_TRUE(MessageDifferencer::Equals(*got, *want)) << got->ShortDebugString();
    // Equal messages must also encode equally. In the case with field 9, the result has to be 18
    // 01 with no trace of 48 05.
    EXPECT_EQ(common::Bytes2Hex(types::Encode(*got)), common::Bytes2Hex(types::Encode(*want)));
  }
}

// A known member with the wrong wire type must be an error, whereas an unknown field number is
// skipped. Stock protobuf treats the wrong wire type like an unknown field, so this is a stricter
// rule of Decode.
TEST(ExecutorEncodingTest, BadMemberFailsWholeMessage) {
  struct Bad {
    const char* name;
    const char* hex;
  };
  // In the first and third rows a valid ty (18 01) comes first, which shows that a good start does
  // not rescue the message. In the third, the body is the single byte 10, the tag of amount with
  // no value after it. In the last, the member announces 5 bytes while 2 remain.
  const Bad cases[] = {
      {"MemberAsVarint", "18 01 08 01"},          // transfer (1) with wire type 0
      {"MemberAsFixed32", "25 00 00 00 00"},      // withdraw (4) with wire type 5
      {"MemberBodyTruncated", "18 01 0a 01 10"},  // transfer body holds a cut varint
      {"MemberLongerThanInput", "0a 05 10 64"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    // A new message for each row, so nothing decoded in one case can influence the next. Its
    // content after a failure is not examined.
    types::CoinsAction a;
    EXPECT_FALSE(types::Decode(Unhex(c.hex), &a).ok());
  }
}

}  // namespace
