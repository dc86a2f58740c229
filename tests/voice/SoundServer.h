#pragma once
// A PulseAudio server of the test process's own, whose only sink is a null
// sink at the voice's rate (8000 Hz, mono, 16-bit), so that what the sink
// plays is what was written, without resampling, and no other test playing
// sound at the same time can mix into it. Started on first use, before
// anything in the process talks to a sound server, and stopped when the
// process ends.

#include <string>

namespace tvr::test {

class TSoundServer {
 public:
  // Starts the server and points this process's PULSE_SERVER at it; throws
  // std::runtime_error when it does not come up.
  static TSoundServer& Instance();
  ~TSoundServer();

  const std::string& Address() const { return FAddress; }  // unix:<socket>
  // Kills the server as a crash would (SIGKILL), and starts it again at the
  // same address; throws std::runtime_error when it does not come up.
  void Kill();
  void Launch();
  static const char* SinkName() { return "tvr_voice"; }

 private:
  TSoundServer();
  std::string FDir;
  std::string FAddress;
};

}  // namespace tvr::test
