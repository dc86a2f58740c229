#pragma once
// What the sound sink pulls: the queued voice, and silence when there is
// none, so that the sink never runs dry.

#include <QIODevice>
#include <vector>

#include "voiceout/VoiceQueue.h"

namespace tvr {

class TPcmSource : public QIODevice {
 public:
  explicit TPcmSource(TVoiceQueue& queue);
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char* data, qint64 maxSize) override;

 private:
  TVoiceQueue& FQueue;
  std::vector<int16_t> FScratch;  // audio thread
};

}  // namespace tvr
