/*
 * Gives the sink the queue's 16-bit samples as raw bytes, by way of a scratch buffer; opening
 * unbuffered keeps QIODevice from reading ahead into a buffer of its own.
 */
#include "voiceout/PcmSource.h"

#include <cstring>

namespace tvr {

TPcmSource::TPcmSource(TVoiceQueue& queue) : FQueue(queue) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

qint64 TPcmSource::readData(char* data, qint64 maxSize) {
  // Rounds down to whole samples: 321 bytes ask for 160 samples and return 320.
  const std::size_t count = std::size_t(maxSize) / sizeof(int16_t);
  FScratch.resize(count);
  FQueue.Pull(FScratch.data(), count);
  // data need not be aligned for 16-bit samples.
  std::memcpy(data, FScratch.data(), count * sizeof(int16_t));
  return qint64(count * sizeof(int16_t));
}

qint64 TPcmSource::writeData(const char*, qint64) { return -1; }

}  // namespace tvr
