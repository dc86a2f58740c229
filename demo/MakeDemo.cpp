// Build-time maker of the bundled demo recording.
//   tvr-make-demo SPEECH.raw OUT.tvr
// SPEECH.raw: the spoken text as 8000 Hz mono signed 16-bit little-endian.
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <exception>

#include "demo/DemoRecording.h"
#include "demo/GsmEncode.h"
#include "core/LittleEndian.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SPEECH.raw OUT.tvr\n", argv[0]);
    return 2;
  }
  // Drawing text needs the font machinery of a GUI application, but no screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  try {
    QFile speech(QString::fromLocal8Bit(argv[1]));
    if (!speech.open(QIODevice::ReadOnly)) throw std::runtime_error("Cannot read " + std::string(argv[1]));
    const QByteArray raw = speech.readAll();
    std::vector<int16_t> samples(static_cast<std::size_t>(raw.size()) / 2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(raw.constData());
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = tvr::ReadLESigned16(bytes + 2 * i);
    tvr::TTvrWriter writer;
    tvr::WriteDemo(tvr::EncodeGsm610(samples), writer);
    writer.SaveToFile(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvr-make-demo: %s\n", e.what());
    return 1;
  }
  return 0;
}
