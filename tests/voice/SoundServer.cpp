#include "voice/SoundServer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "voice/AudioFiles.h"

namespace tvr::test {

TSoundServer& TSoundServer::Instance() {
  static TSoundServer server;
  return server;
}

TSoundServer::TSoundServer() : FDir(MakeTempDir()), FAddress("unix:" + FDir + "/native") {
  Launch();
  setenv("PULSE_SERVER", FAddress.c_str(), 1);
}

void TSoundServer::Kill() {
  // The daemon's pid file lies in its runtime folder.
  (void)std::system(("kill -KILL $(cat " + FDir + "/pulse/pid) 2>/dev/null").c_str());
  // A killed daemon nobody reaps still looks alive to the next one.
  std::error_code ignored;
  std::filesystem::remove(FDir + "/pulse/pid", ignored);
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (std::system(("PULSE_SERVER=" + FAddress + " pactl info >/dev/null 2>&1").c_str()) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the test's sound server does not die");
}

void TSoundServer::Launch() {
  // An idle time so that a server left behind by a crashed test goes away.
  RunCommand("XDG_RUNTIME_DIR=" + FDir + " HOME=" + FDir +
             " pulseaudio --daemonize=yes --exit-idle-time=30 --disallow-exit=no -n --log-target=file:" + FDir +
             "/pulse.log --load='module-native-protocol-unix socket=" + FDir +
             "/native auth-anonymous=1' --load='module-null-sink sink_name=" + SinkName() +
             " rate=8000 channels=1 format=s16le'");
  bool up = false;
  for (int attempt = 0; attempt < 200 && !up; ++attempt) {
    up = std::system(("PULSE_SERVER=" + FAddress + " pactl info >/dev/null 2>&1").c_str()) == 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!up) throw std::runtime_error("the test's sound server did not come up; see " + FDir + "/pulse.log");
}

TSoundServer::~TSoundServer() {
  (void)std::system(("PULSE_SERVER=" + FAddress + " pactl exit >/dev/null 2>&1").c_str());
  std::error_code ignored;
  std::filesystem::remove_all(FDir, ignored);
}

}  // namespace tvr::test
