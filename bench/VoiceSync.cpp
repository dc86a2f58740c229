// Voice against pictures: plays a recording through the real controller and
// voice output on the sound server's default sink, records the sink's monitor
// with parec, and says for every voice record when its first voiced samples
// were heard against when the controller handed the record on (RecordStarted),
// which is when the pictures beside it are shown.
//
//   tvr-bench-voice-sync S.tvr --revision=R4|R3 [--records=OUT.csv]
//   tvr-bench-voice-sync --make-1080p=OUT.tvr DEMO.tvr
//   tvr-bench-voice-sync --make-still=OUT.tvr DEMO.tvr
//   tvr-bench-voice-sync --make-between-frames=OUT.tvr DEMO.tvr
//
// It also says what share of the voice's voiced 50 ms segments was heard (the
// voice laid out on the timeline against the capture) and the CPU the whole
// process used while playing. TVR_TEST_STALL=MS/EVERY holds the window
// thread up on purpose, as in the programs. --make-still writes the demo's
// voice over one unchanging picture, to weigh what the voice output costs.
//
// The capture's clock: each chunk parec delivers was played at the latest
// when it arrives, so the earliest arrival time less the samples before it
// places sample 0 on the steady clock (parec is asked for 10 ms).
// --make-1080p writes a 1920 x 1080 recording carrying the demo's voice, laid
// out as the demo is.
#include <sys/resource.h>

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/FileStream.h"
#include "core/RecordWalker.h"
#include "core/TvrWriter.h"
#include "app/StallHook.h"
#include "demo/DemoRecording.h"
#include "player/TvrPlayer.h"
#include "view/ScreenView.h"
#include "voicedec/VoiceDecoder.h"
#include "voice/SignalMath.h"
#include "voiceout/VoicePlayer.h"

using namespace tvr;

namespace {

using TClock = std::chrono::steady_clock;
constexpr std::size_t kWindow = 400;  // 50 ms: what is looked for of a record

double Ms(TClock::time_point t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); }

std::string Flag(int argc, char** argv, const char* name, const std::string& fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return fallback;
}

double Rms(const int16_t* s, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(n));
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct TVoiceRecord {
  std::vector<int16_t> Samples;
  std::size_t Voiced = SIZE_MAX;  // first sample of its first voiced window
  double HandledMs = -1;          // steady clock
  double HeardMs = -1;
  double Correlation = 0;
};

// The voice records of the file, decoded as the player decodes them.
std::vector<TVoiceRecord> VoiceRecords(const std::string& path) {
  TFileStream stream(path, TFileStream::Share::Shared);
  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  TVoiceDecoder decoder(VoiceFormat(TSelectCodec::GSM610));
  std::vector<TVoiceRecord> records;
  TRecord record;
  while (walker.Next(record) == ReadStatus::Ok) {
    if (record.Header.Kind != rkVoice) continue;
    TVoiceRecord voice;
    decoder.Decode(record.Payload.data(), record.Payload.size(), voice.Samples);
    for (std::size_t at = 0; at + kWindow <= voice.Samples.size(); at += 80) {
      if (Rms(voice.Samples.data() + at, kWindow) >= 300) {
        voice.Voiced = at;
        break;
      }
    }
    records.push_back(std::move(voice));
  }
  return records;
}

// Where window best matches in captured[from, to), by normalised correlation.
std::pair<std::ptrdiff_t, double> Find(const std::vector<int16_t>& captured, const int16_t* window, std::ptrdiff_t from,
                                       std::ptrdiff_t to) {
  from = std::max<std::ptrdiff_t>(from, 0);
  to = std::min<std::ptrdiff_t>(to, std::ptrdiff_t(captured.size()) - std::ptrdiff_t(kWindow));
  double ww = 0;
  for (std::size_t i = 0; i < kWindow; ++i) ww += double(window[i]) * window[i];
  std::pair<std::ptrdiff_t, double> best{-1, -2};
  for (std::ptrdiff_t at = from; at < to; ++at) {
    double cw = 0, cc = 0;
    const int16_t* c = captured.data() + at;
    for (std::size_t i = 0; i < kWindow; ++i) {
      cw += double(c[i]) * window[i];
      cc += double(c[i]) * c[i];
    }
    const double r = cc > 0 ? cw / std::sqrt(cc * ww) : 0;
    if (r > best.second) best = {at, r};
  }
  return best;
}

// The voice laid out on the timeline as it is played.
std::vector<int16_t> VoiceTrack(const std::string& path) {
  TFileStream stream(path, TFileStream::Share::Shared);
  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  TVoiceDecoder decoder(VoiceFormat(TSelectCodec::GSM610));
  std::vector<int16_t> track;
  std::size_t end = 0;
  TRecord record;
  while (walker.Next(record) == ReadStatus::Ok) {
    if (record.Header.Kind != rkVoice) continue;
    std::vector<int16_t> samples;
    decoder.Decode(record.Payload.data(), record.Payload.size(), samples);
    // As the voice is played: each record from its start, or after the one
    // before it if that is still playing.
    const auto at = std::max(std::size_t(timeline[record.Index].StartMs * 8), end);
    end = at + samples.size();
    track.resize(std::max(track.size(), end));
    std::copy(samples.begin(), samples.end(), track.begin() + std::ptrdiff_t(at));
  }
  return track;
}

// CPU seconds used so far by this process's threads that serve the sound
// output: libpulse's main loop threads ("threaded-ml", ours and Qt's) and
// our feeding thread of the Qt sink ("tvr-voice"), from schedstat's
// nanoseconds on a CPU.
double SoundThreadsCpuSeconds() {
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "threaded-ml" && name != "tvr-voice") continue;
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long runNs = 0;
    schedstat >> runNs;
    total += double(runNs) / 1e9;
  }
  return total;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The demo's voice, its GSM blocks end to end.
std::vector<uint8_t> VoiceOf(const std::string& demo) {
  std::vector<uint8_t> gsm;
  TFileStream stream(demo, TFileStream::Share::Shared);
  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  TRecord record;
  while (walker.Next(record) == ReadStatus::Ok) {
    if (record.Header.Kind == rkVoice) gsm.insert(gsm.end(), record.Payload.begin(), record.Payload.end());
  }
  return gsm;
}

int Make1080p(const std::string& out, const std::string& demo, bool still) {
  const std::vector<uint8_t> gsm = VoiceOf(demo);
  TRecordingPlan plan;
  plan.DurationMs = DemoDurationMs(gsm.size());
  const auto render = [still](int timeMs) {
    if (still) timeMs = 0;
    // A desktop-sized picture where a line of text grows, as typing does.
    QImage image(1920, 1080, QImage::Format_RGB888);
    image.fill(QColor(30, 30, 30));
    QPainter p(&image);
    p.setPen(QColor(210, 210, 210));
    p.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 14));
    const QString text = QStringLiteral("$ tevrin recording at full size, %1 ms").arg(timeMs);
    p.drawText(40, 60 + (timeMs / 1000) * 24, text.left(10 + (timeMs / 100) % 40));
    p.fillRect(1600, 40, 200, 20, QColor((timeMs / 10) % 256, 80, 120));
    return image;
  };
  TTvrWriter writer;
  WriteTimedRecording(render, gsm, plan, writer);
  writer.SaveToFile(out);
  return 0;
}

// The demo's voice in records of ten blocks (400 ms), each followed by three
// frames 50 to 150 ms apart (a small screen whose colour changes): the voice
// comes as one record in four, as a desktop with typing records it.
int MakeBetweenFrames(const std::string& out, const std::string& demo) {
  const std::vector<uint8_t> gsm = VoiceOf(demo);
  const auto bmpOf = [](int step) {
    QImage image(320, 240, QImage::Format_RGB888);
    image.fill(QColor((step * 37) % 256, (step * 11) % 256, 120));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  TTvrWriter writer;
  std::vector<uint8_t> previous;
  int step = 0;
  const int waits[] = {50, 150, 100};
  for (std::size_t at = 0; at + 650 <= gsm.size(); at += 650) {
    writer.AddVoice(std::vector<uint8_t>(gsm.begin() + std::ptrdiff_t(at), gsm.begin() + std::ptrdiff_t(at + 650)),
                    100);
    for (const int wait : waits) {
      std::vector<uint8_t> bmp = bmpOf(step++);
      if (previous.empty()) {
        writer.AddKeyFrame(bmp, wait);
      } else {
        writer.AddDeltaFrame(previous, bmp, wait);
      }
      previous = std::move(bmp);
    }
  }
  writer.SaveToFile(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::string between = Flag(argc, argv, "make-between-frames", ""); !between.empty()) {
    QApplication app(argc, argv);
    return argc >= 3 ? MakeBetweenFrames(between, argv[argc - 1]) : 2;
  }
  const std::string make = Flag(argc, argv, "make-1080p", "");
  if (!make.empty()) {
    QApplication app(argc, argv);
    return argc >= 3 ? Make1080p(make, argv[argc - 1], false) : 2;
  }
  if (const std::string still = Flag(argc, argv, "make-still", ""); !still.empty()) {
    QApplication app(argc, argv);
    return argc >= 3 ? Make1080p(still, argv[argc - 1], true) : 2;
  }
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s S.tvr --revision=R4|R3 [--records=CSV]\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  const std::string path = argv[1];
  const TRevision revision = Flag(argc, argv, "revision", "R4") == "R3" ? TRevision::R3 : TRevision::R4;
  std::vector<TVoiceRecord> voice = VoiceRecords(path);

  // The monitor of the default sink, read as it arrives.
  QProcess parec;
  std::vector<int16_t> captured;
  QByteArray pending;
  double originMs = 1e300;
  const auto drain = [&] {
    pending += parec.readAllStandardOutput();
    const double now = Ms(TClock::now());
    const std::size_t count = std::size_t(pending.size()) / 2;
    const std::size_t before = captured.size();
    captured.resize(before + count);
    std::memcpy(captured.data() + before, pending.constData(), count * 2);
    pending.remove(0, qsizetype(count * 2));
    if (count > 0) originMs = std::min(originMs, now - double(captured.size()) / 8.0);
  };
  QObject::connect(&parec, &QProcess::readyReadStandardOutput, drain);
  parec.start(QStringLiteral("parec"),
              {QStringLiteral("--latency-msec=10"), QStringLiteral("-d"), QStringLiteral("@DEFAULT_MONITOR@"),
               QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"),
               QStringLiteral("--raw")});
  const auto waitFor = [&](const std::function<bool()>& done, int guardMs) {
    QDeadlineTimer guard(guardMs);
    while (!done() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  waitFor([&] { return captured.size() > 4000; }, 10000);

  TfrScreen screen;
  screen.resize(1280, 720);
  screen.show();
  TTvrPlayer player(revision, screen);
  std::size_t nextVoice = 0;
  bool ended = false;
  QObject::connect(&player, &TTvrPlayer::RecordStarted, [&](qint64, int kind, int) {
    if (kind == rkVoice && nextVoice < voice.size()) voice[nextVoice++].HandledMs = Ms(TClock::now());
  });
  QObject::connect(&player, &TTvrPlayer::PlaybackEnded, [&] { ended = true; });
  // Looked at twice a second: the device's threads end when it closes.
  double soundCpu = 0;
  QTimer soundLook;
  QObject::connect(&soundLook, &QTimer::timeout, [&] { soundCpu = std::max(soundCpu, SoundThreadsCpuSeconds()); });
  soundLook.start(500);
  const std::unique_ptr<QTimer> stall = InstallStallHook();
  player.Open(QString::fromStdString(path));
  const double cpuBefore = CpuSeconds();
  const auto playStarted = TClock::now();
  player.Play();
  waitFor([&] { return ended; }, 600000);
  const double playSeconds = std::chrono::duration<double>(TClock::now() - playStarted).count();
  const double cpuShare = (CpuSeconds() - cpuBefore) / playSeconds;
  waitFor([&] { return TVoicePlayer::BuffersInFlight() == 0; }, 30000);
  const std::size_t done = captured.size();
  waitFor([&] { return captured.size() > done + 4000; }, 10000);
  player.Close();
  parec.terminate();
  parec.waitForFinished();
  drain();

  std::vector<double> offsets;
  int late = 0, early = 0, missing = 0;
  FILE* csv = nullptr;
  if (const std::string out = Flag(argc, argv, "records", ""); !out.empty()) csv = std::fopen(out.c_str(), "w");
  if (csv) std::fprintf(csv, "record,handled_ms,heard_ms,offset_ms,correlation\n");
  const double firstHandled = voice.empty() ? 0 : voice.front().HandledMs;
  for (std::size_t k = 0; k < voice.size(); ++k) {
    TVoiceRecord& record = voice[k];
    if (record.HandledMs < 0 || record.Voiced == SIZE_MAX) continue;
    // Looked for from half a second before the record was handed on to three
    // seconds after, at the capture index of that time.
    const double due = record.HandledMs + double(record.Voiced) / 8.0;
    const auto at = std::ptrdiff_t((due - originMs) * 8.0);
    const auto [found, r] = Find(captured, record.Samples.data() + record.Voiced, at - 4000, at + 24000);
    record.Correlation = r;
    if (found < 0 || r < 0.9) {
      ++missing;
      if (csv) std::fprintf(csv, "%zu,%.1f,,,%.3f\n", k, record.HandledMs - firstHandled, r);
      continue;
    }
    record.HeardMs = originMs + double(found) / 8.0 - double(record.Voiced) / 8.0;
    const double offset = record.HeardMs - record.HandledMs;
    offsets.push_back(offset);
    late += offset > 125;
    early += offset < -45;
    if (csv) {
      std::fprintf(csv, "%zu,%.1f,%.1f,%.1f,%.3f\n", k, record.HandledMs - firstHandled, record.HeardMs - firstHandled,
                   offset, r);
    }
  }
  if (csv) std::fclose(csv);
  const std::vector<int16_t> track = VoiceTrack(path);
  const test::TVoiceHeard heard = test::HearVoice(captured, track);
  if (const char* dump = std::getenv("TVR_BENCH_DUMP")) {
    for (const auto& m : test::MatchSegments(captured, track, 400, 300)) {
      std::fprintf(stderr, "%s seg %zu lag %td corr %.3f level %.2f\n", dump, m.Start, m.Lag - std::ptrdiff_t(m.Start),
                   m.Correlation, m.LevelRatio);
    }
  }
  const auto [lo, hi] = std::minmax_element(offsets.begin(), offsets.end());
  std::printf(
      "%s %s: %zu voice records, %zu heard, first %+.0f ms, median %+.0f ms, min %+.0f ms, max %+.0f ms, "
      "%d beyond +125 ms, %d earlier than -45 ms, %d not found; segments heard %zu of %zu (%.1f %%), "
      "longest gap %.0f ms (own %.0f ms); process CPU %.1f %% of a core; sound threads %.2f %% of a core\n",
      path.substr(path.find_last_of('/') + 1).c_str(), revision == TRevision::R4 ? "R4" : "R3", voice.size(),
      offsets.size(), offsets.empty() ? 0.0 : offsets.front(), Median(offsets), offsets.empty() ? 0.0 : *lo,
      offsets.empty() ? 0.0 : *hi, late, early, missing, heard.Heard, heard.Voiced,
      heard.Voiced ? 100.0 * double(heard.Heard) / double(heard.Voiced) : 0.0, heard.LongestGapMs,
      heard.OwnLongestGapMs, 100.0 * cpuShare, 100.0 * soundCpu / playSeconds);
  return 0;
}
