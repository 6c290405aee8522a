#include "types/receipt.h"

#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>
#include <vector>

#include "account.pb.h"
#include "common/base64.h"
#include "common/hex.h"
#include "common/json_text.h"
#include "common/log/logger.h"
#include "executor.pb.h"
#include "types/codec.h"
#include "types/errors.h"

namespace types {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using Json = nlohmann::ordered_json;

template <typename M>
common::Result<LogValue> DecodeAs(std::string_view body) {
  auto msg = std::make_shared<M>();
  if (common::Error err = Decode(body, msg.get()); err) return {{}, err};
  return {LogValue(std::shared_ptr<const Message>(std::move(msg))), {}};
}

common::Result<LogValue> AsText(std::string_view body) {
  return {LogValue(std::in_place_type<std::string>, body), {}};
}

common::Result<LogValue> NotRead(std::string_view) { return {}; }

constexpr auto kTransfer = &DecodeAs<ReceiptAccountTransfer>;
constexpr auto kExecTransfer = &DecodeAs<ReceiptExecAccountTransfer>;

// In ascending order of number, for the binary search of FindLogType.
constexpr std::array<LogType, 31> kLogTypes = {{
    {LogErr, "LogErr", &AsText},
    {LogFee, "LogFee", kTransfer},
    {LogTransfer, "LogTransfer", kTransfer},
    {LogGenesis, "LogGenesis", &NotRead},
    {LogDeposit, "LogDeposit", kTransfer},
    {LogExecTransfer, "LogExecTransfer", kExecTransfer},
    {LogExecWithdraw, "LogExecWithdraw", kExecTransfer},
    {LogExecDeposit, "LogExecDeposit", kExecTransfer},
    {LogExecFrozen, "LogExecFrozen", kExecTransfer},
    {LogExecActive, "LogExecActive", kExecTransfer},
    {LogGenesisTransfer, "LogGenesisTransfer", kTransfer},
    {LogGenesisDeposit, "LogGenesisDeposit", kExecTransfer},
    {LogNewTicket, "LogNewTicket", &DecodeAs<ReceiptTicket>},
    {LogCloseTicket, "LogCloseTicket", &DecodeAs<ReceiptTicket>},
    {LogMinerTicket, "LogMinerTicket", &DecodeAs<ReceiptTicket>},
    {LogTicketBind, "LogTicketBind", &DecodeAs<ReceiptTicketBind>},
    {LogPreCreateToken, "LogPreCreateToken", &DecodeAs<ReceiptToken>},
    {LogFinishCreateToken, "LogFinishCreateToken", &DecodeAs<ReceiptToken>},
    {LogRevokeCreateToken, "LogRevokeCreateToken", &DecodeAs<ReceiptToken>},
    {LogTradeSell, "LogTradeSell", &DecodeAs<ReceiptTradeSell>},
    {LogTradeBuy, "LogTradeBuy", &DecodeAs<ReceiptTradeBuy>},
    {LogTradeRevoke, "LogTradeRevoke", &DecodeAs<ReceiptTradeRevoke>},
    {LogTokenTransfer, "LogTokenTransfer", kTransfer},
    {LogTokenDeposit, "LogTokenDeposit", kTransfer},
    {LogTokenExecTransfer, "LogTokenExecTransfer", kExecTransfer},
    {LogTokenExecWithdraw, "LogTokenExecWithdraw", kExecTransfer},
    {LogTokenExecDeposit, "LogTokenExecDeposit", kExecTransfer},
    {LogTokenExecFrozen, "LogTokenExecFrozen", kExecTransfer},
    {LogTokenExecActive, "LogTokenExecActive", kExecTransfer},
    {LogTokenGenesisTransfer, "LogTokenGenesisTransfer", kTransfer},
    {LogTokenGenesisDeposit, "LogTokenGenesisDeposit", kExecTransfer},
}};
static_assert(std::ranges::is_sorted(kLogTypes, std::less<>(), &LogType::ty));

constexpr std::array<std::string_view, 3> kExecNames = {"ExecErr", "ExecPack", "ExecOk"};

Json MessageJson(const Message& msg);

// The value of field `f` of `msg`; `i` is the element's index when `f` is repeated.
Json FieldJson(const Message& msg, const Reflection& r, const FieldDescriptor* f, int i) {
  const bool rep = f->is_repeated();
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return rep ? r.GetRepeatedInt32(msg, f, i) : r.GetInt32(msg, f);
    case FieldDescriptor::CPPTYPE_INT64:
      return rep ? r.GetRepeatedInt64(msg, f, i) : r.GetInt64(msg, f);
    case FieldDescriptor::CPPTYPE_UINT32:
      return rep ? r.GetRepeatedUInt32(msg, f, i) : r.GetUInt32(msg, f);
    case FieldDescriptor::CPPTYPE_UINT64:
      return rep ? r.GetRepeatedUInt64(msg, f, i) : r.GetUInt64(msg, f);
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return rep ? r.GetRepeatedDouble(msg, f, i) : r.GetDouble(msg, f);
    case FieldDescriptor::CPPTYPE_FLOAT:
      return rep ? r.GetRepeatedFloat(msg, f, i) : r.GetFloat(msg, f);
    case FieldDescriptor::CPPTYPE_BOOL:
      return rep ? r.GetRepeatedBool(msg, f, i) : r.GetBool(msg, f);
    case FieldDescriptor::CPPTYPE_ENUM:
      return rep ? r.GetRepeatedEnumValue(msg, f, i) : r.GetEnumValue(msg, f);
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string s = rep ? r.GetRepeatedString(msg, f, i) : r.GetString(msg, f);
      return f->type() == FieldDescriptor::TYPE_BYTES ? Json(common::Base64(s))
                                                      : Json(std::move(s));
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return MessageJson(rep ? r.GetRepeatedMessage(msg, f, i) : r.GetMessage(msg, f));
  }
  return nullptr;
}

// Decoded bodies nest at most kMaxDepth deep, which bounds the recursion.
Json MessageJson(const Message& msg) {
  const Reflection& r = *msg.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  r.ListFields(msg, &fields);  // set fields only, by number
  Json out = Json::object();
  for (const FieldDescriptor* f : fields) {
    if (!f->is_repeated()) {
      out[f->name()] = FieldJson(msg, r, f, 0);
      continue;
    }
    Json list = Json::array();
    for (int i = 0, n = r.FieldSize(msg, f); i < n; ++i) list.push_back(FieldJson(msg, r, f, i));
    out[f->name()] = std::move(list);
  }
  return out;
}

Json LogJson(const ReceiptLogResult& log) {
  Json value = std::visit(
      [](const auto& v) -> Json {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<V, std::monostate>) {
          return nullptr;
        } else {
          return v ? MessageJson(*v) : Json(nullptr);
        }
      },
      log.Log);
  return Json{
      {"ty", log.Ty}, {"tyname", log.TyName}, {"log", std::move(value)}, {"rawlog", log.RawLog}};
}

std::string Dump(const Json& j) { return common::JsonText(j); }

}  // namespace

const LogType* FindLogType(int32_t ty) {
  const auto it = std::ranges::lower_bound(kLogTypes, ty, std::less<>(), &LogType::ty);
  return it != kLogTypes.end() && it->ty == ty ? &*it : nullptr;
}

std::string ReceiptLogResult::String() const { return Dump(LogJson(*this)); }

std::string ReceiptDataResult::String() const {
  Json logs = Json::array();
  for (const ReceiptLogResult& log : Logs) logs.push_back(LogJson(log));
  return Dump(Json{{"ty", Ty}, {"tyname", TyName}, {"logs", std::move(logs)}});
}

common::Result<ReceiptDataResult> DecodeReceiptLog(const ReceiptData& receipt) {
  ReceiptDataResult result;
  result.Ty = receipt.ty();
  if (receipt.ty() < ExecErr || receipt.ty() > ExecOk) return {{}, ErrLogType};
  result.TyName = kExecNames[receipt.ty()];
  result.Logs.reserve(receipt.logs_size());
  for (const ReceiptLog& log : receipt.logs()) {
    std::string raw_log = common::ToHex(log.log());
    // The body comes back through hex text, so an empty log ("0x0", one digit) fails here with
    // the odd-length error, before its type is looked at.
    common::Result<std::string> body = common::Hex2Bytes(std::string_view(raw_log).substr(2));
    if (body.err) return {{}, body.err};
    const LogType* type = FindLogType(log.ty());
    if (type == nullptr) return {{}, ErrLogType};
    common::Result<LogValue> value = type->decode(body.value);
    if (value.err) return {{}, value.err};
    result.Logs.push_back(
        {log.ty(), std::string(type->name), std::move(value.value), std::move(raw_log)});
  }
  return {std::move(result), {}};
}

void OutputReceiptDetails(const ReceiptData& receipt, common::log::Logger& log) {
  common::Result<ReceiptDataResult> result = DecodeReceiptLog(receipt);
  if (result.err) {
    log.Error("decodelogerr", "err", result.err);
    return;
  }
  log.Debug("receipt decode", "receipt data", result.value);
  for (const ReceiptLogResult& entry : result.value.Logs) log.Debug("receipt log", "log", entry);
}

}  // namespace types
