#pragma once

#include "devservice/platform/call_observer.h"
#include "devservice/platform/function_logs.h"
#include "devservice/platform/metering.h"

namespace rirederud::devservice {

// What the console shows of the functions' calls: their metering and their
// log lines, fed by the gateway.
class FunctionActivity : public CallObserver {
 public:
  void call_finished(const FinishedCall& call) override;
  void function_output(const std::string& function_id, std::string_view line) override;

  Metering& metering() { return metering_; }
  const Metering& metering() const { return metering_; }
  FunctionLogs& logs() { return logs_; }
  const FunctionLogs& logs() const { return logs_; }

 private:
  Metering metering_;
  FunctionLogs logs_;
};

}  // namespace rirederud::devservice
