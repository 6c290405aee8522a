#include "common/log/handler.h"

#include <string>
#include <system_error>
#include <utility>

#include "common/write_all.h"

namespace common::log {
namespace {

class FdSinkImpl final : public Sink {
 public:
  explicit FdSinkImpl(int fd) : fd_(fd) {}

  common::Error Write(std::string_view line) override {
    if (int err = common::WriteAll(fd_, line); err != 0) {
      return common::Error::New("log: write: " + std::generic_category().message(err));
    }
    return {};
  }

 private:
  const int fd_;
};

class StreamHandlerImpl final : public Handler {
 public:
  StreamHandlerImpl(std::shared_ptr<Sink> sink, std::shared_ptr<const Format> format)
      : sink_(std::move(sink)), format_(std::move(format)) {}

  common::Error Log(const Record& r) override {
    // Formatting (and computing lazy values) needs no lock; only the write is serialised.
    std::string line;
    line.reserve(256);
    format_->Append(r, &line);
    std::lock_guard<std::mutex> lock(mu_);
    return sink_->Write(line);
  }

  Lvl Level() const override { return level_.load(std::memory_order_relaxed); }
  void SetLevel(Lvl lvl) override { level_.store(lvl, std::memory_order_relaxed); }

 private:
  std::mutex mu_;  // serialises sink_->Write
  const std::shared_ptr<Sink> sink_;
  const std::shared_ptr<const Format> format_;
  std::atomic<Lvl> level_{Lvl::kDebug};
};

class LvlFilterHandlerImpl final : public Handler {
 public:
  LvlFilterHandlerImpl(Lvl max, std::shared_ptr<Handler> h) : max_(max), h_(std::move(h)) {
    h_->SetLevel(max);
  }

  common::Error Log(const Record& r) override {
    if (!Within(r.lvl, Level())) return {};
    return h_->Log(r);
  }

  Lvl Level() const override { return max_.load(std::memory_order_relaxed); }

  void SetLevel(Lvl lvl) override {
    max_.store(lvl, std::memory_order_relaxed);
    h_->SetLevel(lvl);
  }

 private:
  std::atomic<Lvl> max_;
  const std::shared_ptr<Handler> h_;
};

}  // namespace

std::shared_ptr<Sink> FdSink(int fd) { return std::make_shared<FdSinkImpl>(fd); }

std::shared_ptr<Handler> StreamHandler(std::shared_ptr<Sink> sink,
                                       std::shared_ptr<const Format> format) {
  return std::make_shared<StreamHandlerImpl>(std::move(sink), std::move(format));
}

std::shared_ptr<Handler> LvlFilterHandler(Lvl max, std::shared_ptr<Handler> h) {
  return std::make_shared<LvlFilterHandlerImpl>(max, std::move(h));
}

}  // namespace common::log
